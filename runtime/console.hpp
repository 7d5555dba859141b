// The console: writing to the standard streams, reading lines and key presses, raw input mode.
#pragma once
#include <termios.h>

#include "primitive.hpp"
#include "value.hpp"

extern "C" {
// Raw input mode: on while the flag is 1; the settings of standard input saved when it was entered.
extern unsigned char 已进入原始输入模式;
extern struct termios 原终端设置;

Value Zelk_打印字符串(Value s);
Value Zelk_打印行(Value s);
Value Zelk_标准错误打印行(Value s);
// (got, text): (阳, the line without its end) or (阴, "") at end of input or on a read error.
Value Zelk_尝试读取标准输入行();
Value Zelk_标准输入是终端();
Value Zelk_标准输出是终端();
// 阳 when raw mode is on after the call.
Value Zelk_进入终端原始输入模式();
Value Zelk_退出终端原始输入模式();
// (got, key bytes): one key press, a whole escape sequence or UTF-8 character at a time.
Value Zelk_读取终端按键();

// The exit hook: puts the saved settings back when the process ends in raw mode.
void 恢复终端输入模式();
}

namespace zk::console {

// Line reading in two halves, so that library code can make room in the heap for a long line once
// its length is known: read_line reads it (the length limit is fatal here), line_value makes the
// read result in the heap and frees the buffer.
struct Line {
  using zk_plain_data = void;  // owns its buffer, outside the heap: native state (ZK_NATIVE)
  char* bytes = nullptr;
  size_t len = 0;
  bool got = false;
  ~Line();
};
void read_line(Line& l);
uint64_t line_slots(const Line& l);
Value line_value(Line& l);
// The room rule of Zelk_尝试读取标准输入行: the line is read then, and the primitive returns it.
uint64_t pending_line_room();

}  // namespace zk::console

ZK_ROOM(Zelk_尝试读取标准输入行, (), zk::console::pending_line_room());
