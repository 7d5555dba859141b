// Conversions between integers and floats.
#include "标准库/数学运算/转换.hpp"

#include "runtime/number.hpp"

namespace 转换 {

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

ZK_MODULE(转换, "标准库/数学运算/转换", ZK_DEF(整数转小数), ZK_DEF(小数转整数));

}  // namespace 转换
