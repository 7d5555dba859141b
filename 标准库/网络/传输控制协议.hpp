#pragma once
#include "runtime/kit.hpp"

namespace 传输控制协议 {
extern Value 传输连接, 操作结果, 操作成功, 暂需等待, 连接已关闭, 操作失败, 关注可读, 关注可写, 关注可读写, 事件可读,
    事件可写, 事件错误, 事件挂断, 事件包含, 事件可读吗, 事件可写吗, 事件错误吗, 事件挂断吗, 转换操作结果, 监听,
    开始连接, 完成连接, 接受, 读取, 读取字节串, 从字节序数写入, 写入, 从字节序数写入字节串, 写入字节串, 等待, 等待可读,
    等待可写, 获取本地端口, 设置无延迟, 关闭写入, 关闭, 错误消息;

// The operation result's four constructors, for native code.
constexpr uint64_t kSuccessTag = zk::ctor_tag(1, 1);
constexpr uint64_t kWaitTag = zk::ctor_tag(2, 1);
constexpr Value kClosed = zk::ctor_const(3);
constexpr uint64_t kFailedTag = zk::ctor_tag(4, 1);
inline bool is_success(Value r) { return r.tag == kSuccessTag; }
inline bool is_wait(Value r) { return r.tag == kWaitTag; }
inline bool is_closed(Value r) { return r.tag == kClosed.tag; }
inline bool is_failed(Value r) { return r.tag == kFailedTag; }
// The field of 操作成功, 暂需等待 or 操作失败.
inline Value field(Value r) { return zk::ptr(r)[0]; }

// The 操作结果 of a primitive's (status, value): 0 success, 1 would block, 2 closed, else failed.
// Allocates at most one slot.
inline Value result_of(Value pair) {
  Value status = zk::ptr(pair)[0], v = zk::ptr(pair)[1];
  if (status.payload == 2) return kClosed;
  Value* p = zk::alloc(1);
  p[0] = status.payload == 0 || status.payload == 1 ? v : status;
  uint64_t tag = status.payload == 0 ? kSuccessTag : status.payload == 1 ? kWaitTag : kFailedTag;
  return Value{uint64_t(p), tag};
}

// Readiness interests and event bits.
enum : int64_t { kReadable = 1, kWritable = 2, kError = 4, kHangUp = 8 };
}  // namespace 传输控制协议
