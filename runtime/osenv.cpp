// Arguments, environment, clock and date, platform and exit.
#include "osenv.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "frame.hpp"
#include "heap.hpp"
#include "primitive.hpp"

namespace {

// The platform layer: which system this build runs on, fixed when it is compiled.
namespace platform {
#if defined(__APPLE__) && defined(__MACH__)
constexpr bool macos = true, linux_ = false, windows = false;
#elif defined(__linux__)
constexpr bool macos = false, linux_ = true, windows = false;
#elif defined(_WIN32)
constexpr bool macos = false, linux_ = false, windows = true;
#else
constexpr bool macos = false, linux_ = false, windows = false;
#endif
}  // namespace platform

// An argument is used in place: a static string over the process's own text.
Value argument(const char* s) {
  if (s == nullptr) return ZK_S("");
  return zk::static_string(s, std::strlen(s));
}

Value empty() { return Zelk_创建堆字节串(nullptr, 0); }

const char* lookup(Value name) {
  if (!zk::is_string(name)) return nullptr;
  const char* p = zk::str_bytes(name);
  size_t n = zk::str_len(name);
  // No variable's name is empty or holds a NUL or "=": such a name is never set, rather than
  // matching a shorter name or a prefix of some "NAME=VALUE" entry.
  bool plain = n > 0 && p != nullptr && !std::memchr(p, 0, n) && !std::memchr(p, '=', n);
  return plain ? std::getenv(std::string(p, n).c_str()) : nullptr;
}

}  // namespace

void (*zk::osenv::on_exit_request)(int status) = nullptr;

uint64_t zk::osenv::environment_slots(Value name) {
  const char* value = lookup(name);
  size_t len = value ? std::strlen(value) : 0;
  // A value too long for a string asks for nothing: the lookup itself reports it.
  if (len > 4294967294u) return 0;
  // The string's header and bytes with their NUL, and the pair.
  return 1 + (len + 16) / 16 + 2;
}

uint64_t zk::osenv::arguments_slots() { return (全局参数数量 > 1 ? uint64_t(全局参数数量 - 1) : 0) + 2; }

zk::osenv::Formatted::~Formatted() { std::free(bytes); }

void zk::osenv::format_now(Value format, Formatted& f) {
  if (!zk::is_string(format) || zk::str_len(format) == 0) return;
  size_t len = zk::str_len(format);
  std::string fmt(zk::str_bytes(format), len);
  // Twice the format's length is the room the result gets; strftime reports 0 when it does not
  // fit, and the result is then empty.
  size_t cap = 2 * len;
  f.bytes = static_cast<char*>(std::malloc(cap));
  if (f.bytes == nullptr) return;
  time_t now = std::time(nullptr);
  struct tm local;
  if (::localtime_r(&now, &local) != nullptr) f.len = std::strftime(f.bytes, cap, fmt.c_str(), &local);
}

uint64_t zk::osenv::formatted_slots(const Formatted& f) { return 1 + (f.len + 16) / 16; }

Value zk::osenv::formatted_value(Formatted& f) {
  Value s = Zelk_创建堆字节串(f.bytes, f.len);
  std::free(f.bytes);
  f.bytes = nullptr;
  return s;
}

extern "C" {

Value Zelk_获取命令行参数() {
  zk::take_room(zk::osenv::arguments_slots());
  int n = 全局参数数量 > 1 ? 全局参数数量 - 1 : 0;
  Value array = zk::tuple_of(nullptr, 0);
  if (n > 0) {
    Value* p = zk::alloc(uint64_t(n));
    for (int i = 0; i < n; i++) p[i] = argument(全局参数值[i + 1]);
    array = zk::tuple_of(p, uint32_t(n));
  }
  return zk::tuple({array, zk::prim_integer(n)});
}

Value Zelk_获取命令行程序名() {
  // A process may be started with an empty argument vector: its name is then empty.
  return argument(全局参数数量 > 0 ? 全局参数值[0] : nullptr);
}

Value Zelk_获取环境变量(Value name) {
  if constexpr (zk::kStress) zk::take_room(zk::room<&Zelk_获取环境变量>(name));
  const char* value = lookup(name);
  if (value == nullptr) return zk::tuple({zk::boolean(false), empty()});
  size_t len = std::strlen(value);
  if (len > 4294967294u) 报错并中止("字节串长度超过运行时上限");
  Value s = Zelk_创建堆字节串(value, len);
  return zk::tuple({zk::boolean(true), s});
}

Value Zelk_获取当前纳秒时间() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  int64_t ns = int64_t(t.tv_sec) * 1000000000 + int64_t(t.tv_nsec);
  return zk::real(double(ns));
}

Value Zelk_获取当前本地日期时间字符串() {
  time_t now = std::time(nullptr);
  char buffer[64];
  // ctime_r needs 26 bytes; it fails only for years it cannot write in four digits.
  const char* text = ::ctime_r(&now, buffer);
  if (text == nullptr) return empty();
  return Zelk_创建堆字节串(text, std::strlen(text));
}

Value Zelk_格式化当前本地日期时间(Value format) {
  if constexpr (zk::kStress) zk::take_room(zk::room<&Zelk_格式化当前本地日期时间>(format));
  zk::osenv::Formatted f;
  zk::osenv::format_now(format, f);
  return zk::osenv::formatted_value(f);
}

Value Zelk_运行于MacOS() { return zk::boolean(platform::macos); }
Value Zelk_运行于Linux() { return zk::boolean(platform::linux_); }
Value Zelk_运行于Windows() { return zk::boolean(platform::windows); }

Value Zelk_退出进程(Value status) {
  int code = int(uint32_t(status.payload));
  if (zk::osenv::on_exit_request) zk::osenv::on_exit_request(code);
  std::exit(code);
}

}  // extern "C"

ZK_PRIMITIVE(Zelk_获取命令行参数);
ZK_PRIMITIVE(Zelk_获取命令行程序名);
ZK_PRIMITIVE(Zelk_获取环境变量);
ZK_PRIMITIVE(Zelk_获取当前纳秒时间);
ZK_PRIMITIVE(Zelk_获取当前本地日期时间字符串);
ZK_PRIMITIVE(Zelk_格式化当前本地日期时间);
ZK_PRIMITIVE(Zelk_运行于MacOS);
ZK_PRIMITIVE(Zelk_运行于Linux);
ZK_PRIMITIVE(Zelk_运行于Windows);
ZK_PRIMITIVE(Zelk_退出进程);
