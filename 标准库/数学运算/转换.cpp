// Conversions between integers and floats.
#include "标准库/数学运算/转换.hpp"

#include "runtime/number.hpp"

namespace 转换 {

ZK_MODULE("标准库/数学运算/转换");

ZK_WRAP(整数转小数, Zelk_整数转小数);
ZK_WRAP(小数转整数, Zelk_小数转整数);

}  // namespace 转换
