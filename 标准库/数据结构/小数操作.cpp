// Floats: IEEE-754 double arithmetic, text and parsing.
#include "标准库/数据结构/小数操作.hpp"

#include "runtime/number.hpp"

namespace 小数操作 {

ZK_MODULE("标准库/数据结构/小数操作");

ZK_WRAP(加, Zelk_小数加);
ZK_WRAP(乘, Zelk_小数乘);
ZK_WRAP(除以, Zelk_小数除);
ZK_WRAP(减, Zelk_小数减);
ZK_WRAP(小数表示, Zelk_小数转字符串);
ZK_WRAP(表示, Zelk_小数转字符串);
ZK_WRAP(理解小数, Zelk_字符串转小数);

}  // namespace 小数操作
