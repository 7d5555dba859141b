#pragma once
#include "runtime/kit.hpp"

namespace 多态列 {
// The list's two constructors, for native code that builds or takes apart lists directly.
constexpr Value kNil = zk::ctor_const(1);
constexpr uint64_t kCellTag = zk::ctor_tag(2, 2);
inline bool is_nil(Value v) { return v.tag == kNil.tag; }
inline bool is_cell(Value v) { return v.tag == kCellTag; }
// Booleans as the boolean operations write them (tag word 0).
inline Value 爻(bool b) { return b ? zk::阳 : zk::阴; }
// Integer addition as the integer module does it: wrapping, with the primitives' tag.
inline Value 加(Value a, int64_t d) { return zk::prim_integer(int64_t(a.payload + uint64_t(d))); }
inline Value head(Value cell) { return zk::ptr(cell)[0]; }
inline Value tail(Value cell) { return zk::ptr(cell)[1]; }
inline Value cell(Value h, Value t) {
  Value* p = zk::alloc(2);
  p[0] = h;
  p[1] = t;
  return Value{uint64_t(p), kCellTag};
}
// The list of the n values at a, in order; the caller has made room for 2 × n slots. Code is
// never handed out of an array (see zk::readable).
inline Value from_array(const Value* a, uint64_t n) {
  Value l = kNil;
  for (uint64_t i = n; i-- > 0;) l = cell(zk::readable(a[i]), l);
  return l;
}
}  // namespace 多态列
