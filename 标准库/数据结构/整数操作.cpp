// Integers: comparisons and wrapping arithmetic.
#include "标准库/数据结构/整数操作.hpp"

#include "runtime/number.hpp"

namespace 整数操作 {

ZK_MODULE("标准库/数据结构/整数操作");

// Comparisons pass on kind-5 booleans; those built from 非 and 且 carry tag word 0 like every
// boolean that the boolean module makes.
ZK_FN_RETURN(等, 2, zk::boolean(ARG(0).payload == ARG(1).payload));
ZK_ALIAS(整数相等, 等);
ZK_ALIAS(等于, 等);

ZK_FN_RETURN(大于, 2, zk::boolean(zk::as_int(ARG(0)) > zk::as_int(ARG(1))));
ZK_FN_RETURN(不等于, 2, Value{ARG(0).payload != ARG(1).payload, 0});
ZK_FN_RETURN(小于, 2, Value{zk::as_int(ARG(0)) < zk::as_int(ARG(1)), 0});
ZK_WRAP(加, Zelk_整数加);
ZK_WRAP(乘, Zelk_整数乘);
ZK_WRAP(除以, Zelk_整数除);
ZK_WRAP(表示, Zelk_整数转字符串);
ZK_ALIAS(整数表示, 表示);

ZK_FN_RETURN(减, 2, zk::integer(zk::wrap_sub(zk::as_int(ARG(0)), zk::as_int(ARG(1)))));
ZK_FN_RETURN(等零, 1, zk::boolean(ARG(0).payload == 0));
ZK_WRAP(理解整数, Zelk_字符串转整数);

// On a tie the first argument is the result.
ZK_FN_RETURN(整数最大值, 2, zk::as_int(ARG(0)) < zk::as_int(ARG(1)) ? ARG(1) : ARG(0));


}  // namespace 整数操作
