// Sums of integer and float lists: left folds, first element first, in one frame.
#include "标准库/数学运算/具体列.hpp"

#include "runtime/number.hpp"
#include "标准库/数据结构/多态列.hpp"

namespace 具体列 {

ZK_MODULE("标准库/数学运算/具体列");

using 多态列::is_cell;
using 多态列::is_nil;

// Wrapping, as integer addition is.
ZK_FN(求和, 1, 0) {
  ZK_BEGIN
  {
    uint64_t s = 0;
    for (Value l = ARG(0); !is_nil(l); l = 多态列::tail(l)) {
      if (!is_cell(l)) ZK_MATCH_FAIL(l, "求和 列");
      s = 多态列::head(l).payload + s;
    }
    ZK_RETURN(zk::prim_integer(int64_t(s)));
  }
  ZK_END
}

// Each step adds the running sum to the next element through the float addition primitive, so a
// NaN that a step creates is the one float addition gives; the empty list gives 0.0.
ZK_FN(小数列求和, 1, 0) {
  ZK_BEGIN
  {
    Value s = zk::real(0.0);
    for (Value l = ARG(0); !is_nil(l); l = 多态列::tail(l)) {
      if (!is_cell(l)) ZK_MATCH_FAIL(l, "小数列求和 列");
      s = Zelk_小数加(多态列::head(l), s);
    }
    ZK_RETURN(s);
  }
  ZK_END
}

}  // namespace 具体列
