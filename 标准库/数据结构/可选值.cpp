// The optional value 或可有: 可有 x or 可无.
#include "标准库/数据结构/可选值.hpp"

namespace 可选值 {

ZK_MODULE("标准库/数据结构/可选值");

ZK_FN_RETURN(或可有, 1, some(ARG(0)));
ZK_FN_RETURN(可有, 1, some(ARG(0)));
ZK_CONST(可无, kNone);

ZK_FN(获取可有内容, 1, 0) {
  ZK_BEGIN
  if (is_some(ARG(0))) ZK_RETURN(zk::ptr(ARG(0))[0]);
  if (is_none(ARG(0))) ZK_RAISE("试图从可无中获取信息");
  ZK_MATCH_FAIL(ARG(0), "获取可有内容 或可有");
  ZK_END
}

ZK_FN(可有态射, 2, 0) {
  ZK_BEGIN
  if (is_none(ARG(0))) ZK_RETURN(kNone);
  if (!is_some(ARG(0))) ZK_MATCH_FAIL(ARG(0), "可有态射 或可有");
  ZK_CALL(ARG(1), zk::ptr(ARG(0))[0]);
  ZK_RETURN(some(RESULT));
  ZK_END
}

ZK_FN(有吗, 1, 0) {
  ZK_BEGIN
  if (is_some(ARG(0))) ZK_RETURN(zk::阳);
  if (is_none(ARG(0))) ZK_RETURN(zk::阴);
  ZK_MATCH_FAIL(ARG(0), "有吗 或可有");
  ZK_END
}

// Answers false for any pair other than two absent or two present values; never a failed match.
ZK_FN(可选值相等, 3, 0) {
  ZK_BEGIN
  if (is_none(ARG(1)) && is_none(ARG(2))) ZK_RETURN(zk::阳);
  if (is_some(ARG(1)) && is_some(ARG(2))) ZK_TAIL(ARG(0), zk::ptr(ARG(1))[0], zk::ptr(ARG(2))[0]);
  ZK_RETURN(zk::阴);
  ZK_END
}

}  // namespace 可选值
