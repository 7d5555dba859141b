// Integers: comparisons and wrapping arithmetic.
#include "标准库/数据结构/整数操作.hpp"

#include "runtime/number.hpp"

namespace 整数操作 {

ZK_MODULE("标准库/数据结构/整数操作");

// Comparisons pass on kind-5 booleans; those built from 非 and 且 carry tag word 0 like every
// boolean that the boolean module makes.
ZK_FN(等, 2, 0) {
  ZK_BEGIN
  ZK_RETURN(zk::boolean(ARG(0).payload == ARG(1).payload));
  ZK_END
}


ZK_ALIAS(整数相等, 等);
ZK_ALIAS(等于, 等);

ZK_FN(大于, 2, 0) {
  ZK_BEGIN
  ZK_RETURN(zk::boolean(zk::as_int(ARG(0)) > zk::as_int(ARG(1))));
  ZK_END
}

ZK_FN(不等于, 2, 0) {
  ZK_BEGIN
  ZK_RETURN((Value{ARG(0).payload != ARG(1).payload, 0}));
  ZK_END
}

ZK_FN(小于, 2, 0) {
  ZK_BEGIN
  ZK_RETURN((Value{zk::as_int(ARG(0)) < zk::as_int(ARG(1)), 0}));
  ZK_END
}

ZK_FN(加, 2, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_整数加(ARG(0), ARG(1)));
  ZK_END
}

ZK_FN(乘, 2, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_整数乘(ARG(0), ARG(1)));
  ZK_END
}

ZK_FN(除以, 2, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_整数除(ARG(0), ARG(1)));
  ZK_END
}

ZK_FN(表示, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_整数转字符串(ARG(0)));
  ZK_END
}


ZK_ALIAS(整数表示, 表示);

ZK_FN(减, 2, 0) {
  ZK_BEGIN
  ZK_RETURN(zk::integer(zk::wrap_sub(zk::as_int(ARG(0)), zk::as_int(ARG(1)))));
  ZK_END
}

ZK_FN(等零, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(zk::boolean(ARG(0).payload == 0));
  ZK_END
}

ZK_FN(理解整数, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_字符串转整数(ARG(0)));
  ZK_END
}

// On a tie the first argument is the result.
ZK_FN(整数最大值, 2, 0) {
  ZK_BEGIN
  ZK_RETURN(zk::as_int(ARG(0)) < zk::as_int(ARG(1)) ? ARG(1) : ARG(0));
  ZK_END
}


}  // namespace 整数操作
