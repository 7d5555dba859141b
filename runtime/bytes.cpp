// Byte strings: the string values seen as sequences of bytes.
#include "bytes.hpp"

#include <cstring>

#include "heap.hpp"
#include "primitive.hpp"

// Every operation that reads a string's bytes first makes sure the value is a string, so that no
// value, however wrong, makes it read memory it does not own.
static void check_string(Value s) {
  if (!zk::is_string(s)) Zelk_运行时报错并中止(ZK_S("字节串操作的值不是字节串"), s);
}

extern "C" {

Value Zelk_字节串_空() { return Zelk_创建堆字节串(nullptr, 0); }

Value Zelk_字节串_长度(Value s) {
  check_string(s);
  return zk::prim_integer(int64_t(zk::str_len(s)));
}

Value Zelk_字节串_取字节(Value s, Value i) {
  check_string(s);
  int64_t k = zk::as_int(i);
  if (k < 0 || uint64_t(k) >= zk::str_len(s)) 报错并中止("字节串取字节：序数越界");
  return zk::prim_integer(int64_t(static_cast<unsigned char>(zk::str_bytes(s)[k])));
}

Value Zelk_字节串_从字符串(Value s) { return s; }

Value Zelk_字节串_单字节(Value b) {
  if (b.payload >= 256) 报错并中止("构造单字节串：字节必须在零至二百五十五之间");
  char c = char(b.payload);
  return Zelk_创建堆字节串(&c, 1);
}

Value Zelk_字节串_拼接(Value a, Value b) {
  check_string(a);
  check_string(b);
  uint64_t la = zk::str_len(a), lb = zk::str_len(b);
  if (la > 4294967296ull - (lb + 1)) 报错并中止("拼接字节串：结果长度超过运行时上限");
  uint64_t len = la + lb;
  if (len > 4294967294ull) 报错并中止("字节串长度超过运行时上限");
  uint64_t slots = 1 + (len + 1 + 15) / 16;
  zk::take_room(slots);
  Value* h = zk::alloc(slots);
  uint64_t tagc = (len + 1) * 65536;
  h[0] = Value{0, tagc + 11};
  // The last slot holds the end of the bytes, the NUL and the zero padding.
  h[slots - 1] = zk::null();
  char* out = reinterpret_cast<char*>(h + 1);
  if (la) std::memcpy(out, zk::str_bytes(a), la);
  if (lb) std::memcpy(out + la, zk::str_bytes(b), lb);
  out[len] = 0;
  return Value{uint64_t(h), tagc + 10};
}

}  // extern "C"

ZK_PRIMITIVE(Zelk_字节串_空);
ZK_PRIMITIVE(Zelk_字节串_长度);
ZK_PRIMITIVE(Zelk_字节串_取字节);
ZK_PRIMITIVE(Zelk_字节串_从字符串);
ZK_PRIMITIVE(Zelk_字节串_单字节);
ZK_PRIMITIVE(Zelk_字节串_拼接);
