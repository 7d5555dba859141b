// The control modules as one module: the names of its two modules.
#include "runtime/kit.hpp"

namespace 控制 {

ZK_MODULE("标准库/控制");

ZK_NAMES("惰性求值", "异步");

}  // namespace 控制
