// The managed heap: bump allocation and the copying collector.
#pragma once
#include <initializer_list>

#include "value.hpp"

extern "C" {
extern Value* 当前堆;
extern Value* 当前堆结束;
extern Value* Zelk_当前分配指针;
extern Value* Zelk_当前堆垃圾回收阈值;
extern Value* 新堆;
extern Value* 新堆结束;
extern bool 应扩展堆;
extern uint64_t 最大堆大小;
extern bool 垃圾回收调试标记;
extern uint64_t 垃圾回收次数;
extern Value* 垃圾回收根[65536];
extern uint32_t 垃圾回收根数量;

Value Zelk_登记垃圾回收根(Value cell);
Value Zelk_函数调用前垃圾回收(Value frame, Value live);
// A collection whose new heap leaves at least min_free slots free (growing it beyond the usual
// rule, up to the maximum); fatal when even the maximum cannot.
void 回收并预留(Value* top, uint64_t min_free);
// The heap as main creates it: size slots, zero-filled; false when the memory cannot be had.
bool 创建主堆(uint64_t slots);
}

namespace zk {

[[noreturn]] void heap_exhausted();

// Takes n slots at the allocation pointer. Allocation never collects; a request that would pass
// the heap's end stops before anything is written.
inline Value* alloc(uint64_t n) {
  Value* p = Zelk_当前分配指针;
  if (__builtin_expect(uint64_t(当前堆结束 - p) < n, 0)) heap_exhausted();
  Zelk_当前分配指针 = p + n;
  return p;
}

inline Value tuple(std::initializer_list<Value> xs) {
  Value* p = alloc(xs.size());
  Value* q = p;
  for (Value x : xs) *q++ = x;
  return tuple_of(p, uint32_t(xs.size()));
}

inline Value ctor(unsigned index, std::initializer_list<Value> xs) {
  if (xs.size() == 0) return ctor_const(index);
  Value* p = alloc(xs.size());
  Value* q = p;
  for (Value x : xs) *q++ = x;
  return Value{uint64_t(p), ctor_tag(index, unsigned(xs.size()))};
}

inline Value string(const char* p, size_t n) { return Zelk_创建堆字节串(p, n); }

}  // namespace zk
