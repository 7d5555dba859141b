// Pairs and triples: plain 2- and 3-tuples, taken apart and rebuilt.
//
// Every accessor checks that its argument is a tuple with enough elements (a longer tuple is
// accepted and its first elements used); anything else is a failed match, never a read past the
// tuple.
#include "标准库/数据结构/对子术.hpp"

#include <string>

namespace 对子术 {

ZK_MODULE("标准库/数据结构/对子术");

namespace {
inline Value 元(Value t, int i) { return zk::readable(zk::ptr(t)[i]); }
}  // namespace

#define 要求对子(v, what) \
  if (!zk::has_elements((v), 2)) ZK_MATCH_FAIL((v), what " (甲, 乙)")
#define 要求三对子(v, what) \
  if (!zk::has_elements((v), 3)) ZK_MATCH_FAIL((v), what " (甲, 乙, 丙)")

ZK_FN(二对子取零, 1, 0) {
  ZK_BEGIN
  要求对子(ARG(0), "二对子取零");
  ZK_RETURN(元(ARG(0), 0));
  ZK_END
}

ZK_FN(二对子取一, 1, 0) {
  ZK_BEGIN
  要求对子(ARG(0), "二对子取一");
  ZK_RETURN(元(ARG(0), 1));
  ZK_END
}

// f element 0, then the closure so obtained applied to element 1 as a tail call.
ZK_FN(解构二对子, 2, 0) {
  ZK_BEGIN
  要求对子(ARG(0), "解构二对子");
  ZK_TAIL(ARG(1), 元(ARG(0), 0), 元(ARG(0), 1));
  ZK_END
}

ZK_FN(二对子操作, 3, 1) {
  ZK_BEGIN
  要求对子(ARG(0), "二对子操作");
  ZK_CALL(ARG(1), 元(ARG(0), 0));
  TMP(0) = RESULT;
  ZK_CALL(ARG(2), 元(ARG(0), 1));
  ZK_RETURN(zk::tuple({TMP(0), RESULT}));
  ZK_END
}

ZK_FN(二对子操作零, 2, 0) {
  ZK_BEGIN
  要求对子(ARG(0), "二对子操作零");
  ZK_CALL(ARG(1), 元(ARG(0), 0));
  ZK_RETURN(zk::tuple({RESULT, 元(ARG(0), 1)}));
  ZK_END
}

ZK_FN(二对子操作一, 2, 0) {
  ZK_BEGIN
  要求对子(ARG(0), "二对子操作一");
  ZK_CALL(ARG(1), 元(ARG(0), 1));
  ZK_RETURN(zk::tuple({元(ARG(0), 0), RESULT}));
  ZK_END
}

// Both comparisons always run; the results are combined as 且 combines them (tag word 0).
ZK_FN(二对子相等, 4, 1) {
  ZK_BEGIN
  要求对子(ARG(2), "二对子相等");
  要求对子(ARG(3), "二对子相等");
  ZK_CALL(ARG(0), 元(ARG(2), 0), 元(ARG(3), 0));
  TMP(0) = RESULT;
  ZK_CALL(ARG(1), 元(ARG(2), 1), 元(ARG(3), 1));
  ZK_RETURN(((TMP(0).payload & RESULT.payload & 1) != 0) ? zk::阳 : zk::阴);
  ZK_END
}

// "（" s0 "与" s1 "）" as one new string.
ZK_FN(二对子表示, 3, 1) {
  ZK_NATIVE(std::string, s);
  ZK_BEGIN
  要求对子(ARG(2), "二对子表示");
  ZK_CALL(ARG(0), 元(ARG(2), 0));
  TMP(0) = RESULT;
  ZK_CALL(ARG(1), 元(ARG(2), 1));
  if (!zk::is_string(TMP(0))) ZK_MATCH_FAIL(TMP(0), "二对子表示 字符串");
  if (!zk::is_string(RESULT)) ZK_MATCH_FAIL(RESULT, "二对子表示 字符串");
  s = "（";
  s.append(zk::str_bytes(TMP(0)), zk::str_len(TMP(0)));
  s += "与";
  s.append(zk::str_bytes(RESULT), zk::str_len(RESULT));
  s += "）";
  ZK_GC_ROOM(2 + s.size() / 16);
  ZK_RETURN(Zelk_创建堆字节串(s.data(), s.size()));
  ZK_END
}

ZK_FN(三对子取零, 1, 0) {
  ZK_BEGIN
  要求三对子(ARG(0), "三对子取零");
  ZK_RETURN(元(ARG(0), 0));
  ZK_END
}

ZK_FN(三对子取一, 1, 0) {
  ZK_BEGIN
  要求三对子(ARG(0), "三对子取一");
  ZK_RETURN(元(ARG(0), 1));
  ZK_END
}

ZK_FN(三对子取二, 1, 0) {
  ZK_BEGIN
  要求三对子(ARG(0), "三对子取二");
  ZK_RETURN(元(ARG(0), 2));
  ZK_END
}

}  // namespace 对子术
