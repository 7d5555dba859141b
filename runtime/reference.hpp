// References (1-tuples) and arrays (n-tuples) written in place.
#pragma once
#include "primitive.hpp"
#include "value.hpp"

extern "C" {
Value Zelk_新建引用(Value v);
Value Zelk_读取引用(Value r);
Value Zelk_写入引用(Value v, Value r);
Value Zelk_新建引用数组(Value v, Value n);
Value Zelk_新建未初始化引用数组(Value n);
Value Zelk_读取引用数组(Value a, Value i);
Value Zelk_写入引用数组(Value v, Value i, Value a);
Value Zelk_不安全转换(Value v);
}

namespace zk {
// The slots a new array of length n takes, for making room first; a length the array primitives
// reject asks for none (they report it).
inline uint64_t array_room(Value n) {
  return kind(n) == K整数 && as_int(n) > 0 && as_int(n) <= 0xFFFFFFFFll ? n.payload : 0;
}
}  // namespace zk

ZK_ROOM(Zelk_新建引用数组, (Value v, Value n), zk::array_room(n));
ZK_ROOM(Zelk_新建未初始化引用数组, (Value n), zk::array_room(n));
