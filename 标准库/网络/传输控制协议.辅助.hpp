#pragma once
#include "runtime/kit.hpp"

namespace 传输控制协议 {
// The operation result's four constructors, for native code.
constexpr uint64_t kSuccessTag = zk::ctor_tag(1, 1);
constexpr uint64_t kWaitTag = zk::ctor_tag(2, 1);
constexpr Value kClosed = zk::ctor_const(3);
constexpr uint64_t kFailedTag = zk::ctor_tag(4, 1);
inline bool is_success(Value r) { return r.tag == kSuccessTag; }
inline bool is_wait(Value r) { return r.tag == kWaitTag; }
inline bool is_closed(Value r) { return r.tag == kClosed.tag; }
inline bool is_failed(Value r) { return r.tag == kFailedTag; }
// The field of 操作成功, 暂需等待 or 操作失败.
inline Value field(Value r) { return zk::ptr(r)[0]; }

// The 操作结果 of a primitive's (status, value): 0 success, 1 would block, 2 closed, else failed.
// Allocates at most one slot.
inline Value result_of(Value pair) {
  Value status = zk::ptr(pair)[0], v = zk::ptr(pair)[1];
  if (status.payload == 2) return kClosed;
  Value* p = zk::alloc(1);
  p[0] = status.payload == 0 || status.payload == 1 ? v : status;
  uint64_t tag = status.payload == 0 ? kSuccessTag : status.payload == 1 ? kWaitTag : kFailedTag;
  return Value{uint64_t(p), tag};
}

// Readiness interests and event bits.
enum : int64_t { kReadable = 1, kWritable = 2, kError = 4, kHangUp = 8 };
}  // namespace 传输控制协议
