// The console primitives. Every write is flushed at once, so a line always reaches the terminal or
// pipe before whatever the program does next (a child writing to the same stream, say).
#include "console.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "heap.hpp"
#include "primitive.hpp"

extern "C" {
unsigned char 已进入原始输入模式;
struct termios 原终端设置;
}

namespace {

// The bytes of s up to its first NUL. A value that is not a string is a mistake that printing
// nothing would hide; a function is most often a partial application, short of an argument.
void put(Value s, FILE* f) {
  if (__builtin_expect(!zk::is_string(s), 0)) {
    std::fflush(stdout);
    bool function = zk::kind(s) == zk::K元组 && zk::count(s) >= 1 && zk::kind(zk::ptr(s)[0]) == zk::K函数;
    Zelk_运行时报错并中止(function ? ZK_S("打印的值是函数而不是字符串：是否少给了参数（部分应用）？")
                                 : ZK_S("打印的值不是字符串"),
                        s);
  }
  const char* p = zk::str_bytes(s);
  size_t n = zk::str_len(s);
  if (n == 0 || p == nullptr) return;
  if (const void* z = std::memchr(p, 0, n)) n = size_t(static_cast<const char*>(z) - p);
  std::fwrite(p, 1, n, f);
}

Value read_result(bool got, const char* p, size_t n) {
  // The string first: it is the allocation that can be refused for its size.
  Value s = Zelk_创建堆字节串(p, n);
  return zk::tuple({zk::boolean(got), s});
}

Value nothing_read() { return read_result(false, nullptr, 0); }

ssize_t read_retrying(void* p, size_t n) {
  ssize_t r;
  do r = ::read(0, p, n);
  while (r < 0 && errno == EINTR);
  return r;
}

}  // namespace

namespace zk::console {

Line::~Line() { std::free(bytes); }

void read_line(Line& l) {
  size_t cap = 0;
  errno = 0;
  ssize_t n = ::getline(&l.bytes, &cap, stdin);
  if (n < 0) return;
  size_t len = size_t(n);
  if (len > 0 && l.bytes[len - 1] == '\n') len--;
  if (len > 0 && l.bytes[len - 1] == '\r') len--;
  if (len > 4294967294u) 报错并中止("字节串长度超过运行时上限");
  l.len = len;
  l.got = true;
}

// The string's header and bytes with their NUL, and the pair.
uint64_t line_slots(const Line& l) { return 1 + (l.len + 16) / 16 + 2; }

// A line the room rule read: standard input cannot be read twice.
namespace {
Line g_pending;
bool g_has_pending;
}  // namespace

uint64_t pending_line_room() {
  if (!g_has_pending) {
    read_line(g_pending);
    g_has_pending = true;
  }
  return line_slots(g_pending);
}

Value line_value(Line& l) {
  // Copied by length: NUL bytes inside the line are kept.
  Value r = l.got ? read_result(true, l.bytes, l.len) : nothing_read();
  std::free(l.bytes);
  l.bytes = nullptr;
  return r;
}

}  // namespace zk::console

extern "C" {

Value Zelk_打印字符串(Value s) {
  put(s, stdout);
  std::fflush(stdout);
  return zk::null();
}

Value Zelk_打印行(Value s) {
  put(s, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return zk::null();
}

Value Zelk_标准错误打印行(Value s) {
  put(s, stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  return zk::null();
}

Value Zelk_尝试读取标准输入行() {
  if constexpr (zk::kStress) zk::take_room(zk::room<&Zelk_尝试读取标准输入行>());
  if (zk::console::g_has_pending) {
    zk::console::g_has_pending = false;
    zk::console::Line& l = zk::console::g_pending;
    Value r = zk::console::line_value(l);
    l = zk::console::Line{};
    return r;
  }
  zk::console::Line l;
  zk::console::read_line(l);
  return zk::console::line_value(l);
}

Value Zelk_标准输入是终端() { return zk::boolean(::isatty(0) == 1); }

Value Zelk_标准输出是终端() { return zk::boolean(::isatty(1) == 1); }

void 恢复终端输入模式() {
  if (已进入原始输入模式 == 1) {
    ::tcsetattr(0, TCSAFLUSH, &原终端设置);
    已进入原始输入模式 = 0;
  }
}

Value Zelk_进入终端原始输入模式() {
  static unsigned char 已登记退出恢复;
  // Entering again keeps the settings saved the first time: those are what leaving restores.
  if (已进入原始输入模式) return zk::boolean(true);
  if (!::isatty(0) || ::tcgetattr(0, &原终端设置) != 0) return zk::boolean(false);
  struct termios raw = 原终端设置;
  raw.c_iflag &= ~tcflag_t(BRKINT | INPCK | ISTRIP | ICRNL | IXON);
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~tcflag_t(ECHO | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(0, TCSAFLUSH, &raw) != 0) return zk::boolean(false);
  已进入原始输入模式 = 1;
  if (!已登记退出恢复) {
    std::atexit(恢复终端输入模式);
    已登记退出恢复 = 1;
  }
  return zk::boolean(true);
}

Value Zelk_退出终端原始输入模式() {
  if (已进入原始输入模式 == 1) {
    ::tcsetattr(0, TCSAFLUSH, &原终端设置);
    已进入原始输入模式 = 0;
  }
  return zk::null();
}

Value Zelk_读取终端按键() {
  unsigned char key[16] = {};
  size_t held = 0;
  if (read_retrying(key, 1) != 1) return nothing_read();
  held = 1;
  unsigned char b = key[0];
  size_t wanted = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 0;
  if (wanted > 0) {
    // The rest of a UTF-8 character follows at once; a truncated one keeps what arrived.
    while (held < 1 + wanted) {
      ssize_t r = read_retrying(key + held, 1 + wanted - held);
      if (r <= 0) break;
      held += size_t(r);
    }
  } else if (b == 0x1B) {
    // An escape sequence arrives in one burst; a lone escape key is followed by silence.
    while (held < sizeof key) {
      struct pollfd p = {0, POLLIN, 0};
      if (::poll(&p, 1, 5) <= 0 || !(p.revents & POLLIN)) break;
      ssize_t r = ::read(0, key + held, sizeof key - held);
      if (r <= 0) break;
      held += size_t(r);
    }
  }
  return read_result(true, reinterpret_cast<const char*>(key), held);
}

}  // extern "C"

ZK_PRIMITIVE(Zelk_打印字符串);
ZK_PRIMITIVE(Zelk_打印行);
ZK_PRIMITIVE(Zelk_标准错误打印行);
ZK_PRIMITIVE(Zelk_尝试读取标准输入行);
ZK_PRIMITIVE(Zelk_标准输入是终端);
ZK_PRIMITIVE(Zelk_标准输出是终端);
ZK_PRIMITIVE(Zelk_进入终端原始输入模式);
ZK_PRIMITIVE(Zelk_退出终端原始输入模式);
ZK_PRIMITIVE(Zelk_读取终端按键);
