#include "标准库/控制/惰性求值.hpp"

namespace 惰性求值 {

ZK_MODULE("标准库/控制/惰性求值");

// 行 t: the thunk applied to null.
ZK_FN_TAIL(行, 1, ARG(0), zk::null());

}  // namespace 惰性求值
