#pragma once
#include "runtime/kit.hpp"

namespace 字典术 {
// A dictionary is the one constructor 构造串典 around its entry list, for native code.
constexpr uint64_t kDictTag = zk::ctor_tag(1, 1);
inline bool is_dict(Value v) { return v.tag == kDictTag; }
inline Value entries(Value d) { return zk::ptr(d)[0]; }
inline Value dict(Value entries) {
  Value* p = zk::alloc(1);
  p[0] = entries;
  return Value{uint64_t(p), kDictTag};
}
}  // namespace 字典术
