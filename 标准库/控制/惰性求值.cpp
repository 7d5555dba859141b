#include "标准库/控制/惰性求值.hpp"

namespace 惰性求值 {

ZK_MODULE("标准库/控制/惰性求值");

// 行 t: the thunk applied to null.
ZK_FN(行, 1, 0) {
  ZK_BEGIN
  ZK_TAIL(ARG(0), zk::null());
  ZK_END
}

}  // namespace 惰性求值
