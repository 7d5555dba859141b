// Random numbers from the system generator, seeded once at start-up.
#include "标准库/数学运算/随机.hpp"

#include "runtime/number.hpp"

namespace 随机 {

ZK_MODULE("标准库/数学运算/随机");

ZK_FN(获取随机整数, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_获取随机整数(ARG(0)));
  ZK_END
}

// The argument is ignored.
ZK_FN(获取随机小数, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_获取随机小数());
  ZK_END
}

}  // namespace 随机
