// The kit's out-of-line parts: the failed-match report and raising an accident.
#include "kit.hpp"

namespace zk {

Next raise(Value* F, Value message) { return tail(F, 异常::发生事故, {message}); }

Next match_fail(Value* F, Value v, Value message) {
  Zelk_打印通用值(ZK_S("模式匹配失败式"), v);
  return tail(F, 当前异常处理器, {message});
}

}  // namespace zk
