// Conversions between integers and floats.
#include "标准库/数学运算/转换.hpp"

#include "runtime/number.hpp"

namespace 转换 {

ZK_MODULE("标准库/数学运算/转换");

ZK_FN(整数转小数, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_整数转小数(ARG(0)));
  ZK_END
}

ZK_FN(小数转整数, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_小数转整数(ARG(0)));
  ZK_END
}

}  // namespace 转换
