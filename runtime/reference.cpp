// References and arrays: tuples read and written in place.
#include "reference.hpp"

#include "heap.hpp"
#include "primitive.hpp"

// A bad reference, index or length stops the process before any memory is touched.
[[noreturn]] static void fail(const char* what, Value v) { zk::fatal_with_value(what, v); }

static Value* ref_slot(Value r) {
  if (zk::kind(r) != zk::K元组 || zk::count(r) != 1) fail("引用操作的值不是引用", r);
  return zk::ptr(r);
}

// A tuple with code in element 0 is a closure, which only the code that made it may read: its
// elements are never rewritten in place.
static Value* writable(Value* slots, Value t) {
  if (zk::kind(slots[0]) == zk::K函数) fail("闭包不能当作数组改写", t);
  return slots;
}

static Value* array_slot(Value a, Value i) {
  if (zk::kind(a) != zk::K元组) fail("数组操作的值不是数组", a);
  if (zk::kind(i) != zk::K整数 || i.payload >= zk::count(a)) fail("数组索引越界", i);
  return zk::ptr(a) + i.payload;
}

static uint32_t array_length(Value n) {
  if (zk::kind(n) != zk::K整数 || zk::as_int(n) < 0 || zk::as_int(n) > 0xFFFFFFFFll) fail("数组长度无效", n);
  return uint32_t(n.payload);
}

extern "C" Value Zelk_新建引用(Value v) { return zk::tuple({v}); }
extern "C" Value Zelk_读取引用(Value r) { return zk::readable(*ref_slot(r)); }
extern "C" Value Zelk_写入引用(Value v, Value r) {
  *writable(ref_slot(r), r) = v;
  return zk::null();
}

extern "C" Value Zelk_新建引用数组(Value v, Value n) {
  uint32_t len = array_length(n);
  if (len == 0) return zk::tuple_of(nullptr, 0);
  zk::take_room(len);
  Value* p = zk::alloc(len);
  for (uint32_t i = 0; i < len; i++) p[i] = v;
  return zk::tuple_of(p, len);
}

extern "C" Value Zelk_新建未初始化引用数组(Value n) {
  uint32_t len = array_length(n);
  if (len == 0) return zk::tuple_of(nullptr, 0);
  // Free heap slots are zero, so the elements read as null.
  zk::take_room(len);
  return zk::tuple_of(zk::alloc(len), len);
}

extern "C" Value Zelk_读取引用数组(Value a, Value i) { return zk::readable(*array_slot(a, i)); }
extern "C" Value Zelk_写入引用数组(Value v, Value i, Value a) {
  Value* slot = array_slot(a, i);
  writable(zk::ptr(a), a);
  *slot = v;
  return zk::null();
}
extern "C" Value Zelk_不安全转换(Value v) { return v; }

ZK_PRIMITIVE(Zelk_新建引用);
ZK_PRIMITIVE(Zelk_读取引用);
ZK_PRIMITIVE(Zelk_写入引用);
ZK_PRIMITIVE(Zelk_新建引用数组);
ZK_PRIMITIVE(Zelk_新建未初始化引用数组);
ZK_PRIMITIVE(Zelk_读取引用数组);
ZK_PRIMITIVE(Zelk_写入引用数组);
ZK_PRIMITIVE(Zelk_不安全转换);
