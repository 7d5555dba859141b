// The multiplexed wait of the task scheduler: one call of poll over a counted array of
// (descriptor, interest) pairs.
#pragma once
#include <cstdint>

#include "primitive.hpp"
#include "value.hpp"

extern "C" {
// Zelk_异步_输入输出多路等待 watch timeout: watch is the counted array (elements, count) of
// (descriptor, interest) 2-tuples, interest 1 readable, 2 writable, 3 both; timeout is in
// milliseconds, -1 for no limit. Returns (status, (events, count)): status 0 with one event bit
// set per watched descriptor (1 readable, 2 writable, 4 error or invalid descriptor, 8 hang-up),
// in the order of the watch array; or a negated errno with the empty tuple and count 0. Nothing
// is polled when an element is out of range. Elements on one descriptor share one poll record,
// each seeing the readiness it asked for (and the error and hang-up bits); so any number of
// them may watch a descriptor, however low the descriptor limit.
Value Zelk_异步_输入输出多路等待(Value watch, Value timeout);
}

namespace zk {

// Heap slots that the wait may take for a watch array of n elements, for callers that make room
// before calling it.
constexpr uint64_t poll_result_slots(uint64_t n) { return n + 4; }

// The room of a wait on watch: what its count asks for; a malformed watch is refused, allocating
// only the failure's pair.
inline uint64_t poll_room(Value watch) {
  if (kind(watch) != K元组 || count(watch) != 2 || kind(ptr(watch)[1]) != K整数) return poll_result_slots(0);
  uint64_t n = ptr(watch)[1].payload;
  return n > 2147483647 ? poll_result_slots(0) : poll_result_slots(n);
}

}  // namespace zk

ZK_ROOM(Zelk_异步_输入输出多路等待, (Value watch, Value timeout), zk::poll_room(watch));
