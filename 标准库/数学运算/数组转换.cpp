// Lists and pairs to and from the arrays in which values cross into and out of the primitives.
#include "标准库/数学运算/数组转换.hpp"

#include "标准库/数据结构/多态列.hpp"

namespace 数组转换 {

ZK_MODULE("标准库/数学运算/数组转换");

using 多态列::cell;
using 多态列::is_cell;
using 多态列::is_nil;

namespace {
}  // namespace

// The counted array (elements in list order, length). The length is counted first, so a value
// that is not a list fails before anything is allocated.
ZK_FN(多态列转数组, 1, 0) {
  ZK_NATIVE(uint64_t, n);
  ZK_BEGIN
  for (Value l = ARG(0); !is_nil(l); l = 多态列::tail(l), n++)
    if (!is_cell(l)) ZK_MATCH_FAIL(l, "多态列转数组 列");
  if (n > 0xFFFFFFFFull) 报错并中止("数组长度超过运行时上限");
  ZK_GC_ROOM(n + 2);
  {
    Value a = zk::tuple_of(nullptr, 0);
    if (n > 0) {
      Value* p = zk::alloc(n);
      for (Value l = ARG(0); !is_nil(l); l = 多态列::tail(l)) *p++ = 多态列::head(l);
      a = zk::tuple_of(p - n, uint32_t(n));
    }
    ZK_RETURN(zk::tuple({a, zk::integer(int64_t(n))}));
  }
  ZK_END
}

// Elements 0 .. length-1, read in increasing order. The stated length must lie within the array's
// own count; a longer one is reported as a failed match rather than read past the array, and a
// negative one gives the empty list, as a table of negative size does.
ZK_FN(数组转多态列, 1, 0) {
  ZK_BEGIN
  if (!zk::has_elements(ARG(0), 2)) ZK_MATCH_FAIL(ARG(0), "数组转多态列 (数组, 长度)");
  {
    Value a = zk::ptr(ARG(0))[0], n = zk::ptr(ARG(0))[1];
    if (zk::kind(n) != zk::K整数) ZK_MATCH_FAIL(ARG(0), "数组转多态列 (数组, 长度)");
    int64_t len = zk::as_int(n);
    if (len <= 0) ZK_RETURN(多态列::kNil);
    if (zk::kind(a) != zk::K元组 || uint64_t(len) > zk::count(a))
      ZK_MATCH_FAIL(ARG(0), "数组转多态列 (数组, 长度)");
  }
  ZK_GC_ROOM(2 * zk::ptr(ARG(0))[1].payload);
  ZK_RETURN(多态列::from_array(zk::ptr(zk::ptr(ARG(0))[0]), zk::ptr(ARG(0))[1].payload));
  ZK_END
}

ZK_FN(对子转数组, 1, 0) {
  ZK_BEGIN
  if (!zk::has_elements(ARG(0), 2)) ZK_MATCH_FAIL(ARG(0), "对子转数组 (甲, 乙)");
  ZK_RETURN(zk::tuple({zk::readable(zk::ptr(ARG(0))[0]), zk::ptr(ARG(0))[1]}));
  ZK_END
}

ZK_FN(数组转对子, 1, 0) {
  ZK_BEGIN
  if (!zk::has_elements(ARG(0), 2)) ZK_MATCH_FAIL(ARG(0), "数组转对子 二元数组");
  ZK_RETURN(zk::tuple({zk::readable(zk::ptr(ARG(0))[0]), zk::ptr(ARG(0))[1]}));
  ZK_END
}

}  // namespace 数组转换
