// The process's view of itself: arguments, environment, clock and date, platform, exit.
#pragma once
#include "string.hpp"
#include "value.hpp"

extern "C" {
// The counted array (tuple of the argument strings after the program name, their number).
Value Zelk_获取命令行参数();
Value Zelk_获取命令行程序名();
// (found, value): (阳, the value) when the variable is set, (阴, "") when it is not.
Value Zelk_获取环境变量(Value name);
// Float: the monotonic clock in nanoseconds.
Value Zelk_获取当前纳秒时间();
// The fixed text form of the local time, with its line feed.
Value Zelk_获取当前本地日期时间字符串();
// The local time formatted by the given format; "" when the format is empty or the result too long.
Value Zelk_格式化当前本地日期时间(Value format);
Value Zelk_运行于MacOS();
Value Zelk_运行于Linux();
Value Zelk_运行于Windows();
// Ends the process with the low 32 bits of the integer as its status.
[[noreturn]] Value Zelk_退出进程(Value status);
}

namespace zk::osenv {
// When set, Zelk_退出进程 calls it with the status before the process ends: a host that runs code
// in a child process tells a requested exit from the exit of a fatal error this way.
extern void (*on_exit_request)(int status);

// The heap slots that the lookup of this name will take, so that library code can make room first.
uint64_t environment_slots(Value name);
// The slots of the counted array of the arguments (their strings are static).
uint64_t arguments_slots();

// The formatted local time in two halves, for the same reason: format_now formats into a buffer,
// formatted_value makes its string in the heap and frees the buffer.
struct Formatted {
  using zk_plain_data = void;  // owns its buffer, outside the heap: native state (ZK_NATIVE)
  char* bytes = nullptr;
  size_t len = 0;
  ~Formatted();
};
void format_now(Value format, Formatted& f);
uint64_t formatted_slots(const Formatted& f);
Value formatted_value(Formatted& f);
}  // namespace zk::osenv

ZK_ROOM(Zelk_获取命令行参数, (), zk::osenv::arguments_slots());
ZK_ROOM(Zelk_获取环境变量, (Value name), zk::osenv::environment_slots(name));
// strftime's result gets twice the format's length.
ZK_ROOM(Zelk_格式化当前本地日期时间, (Value format), zk::string_slots(2 * zk::text_len(format)));
