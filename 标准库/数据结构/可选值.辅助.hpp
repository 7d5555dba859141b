#pragma once
#include "runtime/kit.hpp"

namespace 可选值 {
// The optional value's two constructors, for native code.
constexpr Value kNone = zk::ctor_const(2);
constexpr uint64_t kSomeTag = zk::ctor_tag(1, 1);
inline bool is_some(Value v) { return v.tag == kSomeTag; }
inline bool is_none(Value v) { return v.tag == kNone.tag; }
inline Value some(Value x) {
  Value* p = zk::alloc(1);
  p[0] = x;
  return Value{uint64_t(p), kSomeTag};
}
}  // namespace 可选值
