// Non-blocking TCP: each operation is its primitive, with the (status, value) pair turned into an
// 操作结果. Nothing here keeps state; every descriptor handed out belongs to the caller.
#include "标准库/网络/传输控制协议.hpp"

#include "runtime/number.hpp"
#include "runtime/socket.hpp"

namespace 传输控制协议 {

ZK_MODULE("标准库/网络/传输控制协议");

ZK_CONST(传输连接, zk::null());

// The type: applied to a type, the constructor value 1 with that one field.
ZK_CONSTRUCTOR(操作结果, 1, 1);

ZK_CONSTRUCTOR(操作成功, 1, 1);

ZK_CONSTRUCTOR(暂需等待, 2, 1);

ZK_CONST(连接已关闭, kClosed);

ZK_CONSTRUCTOR(操作失败, 4, 1);

ZK_CONST(关注可读, zk::integer(1));
ZK_CONST(关注可写, zk::integer(2));
ZK_CONST(关注可读写, zk::integer(3));
ZK_CONST(事件可读, zk::integer(1));
ZK_CONST(事件可写, zk::integer(2));
ZK_CONST(事件错误, zk::integer(4));
ZK_CONST(事件挂断, zk::integer(8));

namespace {
// ((events / flag) - (events / (flag * 2)) * 2) != 0, with the wrapping integer operations: for a
// single-bit flag, whether that bit is set.
Value contains(Value events, Value flag) {
  int64_t e = zk::as_int(events), f = zk::as_int(flag);
  int64_t d = zk::wrap_sub(zk::safe_div(e, f), zk::wrap_mul(zk::safe_div(e, zk::wrap_mul(f, 2)), 2));
  return Value{d != 0, 0};
}
}  // namespace

ZK_FN_RETURN(事件包含, 2, contains(ARG(0), ARG(1)));
ZK_FN_RETURN(事件可读吗, 1, contains(ARG(0), zk::integer(kReadable)));
ZK_FN_RETURN(事件可写吗, 1, contains(ARG(0), zk::integer(kWritable)));
ZK_FN_RETURN(事件错误吗, 1, contains(ARG(0), zk::integer(kError)));
ZK_FN_RETURN(事件挂断吗, 1, contains(ARG(0), zk::integer(kHangUp)));

ZK_FN(转换操作结果, 1, 0) {
  ZK_BEGIN
  if (!zk::has_elements(ARG(0), 2)) ZK_MATCH_FAIL(ARG(0), "数组转对子 二元数组");
  ZK_RETURN(result_of(ARG(0)));
  ZK_END
}

ZK_FN_RETURN(监听, 3, result_of(Zelk_传输控制协议_监听(ARG(0), ARG(1), ARG(2))));
ZK_FN_RETURN(开始连接, 2, result_of(Zelk_传输控制协议_开始连接(ARG(0), ARG(1))));
ZK_FN_RETURN(完成连接, 1, result_of(Zelk_传输控制协议_完成连接(ARG(0))));
ZK_FN_RETURN(接受, 1, result_of(Zelk_传输控制协议_接受(ARG(0))));

// A read's string is as long as the bytes that came, up to the primitive's own limit: room for
// that much is made first, never for the maximum itself.
ZK_FN(读取, 2, 0) {
  ZK_BEGIN
  ZK_GC_ROOM(zk::socket::read_slots(ARG(1).payload) + 1);
  ZK_RETURN(result_of(Zelk_传输控制协议_读取(ARG(0), ARG(1))));
  ZK_END
}

ZK_FN(读取字节串, 2, 0) {
  ZK_BEGIN
  ZK_GC_ROOM(zk::socket::read_slots(ARG(1).payload) + 1);
  ZK_RETURN(result_of(Zelk_传输控制协议_读取字节串(ARG(0), ARG(1))));
  ZK_END
}

ZK_FN_RETURN(从字节序数写入, 3, result_of(Zelk_传输控制协议_从字节序数写入(ARG(0), ARG(1), ARG(2))));
ZK_FN_TAIL(写入, 2, 从字节序数写入, ARG(0), ARG(1), zk::integer(0));
ZK_FN_RETURN(从字节序数写入字节串, 3, result_of(Zelk_传输控制协议_从字节序数写入字节串(ARG(0), ARG(1), ARG(2))));
ZK_FN_TAIL(写入字节串, 2, 从字节序数写入字节串, ARG(0), ARG(1), zk::integer(0));
ZK_FN_RETURN(等待, 3, result_of(Zelk_传输控制协议_等待(ARG(0), ARG(1), ARG(2))));
ZK_FN_TAIL(等待可读, 2, 等待, ARG(0), 关注可读, ARG(1));
ZK_FN_TAIL(等待可写, 2, 等待, ARG(0), 关注可写, ARG(1));
ZK_FN_RETURN(获取本地端口, 1, result_of(Zelk_传输控制协议_获取本地端口(ARG(0))));
ZK_FN_RETURN(设置无延迟, 2, result_of(Zelk_传输控制协议_设置无延迟(ARG(0), ARG(1))));
ZK_FN_RETURN(关闭写入, 1, result_of(Zelk_传输控制协议_关闭写入(ARG(0))));
ZK_FN_RETURN(关闭, 1, result_of(Zelk_传输控制协议_关闭(ARG(0))));

ZK_FN(错误消息, 1, 0) {
  ZK_BEGIN
  ZK_GC_ROOM(zk::socket::kMessageSlots);
  ZK_RETURN(Zelk_传输控制协议_错误消息(ARG(0)));
  ZK_END
}

}  // namespace 传输控制协议
