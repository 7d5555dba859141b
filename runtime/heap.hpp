// The managed heap: bump allocation and the copying collector.
//
// The heap is one block of slots [当前堆, 当前堆结束); objects are allocated at
// Zelk_当前分配指针, which only moves up. Allocation never collects: a request that would pass the
// heap's end stops the process before anything is written.
//
// Collection points are the calls, the returns and the explicit make-room (ensure_room, the kit's
// ZK_GC_ROOM). A call or return collects when the allocation pointer is past the threshold, 90 % of
// the heap (at every one of them in the stress build). The collector copies everything reachable
// from the roots into a new block: the definition cells registered in 垃圾回收根 and every slot of
// the frame stack below the live top. Afterwards every heap pointer held anywhere else (a C++
// local, a value read from a frame before the collection point) points into the old block and is
// stale: read values again from their frame slots. The stress and sanitizer builds copy into fresh
// memory at every collection and keep the blocks of the last sixteen sealed (unreadable), so a
// stale read stops at once.
//
// Growth: when more than 45 % of the new block survives, the next collection doubles the heap, up
// to 最大堆大小. A make-room grows it further when needed. At the maximum, a collection that leaves
// less than a small fraction of the heap before the next threshold stops with the heap-exhausted
// report instead of collecting again and again for little.
//
// In the stress build a definition may allocate only a bounded number of slots between two
// collection points (kAllocBound, plus what a make-room reserved): anything whose size comes from
// the data must make room first.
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

#ifdef ZK_STRESS
constexpr bool kStress = true;
#else
constexpr bool kStress = false;
#endif

// The sizes in slots when no variable sets them: a 256 MiB first heap, at most 32 GiB.
constexpr uint64_t kDefaultInitialHeap = 16777216;
constexpr uint64_t kDefaultMaxHeap = 2147483648ull;

// The wall time the collections have taken so far, for benchmarks that set it against the work
// around them.
extern double collection_seconds;

// An allocation of n slots found the heap's end: the report of a data-sized allocation without
// room made for it.
[[noreturn, gnu::cold]] void heap_exhausted(uint64_t n);

// Slots a definition may take between two collection points in the stress build. Native code
// outside the dispatch loop (start-up, the harness, tests) is not bounded.
constexpr uint64_t kAllocBound = 1024;
constexpr uint64_t kUnbounded = uint64_t(1) << 62;
extern uint64_t alloc_left;
extern uint64_t room_left;
extern bool bound_by_room;
extern bool code_running;
[[noreturn, gnu::cold]] void alloc_bound_exceeded(uint64_t n);
[[noreturn, gnu::cold]] void room_not_made(uint64_t n);
// A collection point was passed: a fresh bound, plus the room just made.
inline void alloc_checkpoint(uint64_t room = 0) {
  if constexpr (kStress) {
    alloc_left = code_running ? kAllocBound + room : kUnbounded;
    room_left = room;
    bound_by_room = false;
  }
}

extern Value* room_from;
extern uint64_t room_made;
extern bool bound_by_room;
// What a body may allocate after a make-room besides what it reserved: a result's tuple or two.
constexpr uint64_t kRoomSlack = 32;
// A make-room reserved n slots (for the heap-exhausted report). In the stress build what the body
// allocates before its next collection point is bounded by what it reserved, not by the general
// bound: a make-room that reserves too little shows however far below that bound it stays.
inline void made_room(uint64_t n) {
  room_from = Zelk_当前分配指针;
  room_made = n;
  if constexpr (kStress) {
    alloc_checkpoint(n);
    if (code_running) alloc_left = n + kRoomSlack;
    bound_by_room = true;
  }
}

// The frame stack's memory, not zero-filled; null when it cannot be had.
Value* map_frame_stack(uint64_t slots);

// A data-sized primitive (a concatenation, a substring, a decoded literal, a new array) takes its
// result's n slots from the room the last make-room reserved. In the stress build running code
// that made too little room stops here however short the data is, so a missing make-room shows
// with any input a test gives, not only with one past the bound.
inline void take_room(uint64_t n) {
  if constexpr (kStress) {
    if (code_running) {
      if (__builtin_expect(room_left < n, 0)) room_not_made(n);
      room_left -= n;
    }
  }
}

// Whether p lies in a block that one of the last collections left behind (sealed in the checking
// builds).
bool in_sealed_block(const void* p);
// The stress build's report of a fault in that block.
void install_heap_checks();

// Takes n slots at the allocation pointer. Allocation never collects; a request that would pass
// the heap's end stops before anything is written.
inline Value* alloc(uint64_t n) {
  if constexpr (kStress) {
    if (__builtin_expect(alloc_left < n, 0)) alloc_bound_exceeded(n);
    alloc_left -= n;
  }
  Value* p = Zelk_当前分配指针;
  if (__builtin_expect(uint64_t(当前堆结束 - p) < n, 0)) heap_exhausted(n);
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
