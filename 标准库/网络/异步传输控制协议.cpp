// TCP operations as tasks of the scheduler: each one starts an awaitable task whose step makes
// the non-blocking call and, when it would block, waits for the connection's readiness and makes
// the same call again. The results are 操作结果 values; 暂需等待 never comes out, it becomes a wait.
#include "标准库/网络/异步传输控制协议.hpp"

#include "runtime/reference.hpp"
#include "标准库/控制/异步.hpp"
#include "标准库/网络/传输控制协议.hpp"

namespace 异步传输控制协议 {

ZK_MODULE("标准库/网络/异步传输控制协议");

namespace tcp = 传输控制协议;

namespace {

constexpr Value kReadable = zk::integer(tcp::kReadable);
constexpr Value kWritable = zk::integer(tcp::kWritable);
constexpr Value kNotStarted = zk::ctor_const(1);
constexpr uint64_t kConnectingTag = zk::ctor_tag(2, 1);

inline bool is_result(Value r) {
  return tcp::is_success(r) || tcp::is_wait(r) || tcp::is_closed(r) || tcp::is_failed(r);
}

// The step for an operation result: a final result as it stands, a would-block as a wait for c.
// Allocates at most two slots.
inline Value to_step(Value c, Value interest, Value r) {
  if (tcp::is_wait(r)) return 异步::step_wait(c, interest);
  return 异步::step_done(r);
}

}  // namespace

ZK_FN(操作结果转异步步骤, 3, 0) {
  ZK_BEGIN
  if (!is_result(ARG(2))) ZK_MATCH_FAIL(ARG(2), "操作结果转异步步骤 操作结果");
  ZK_RETURN(to_step(ARG(0), ARG(1), ARG(2)));
  ZK_END
}

ZK_CONST(异步连接状态, zk::ctor_const(1));
ZK_CONST(尚未开始连接, kNotStarted);

ZK_CONSTRUCTOR(正在建立连接, 2, 1);

// The connect step: CAPT(1) the host, CAPT(2) the port, CAPT(3) the progress reference. A
// connect that fails after it was under way closes its socket: no one else holds the descriptor.
// TMP(0): the failed result while the socket closes.
ZK_CLOSURE_FN(连接步, 3, 1) {
  ZK_BEGIN
  {
    Value state = Zelk_读取引用(CAPT(3));
    if (state.tag != kNotStarted.tag && state.tag != kConnectingTag)
      ZK_MATCH_FAIL(state, "异步开始连接 异步连接状态");
  }
  if (Zelk_读取引用(CAPT(3)).tag == kNotStarted.tag) {
    ZK_CALL(tcp::开始连接, CAPT(1), CAPT(2));
    if (tcp::is_wait(RESULT)) {
      Zelk_写入引用(zk::ctor(2, {tcp::field(RESULT)}), CAPT(3));
      ZK_RETURN(异步::step_wait(tcp::field(RESULT), kWritable));
    }
    if (!is_result(RESULT)) ZK_MATCH_FAIL(RESULT, "异步开始连接 操作结果");
    ZK_RETURN(异步::step_done(RESULT));
  }
  ZK_CALL(tcp::完成连接, zk::ptr(Zelk_读取引用(CAPT(3)))[0]);
  if (tcp::is_failed(RESULT)) {
    TMP(0) = RESULT;
    ZK_CALL(tcp::关闭, zk::ptr(Zelk_读取引用(CAPT(3)))[0]);
    ZK_RETURN(异步::step_done(TMP(0)));
  }
  if (!is_result(RESULT)) ZK_MATCH_FAIL(RESULT, "异步开始连接 操作结果");
  ZK_RETURN(to_step(zk::ptr(Zelk_读取引用(CAPT(3)))[0], kWritable, RESULT));
  ZK_END
}

ZK_FN_TAIL(异步开始连接, 2, 异步::派生可等待, ZK_CLOSURE(连接步, ARG(0), ARG(1), Zelk_新建引用(kNotStarted)));

// The one-call steps: CAPT(1) the connection, then the operation's other arguments.
ZK_CLOSURE_FN(接受步, 1, 0) {
  ZK_BEGIN
  ZK_CALL(tcp::接受, CAPT(1));
  ZK_RETURN(to_step(CAPT(1), kReadable, RESULT));
  ZK_END
}

ZK_CLOSURE_FN(读取步, 2, 0) {
  ZK_BEGIN
  ZK_CALL(tcp::读取, CAPT(1), CAPT(2));
  ZK_RETURN(to_step(CAPT(1), kReadable, RESULT));
  ZK_END
}

ZK_CLOSURE_FN(读取字节串步, 2, 0) {
  ZK_BEGIN
  ZK_CALL(tcp::读取字节串, CAPT(1), CAPT(2));
  ZK_RETURN(to_step(CAPT(1), kReadable, RESULT));
  ZK_END
}

ZK_CLOSURE_FN(写入步, 3, 0) {
  ZK_BEGIN
  ZK_CALL(tcp::从字节序数写入, CAPT(1), CAPT(2), CAPT(3));
  ZK_RETURN(to_step(CAPT(1), kWritable, RESULT));
  ZK_END
}

ZK_CLOSURE_FN(写入字节串步, 3, 0) {
  ZK_BEGIN
  ZK_CALL(tcp::从字节序数写入字节串, CAPT(1), CAPT(2), CAPT(3));
  ZK_RETURN(to_step(CAPT(1), kWritable, RESULT));
  ZK_END
}

ZK_FN_TAIL(异步接受, 1, 异步::派生可等待, ZK_CLOSURE(接受步, ARG(0)));
ZK_FN_TAIL(异步读取, 2, 异步::派生可等待, ZK_CLOSURE(读取步, ARG(0), ARG(1)));
ZK_FN_TAIL(异步读取字节串, 2, 异步::派生可等待, ZK_CLOSURE(读取字节串步, ARG(0), ARG(1)));
ZK_FN_TAIL(异步从字节序数写入, 3, 异步::派生可等待, ZK_CLOSURE(写入步, ARG(0), ARG(1), ARG(2)));
ZK_FN_TAIL(异步写入, 2, 异步::派生可等待, ZK_CLOSURE(写入步, ARG(0), ARG(1), zk::integer(0)));
ZK_FN_TAIL(异步从字节序数写入字节串, 3, 异步::派生可等待, ZK_CLOSURE(写入字节串步, ARG(0), ARG(1), ARG(2)));
ZK_FN_TAIL(异步写入字节串, 2, 异步::派生可等待, ZK_CLOSURE(写入字节串步, ARG(0), ARG(1), zk::integer(0)));

}  // namespace 异步传输控制协议
