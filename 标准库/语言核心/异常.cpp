// Raising and catching: the current handler is a closure; raising calls it.
#include "标准库/语言核心/异常.hpp"

namespace 异常 {

ZK_MODULE("标准库/语言核心/异常");

ZK_FN(抛出异常, 1, 0) {
  ZK_BEGIN
  ZK_CALL(Zelk_获取当前异常处理器(), ARG(0));
  ZK_RETURN(RESULT);
  ZK_END
}

// The handler that 内建尝试运行 installs for its body. It captures the handler to restore, the
// continuation number and the (body, handler) pair.
ZK_CLOSURE_FN(捕获处理器, 3, 0) {
  ZK_BEGIN
  Zelk_设置当前异常处理器(CAPT(1));
  ZK_CALL(zk::ptr(CAPT(3))[1], ARG(0));
  ZK_ESCAPE(CAPT(2).payload, RESULT);
  ZK_END
}

// TMP(0): the handler that was current; TMP(1): the continuation number.
ZK_FN(内建尝试运行, 1, 2) {
  ZK_BEGIN
  if (!zk::is_tuple(ARG(0), 2)) ZK_MATCH_FAIL(ARG(0), "内建尝试运行 (体, 处理)");
  TMP(1) = Zelk_获取下个续延异常编号();
  Zelk_设置续延异常处理器(TMP(1), zk::frame_value(F));
  TMP(0) = Zelk_获取当前异常处理器();
  Zelk_设置当前异常处理器(ZK_CLOSURE(捕获处理器, TMP(0), TMP(1), ARG(0)));
  ZK_CALL(zk::ptr(ARG(0))[0], zk::null());
  Zelk_设置当前异常处理器(TMP(0));
  ZK_ESCAPE(TMP(1).payload, RESULT);
  ZK_END
}

ZK_FN(发生事故, 1, 0) {
  ZK_BEGIN
  ZK_CALL(Zelk_获取当前异常处理器(), ARG(0));
  ZK_RETURN(RESULT);
  ZK_END
}

// The kit's ZK_RAISE applies this cell.
[[maybe_unused]] static const bool 事故已交 = zk::set_raise_cell(&发生事故);

ZK_FN_TAIL(尝试运行, 2, 内建尝试运行, zk::tuple({ARG(0), ARG(1)}));

}  // namespace 异常
