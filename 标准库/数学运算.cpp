// The aggregate of the number modules: their names only.
#include "runtime/kit.hpp"

namespace 数学运算 {

ZK_MODULE("标准库/数学运算");

ZK_NAMES("转换", "具体列", "随机", "大小", "数组转换");

}  // namespace 数学运算
