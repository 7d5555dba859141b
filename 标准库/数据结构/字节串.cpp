// Byte strings: static and heap strings seen as raw bytes, NUL bytes included.
#include "标准库/数据结构/字节串.hpp"

#include "runtime/bytes.hpp"

namespace 字节串 {

ZK_CELL(字节串);

ZK_FN(空字节串, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_字节串_空());
  ZK_END
}

ZK_FN(字节串长度, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_字节串_长度(ARG(0)));
  ZK_END
}

ZK_FN(字节串取字节, 2, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_字节串_取字节(ARG(0), ARG(1)));
  ZK_END
}

ZK_FN(字符串转字节串, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_字节串_从字符串(ARG(0)));
  ZK_END
}

ZK_FN(单字节串, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_字节串_单字节(ARG(0)));
  ZK_END
}

// A joined string can be far larger than the room the collection threshold leaves, so room for it
// is made first (collecting, and growing the heap if need be); lengths past the limit are left to
// the primitive's fatal error.
ZK_FN(拼接字节串, 2, 0) {
  ZK_BEGIN
  if (zk::is_string(ARG(0)) && zk::is_string(ARG(1)) && zk::str_len(ARG(0)) + zk::str_len(ARG(1)) <= 4294967294ull) {
    ZK_GC_ROOM(1 + (zk::str_len(ARG(0)) + zk::str_len(ARG(1)) + 16) / 16);
  }
  ZK_RETURN(Zelk_字节串_拼接(ARG(0), ARG(1)));
  ZK_END
}

ZK_MODULE(字节串, "标准库/数据结构/字节串",
          ZK_DEF_CONST(字节串, zk::ctor_const(1)),
          ZK_DEF(空字节串),
          ZK_DEF(字节串长度),
          ZK_DEF(字节串取字节),
          ZK_DEF(字符串转字节串),
          ZK_DEF(单字节串),
          ZK_DEF(拼接字节串));

}  // namespace 字节串
