#include "标准库/数据结构/函数操作.hpp"

namespace 函数操作 {

ZK_MODULE("标准库/数据结构/函数操作");

// 柯里化 f x y: f applied to the pair (x, y).
ZK_FN_TAIL(柯里化, 3, ARG(0), zk::tuple({ARG(1), ARG(2)}));

// 逆柯里化 g (a, b): g a b.
ZK_FN(逆柯里化, 2, 0) {
  ZK_BEGIN
  if (!zk::is_tuple(ARG(1), 2)) ZK_MATCH_FAIL(ARG(1), "逆柯里化 (甲, 乙)");
  ZK_TAIL(ARG(0), zk::ptr(ARG(1))[0], zk::ptr(ARG(1))[1]);
  ZK_END
}

}  // namespace 函数操作
