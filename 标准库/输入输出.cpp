// The console as one module: the name of its one module.
#include "runtime/kit.hpp"

namespace 输入输出 {

ZK_MODULE("标准库/输入输出");

ZK_NAMES("笔");

}  // namespace 输入输出
