// Exception handlers and escape continuations.
#include "exception.hpp"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "primitive.hpp"

extern "C" {
Value 当前异常处理器;
Value* 续延异常表;
uint64_t 续延异常表大小;
uint64_t 上个续延异常编号;
}

namespace {
// The escapes whose recording call is still running, in increasing order of number, with the
// frame each recorded: such calls nest, so the live ones form a stack. A number becomes live once,
// when it is first recorded; recording it again later updates the table but never revives it.
struct Live {
  uint64_t number;
  Value* frame;
};
std::vector<Live> g_live;
uint64_t g_last_recorded;
}  // namespace

extern "C" Value Zelk_获取当前异常处理器() { return 当前异常处理器; }

extern "C" Value Zelk_设置当前异常处理器(Value handler) {
  当前异常处理器 = handler;
  return zk::null();
}

extern "C" Value Zelk_获取下个续延异常编号() {
  uint64_t n = ++上个续延异常编号;
  if (n >= 续延异常表大小) {
    uint64_t size = 续延异常表大小 ? 续延异常表大小 : 16;
    while (n >= size) size *= 2;
    Value* t = static_cast<Value*>(realloc(续延异常表, size * sizeof(Value)));
    if (!t) 报错并中止("无法扩展续延异常表");
    for (uint64_t i = 续延异常表大小; i < size; i++) t[i] = zk::null();
    续延异常表 = t;
    续延异常表大小 = size;
  }
  return zk::integer(int64_t(n));
}

extern "C" Value Zelk_设置续延异常处理器(Value number, Value frame) {
  uint64_t n = number.payload;
  if (n == 0 || n > 上个续延异常编号) 报错并中止("续延编号无效");
  // An escape makes this frame return: it must be a frame on the frame stack.
  Value* f = zk::ptr(frame);
  if (zk::kind(frame) != zk::K栈 || f < Zelk栈开始 || f >= Zelk栈结束 ||
      (reinterpret_cast<uintptr_t>(f) - reinterpret_cast<uintptr_t>(Zelk栈开始)) % sizeof(Value) != 0)
    Zelk_运行时报错并中止(ZK_S("续延异常处理器不是栈上的帧"), frame);
  续延异常表[n] = frame;
  if (n > g_last_recorded) {
    g_last_recorded = n;
    g_live.push_back(Live{n, f});
  }
  return zk::null();
}

extern "C" Value Zelk_获取续延异常处理器(Value number) {
  uint64_t n = number.payload;
  if (n == 0 || n > 上个续延异常编号) 报错并中止("续延编号无效");
  return 续延异常表[n];
}

namespace zk {

// The frame an escape returns from must be the one its number recorded while that call runs: a
// table entry written again since names a frame that may be gone.
Next escape(uint64_t n, Value v) {
  size_t i = g_live.size();
  while (i > 0 && g_live[i - 1].number > n) i--;
  if (i == 0 || g_live[i - 1].number != n) 报错并中止("续延已失效：创建它的调用已经返回，不能再跳回");
  Value* F = g_live[i - 1].frame;
  if (ptr(Zelk_获取续延异常处理器(integer(int64_t(n)))) != F) 报错并中止("续延已失效：它记录的帧已被改写");
  g_live.resize(i - 1);
  return ret(F, v);
}

void end_escape(uint64_t n) {
  while (!g_live.empty() && g_live.back().number >= n) g_live.pop_back();
}

void end_escapes_after(uint64_t n) {
  while (!g_live.empty() && g_live.back().number > n) g_live.pop_back();
}

}  // namespace zk

extern "C" Next 全局异常处理器(Value* F) {
  Value e = F[zk::kArg];
  fflush(stdout);
  fputs("未捕捉的Zelk异常：\n", stderr);
  fputs("尝试打印异常值（打印过程也可能失败）：\n", stderr);
  fflush(stderr);
  if (zk::is_string(e))
    fwrite(zk::str_bytes(e), 1, zk::str_len(e), stderr);
  else
    打印Zelk值(e, 0);  // a raised value that is not text is shown as its dump
  fputs("\n", stderr);
  exit(1);
}

ZK_PRIMITIVE(Zelk_获取当前异常处理器);
ZK_PRIMITIVE(Zelk_设置当前异常处理器);
ZK_PRIMITIVE(Zelk_获取下个续延异常编号);
ZK_PRIMITIVE(Zelk_设置续延异常处理器);
ZK_PRIMITIVE(Zelk_获取续延异常处理器);
