// Character streams: (string, byte length, byte position) 3-tuples that parsers advance by
// building new ones; the string itself is shared, never copied.
#include "标准库/数据结构/字符流术.hpp"

#include "runtime/string.hpp"

namespace 字符流术 {

ZK_MODULE("标准库/数据结构/字符流术");

namespace {
inline bool is_stream(Value v) { return zk::is_tuple(v, 3); }
inline Value text(Value st) { return zk::ptr(st)[0]; }
inline Value length(Value st) { return zk::ptr(st)[1]; }
inline Value position(Value st) { return zk::ptr(st)[2]; }
inline Value moved(Value st, int64_t by) {
  return zk::tuple({text(st), length(st), zk::integer(int64_t(uint64_t(zk::as_int(position(st))) + uint64_t(by)))});
}

// Room for the character at the position and the two tuples; a run of continuation bytes makes
// a long character. 0 at the end or outside the text.
uint64_t char_room(Value st) {
  uint64_t c = zk::room<&Zelk_字符串获取字节序数当前字符>(text(st), position(st));
  return c ? c + 5 : 0;
}
}  // namespace

#define 要流(v)     \
  if (!is_stream(v)) ZK_MATCH_FAIL(v, "(串, 长度, 位置)")

ZK_NAMES("可索引字符串", "字符流");

ZK_WRAP(字节长度, Zelk_字符串字节数组长度);

ZK_FN(创建字符流, 1, 0) {
  ZK_BEGIN
  {
    Value t = Zelk_字符串获取字节数组(ARG(0));
    ZK_RETURN(zk::tuple({t, Zelk_字符串字节数组长度(t), zk::integer(0)}));
  }
  ZK_END
}

ZK_FN(字符流获取剩余字符串, 1, 0) {
  ZK_BEGIN
  要流(ARG(0));
  ZK_GC_ROOM(zk::room<&Zelk_子字符串从字节序数开始>(text(ARG(0)), position(ARG(0))));
  ZK_RETURN(Zelk_子字符串从字节序数开始(text(ARG(0)), position(ARG(0))));
  ZK_END
}

ZK_FN(字符流匹配字符串, 2, 0) {
  ZK_BEGIN
  要流(ARG(0));
  ZK_RETURN(Zelk_字符串匹配(text(ARG(0)), position(ARG(0)), ARG(1)));
  ZK_END
}

// The bytes are not compared: callers test with 字符流匹配字符串 first.
ZK_FN(字符流前进字符串, 2, 0) {
  ZK_BEGIN
  要流(ARG(0));
  ZK_RETURN(moved(ARG(0), zk::as_int(Zelk_字符串字节数组长度(ARG(1)))));
  ZK_END
}

ZK_FN(字符流位置相等, 2, 0) {
  ZK_BEGIN
  要流(ARG(0));
  要流(ARG(1));
  ZK_RETURN(zk::boolean(position(ARG(0)).payload == position(ARG(1)).payload));
  ZK_END
}

// A position beyond the length is not the end.
ZK_FN(字符流已经结束, 1, 0) {
  ZK_BEGIN
  要流(ARG(0));
  ZK_RETURN(zk::boolean(length(ARG(0)).payload == position(ARG(0)).payload));
  ZK_END
}

ZK_FN(字符流获取下个字符, 1, 0) {
  ZK_BEGIN
  要流(ARG(0));
  if (char_room(ARG(0))) {
    ZK_GC_ROOM(char_room(ARG(0)));
  }
  {
    Value c = Zelk_字符串获取字节序数当前字符(text(ARG(0)), position(ARG(0)));
    int64_t n = zk::as_int(Zelk_字符串字节数组长度(c));
    if (n == 0) ZK_RAISE("无法获取下个字符");
    ZK_RETURN(zk::tuple({c, moved(ARG(0), n)}));
  }
  ZK_END
}

ZK_FN(字符流获取癸象字符串, 1, 0) {
  ZK_BEGIN
  要流(ARG(0));
  // The literal, and the two streams of three slots built from it.
  ZK_GC_ROOM(zk::room<&Zelk_字符串获取JSON字符串>(text(ARG(0)), position(ARG(0))) + 6);
  {
    Value r = Zelk_字符串获取JSON字符串(text(ARG(0)), position(ARG(0)));
    Value decoded = zk::ptr(r)[0];
    int64_t used = zk::as_int(zk::ptr(r)[1]);
    ZK_RETURN(zk::tuple({decoded, moved(ARG(0), used), zk::null()}));
  }
  ZK_END
}



}  // namespace 字符流术
