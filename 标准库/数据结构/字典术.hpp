#pragma once
#include "runtime/kit.hpp"

namespace 字典术 {
extern Value 串典, 构造串典, 空串典, 串典态射, 串典插入, 串典查找, 串典所有键, 串典读取, 串典删除, 存在键, 串典删除如果存在,
    串典操作, 串典引用操作, 串典更新, 串典引用更新;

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
