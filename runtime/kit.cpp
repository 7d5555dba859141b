// The kit's out-of-line parts: the failed-match report and raising an accident.
#include "kit.hpp"

namespace zk {

static const Value* g_raise_cell;

bool set_raise_cell(const Value* cell) {
  g_raise_cell = cell;
  return true;
}

Next raise(Value* F, Value message) { return tail(F, *g_raise_cell, {message}); }

Next match_fail(Value* F, Value v, Value message) {
  Zelk_打印通用值(ZK_S("模式匹配失败式"), v);
  return tail(F, 当前异常处理器, {message});
}

}  // namespace zk
