// Floats: IEEE-754 double arithmetic, text and parsing.
#include "标准库/数据结构/小数操作.hpp"

#include "runtime/number.hpp"

namespace 小数操作 {

ZK_MODULE("标准库/数据结构/小数操作");

ZK_FN(加, 2, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_小数加(ARG(0), ARG(1)));
  ZK_END
}

ZK_FN(乘, 2, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_小数乘(ARG(0), ARG(1)));
  ZK_END
}

ZK_FN(除以, 2, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_小数除(ARG(0), ARG(1)));
  ZK_END
}

ZK_FN(减, 2, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_小数减(ARG(0), ARG(1)));
  ZK_END
}

ZK_FN(小数表示, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_小数转字符串(ARG(0)));
  ZK_END
}

ZK_FN(表示, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_小数转字符串(ARG(0)));
  ZK_END
}

ZK_FN(理解小数, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_字符串转小数(ARG(0)));
  ZK_END
}

}  // namespace 小数操作
