// Escape continuations: a continuation number names the frame that is to return.
#include "标准库/语言核心/续延.hpp"

namespace 续延 {

ZK_MODULE("标准库/语言核心/续延");

// The continuation handed to f: it captures the handler current at the call and the number.
ZK_CLOSURE_FN(续延, 2, 0) {
  ZK_BEGIN
  Zelk_设置当前异常处理器(CAPT(1));
  ZK_ESCAPE(CAPT(2).payload, ARG(0));
  ZK_END
}

// TMP(0): the continuation number.
ZK_FN(以当前续延调用, 1, 1) {
  ZK_BEGIN
  TMP(0) = Zelk_获取下个续延异常编号();
  Zelk_设置续延异常处理器(TMP(0), zk::frame_value(F));
  ZK_CALL(ARG(0), ZK_CLOSURE(续延, Zelk_获取当前异常处理器(), TMP(0)));
  zk::end_escape(TMP(0).payload);
  ZK_RETURN(RESULT);
  ZK_END
}

}  // namespace 续延
