// The calling convention's slow paths.
#include "frame.hpp"

#include <cstdio>
#include <cstdlib>

extern "C" {
Value* Zelk栈开始;
Value* Zelk栈结束;
Value* Zelk栈垃圾回收阈值;
Value* Zelk_栈指针;
int 全局参数数量;
char** 全局参数值;
uint64_t 初始堆大小值 = zk::kDefaultInitialHeap;
uint64_t 栈大小 = zk::kDefaultStack;
}

namespace zk {

void bad_ordinal(Value* F) {
  Zelk_栈指针 = F;
  Zelk_运行时报错并中止(ZK_S("不认识的调用序数"), F[kResume]);
}

void closure_too_small(Value* F) {
  Zelk_栈指针 = F;
  Zelk_运行时报错并中止(ZK_S("闭包的元素少于其代码所读的"), F[kClosure]);
}

void not_a_function(uint64_t payload, uint64_t tag) {
  Zelk_运行时报错并中止(ZK_S("应用的值不是函数闭包"), Value{payload, tag});
}

Value* collect_before_call(Value* G, uint64_t live) {
  if (G >= Zelk栈垃圾回收阈值) stack_overflow();
  Zelk_函数调用前垃圾回收(frame_value(G), integer(int64_t(live)));
  return G;
}

void stack_overflow() { 报错并中止("Zelk栈已溢出，请增大栈空间后重试"); }

Next ret_slow(Value* F, Value* C) {
  Value* top = F > C ? F : C + kRootFrame;
  Zelk_函数调用前垃圾回收(frame_value(top), integer(0));
  return Next{as_code(F[kReturnCode]), C};
}

Next enter_slow(Value* G) {
  collect_before_call(G, kHeader);
  return Next{as_code(ptr(G[kClosure])[0]), G};
}

CodeEntry current_code;

// The stress build collects at every make-room too, so that a pointer kept across one is caught.
void ensure_room(Value* top, uint64_t n) {
  if (kStress || uint64_t(当前堆结束 - Zelk_当前分配指针) < n) 回收并预留(top, n);
}

}  // namespace zk
