// The functions the list benchmarks apply: +1 and integer addition. The definitions are here, not
// declarations, so a program includes this from one file only. They belong to no module, so their
// cells stay empty: fn<名_定义>() makes the function value.
#pragma once
#include "runtime/kit.hpp"

namespace 列基准 {

template <class D>
Value fn() {
  return zk::tuple({zk::code_value(zk::first_link<D>())});
}

ZK_FN(加一, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(zk::integer(zk::as_int(ARG(0)) + 1));
  ZK_END
}

ZK_FN(相加, 2, 0) {
  ZK_BEGIN
  ZK_RETURN(zk::integer(zk::as_int(ARG(0)) + zk::as_int(ARG(1))));
  ZK_END
}

}  // namespace 列基准
