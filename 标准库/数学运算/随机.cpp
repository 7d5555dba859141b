// Random numbers from the system generator, seeded once at start-up.
#include "标准库/数学运算/随机.hpp"

#include "runtime/number.hpp"

namespace 随机 {

ZK_MODULE("标准库/数学运算/随机");

ZK_WRAP(获取随机整数, Zelk_获取随机整数);

// The argument is ignored.
ZK_WRAP(获取随机小数, Zelk_获取随机小数);

}  // namespace 随机
