// Byte strings: static and heap strings seen as raw bytes, NUL bytes included.
#include "标准库/数据结构/字节串.hpp"

#include "runtime/bytes.hpp"

namespace 字节串 {

ZK_MODULE("标准库/数据结构/字节串");

ZK_CONST(字节串, zk::ctor_const(1));

ZK_WRAP(空字节串, Zelk_字节串_空);
ZK_WRAP(字节串长度, Zelk_字节串_长度);
ZK_WRAP(字节串取字节, Zelk_字节串_取字节);
ZK_WRAP(字符串转字节串, Zelk_字节串_从字符串);
ZK_WRAP(单字节串, Zelk_字节串_单字节);

// A joined string can be far larger than the room the collection threshold leaves, so room for it
// is made first (collecting, and growing the heap if need be); lengths past the limit are left to
// the primitive's fatal error.
ZK_WRAP(拼接字节串, Zelk_字节串_拼接);

}  // namespace 字节串
