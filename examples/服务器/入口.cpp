// 服务器 [端口]: a small HTTP server on the task scheduler. It listens on 127.0.0.1 (port 0, or
// none given: a port the system chooses), prints "监听端口：N", and answers every request with
// the same short text, closing each connection after its response.
//
// Every socket operation is an asynchronous operation, a task of the scheduler; the program's
// one loop keeps the list of operations in progress, one per connection plus the accept, and
// moves each connection on as its operation finishes: accept, read until the request's header
// ends, write the response (continuing from the offset reached), close. When no operation has
// finished it yields, which polls all the waiting descriptors together. Nothing here awaits an
// unfinished task, so a slow client holds up no one else: a task awaiting another would run the
// scheduler nested inside itself, and could go on only once everything nested above it had.
#include <cstdio>

#include "runtime/kit.hpp"
#include "runtime/string.hpp"
#include "标准库/控制/异步.hpp"
#include "标准库/操作系统/命令行参数.hpp"
#include "标准库/操作系统/进程.hpp"
#include "标准库/数据结构/多态列.hpp"
#include "标准库/网络/传输控制协议.hpp"
#include "标准库/网络/异步传输控制协议.hpp"
#include "标准库/输入输出/笔.hpp"

namespace 服务器 {

namespace tcp = 传输控制协议;
namespace atcp = 异步传输控制协议;
using 多态列::cell;
using 多态列::head;
using 多态列::is_cell;
using 多态列::is_nil;
using 多态列::kNil;
using 多态列::tail;

#define 正文 "你好，异步世界！\n"
#define 响应                                                                                   \
  "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 25\r\n" \
  "Connection: close\r\n\r\n" 正文
static_assert(sizeof(正文) - 1 == 25, "Content-Length is the body's byte count");

// A request whose header has not ended within this many bytes is dropped.
constexpr uint64_t kMaxRequest = 65536;
constexpr int64_t kReadSize = 4096;

// An operation in progress: (task, connection, stage, data); the data is the request so far
// while reading, the offset reached while writing.
enum : int64_t { 接受中 = 0, 读取中 = 1, 写入中 = 2, 完毕 = 3 };
inline Value 项(Value task, Value conn, int64_t stage, Value data) {
  return zk::tuple({task, conn, zk::integer(stage), data});
}
inline Value 任务(Value e) { return zk::ptr(e)[0]; }
inline Value 连接(Value e) { return zk::ptr(e)[1]; }
inline int64_t 阶段(Value e) { return zk::as_int(zk::ptr(e)[2]); }
inline Value 数据(Value e) { return zk::ptr(e)[3]; }

// 事件环 listener: never returns. TMP(待办): the entries still to look at in this pass;
// TMP(新表): the entries for the next pass; TMP(当前): the entry at hand, or the one being made;
// TMP(进展): whether this pass found a finished operation.
ZK_FN(事件环, 1, 4) {
  ZK_TEMPS(待办, 新表, 当前, 进展);
  ZK_BEGIN
  ZK_CALL(atcp::异步接受, ARG(0));
  TMP(待办) = cell(项(RESULT, ARG(0), 接受中, zk::null()), kNil);
  TMP(新表) = kNil;
  TMP(进展) = zk::integer(0);
  for (;;) {
    if (is_nil(TMP(待办))) {
      TMP(待办) = TMP(新表);
      TMP(新表) = kNil;
      if (TMP(进展).payload == 0) {
        ZK_CALL(异步::让出, zk::null());
      }
      TMP(进展) = zk::integer(0);
      continue;
    }
    TMP(当前) = head(TMP(待办));
    TMP(待办) = tail(TMP(待办));
    ZK_CALL(异步::完成了吗, 任务(TMP(当前)));
    if (!zk::truthy(RESULT)) {
      TMP(新表) = cell(TMP(当前), TMP(新表));
      continue;
    }
    TMP(进展) = zk::integer(1);
    ZK_CALL(异步::等待, 任务(TMP(当前)));
    if (阶段(TMP(当前)) == 接受中) {
      if (tcp::is_success(RESULT)) {
        TMP(当前) = 项(zk::null(), tcp::field(RESULT), 读取中, ZK_S(""));
        ZK_CALL(atcp::异步读取, 连接(TMP(当前)), zk::integer(kReadSize));
        zk::ptr(TMP(当前))[0] = RESULT;
        TMP(新表) = cell(TMP(当前), TMP(新表));
      }
      ZK_CALL(atcp::异步接受, ARG(0));
      TMP(新表) = cell(项(RESULT, ARG(0), 接受中, zk::null()), TMP(新表));
      continue;
    }
    if (阶段(TMP(当前)) == 读取中 && tcp::is_success(RESULT)) {
      if (zk::str_len(数据(TMP(当前))) + zk::str_len(tcp::field(RESULT)) <= kMaxRequest) {
        ZK_GC_ROOM(zk::concat_slots(数据(TMP(当前)), tcp::field(RESULT)) + 4);
        Value request = Zelk_字符串拼接(数据(TMP(当前)), tcp::field(RESULT));
        bool ended = zk::truthy(Zelk_是子字符串(ZK_S("\r\n\r\n"), request));
        TMP(当前) = ended ? 项(zk::null(), 连接(TMP(当前)), 写入中, zk::integer(0))
                          : 项(zk::null(), 连接(TMP(当前)), 读取中, request);
      } else {
        TMP(当前) = 项(zk::null(), 连接(TMP(当前)), 完毕, zk::null());
      }
      if (阶段(TMP(当前)) == 写入中) {
        ZK_CALL(atcp::异步写入, 连接(TMP(当前)), ZK_S(响应));
        zk::ptr(TMP(当前))[0] = RESULT;
        TMP(新表) = cell(TMP(当前), TMP(新表));
        continue;
      }
      if (阶段(TMP(当前)) == 读取中) {
        ZK_CALL(atcp::异步读取, 连接(TMP(当前)), zk::integer(kReadSize));
        zk::ptr(TMP(当前))[0] = RESULT;
        TMP(新表) = cell(TMP(当前), TMP(新表));
        continue;
      }
    } else if (阶段(TMP(当前)) == 写入中 && tcp::is_success(RESULT)) {
      {
        int64_t reached = zk::as_int(数据(TMP(当前))) + zk::as_int(tcp::field(RESULT));
        TMP(当前) = uint64_t(reached) < sizeof(响应) - 1 ? 项(zk::null(), 连接(TMP(当前)), 写入中, zk::integer(reached))
                                                        : 项(zk::null(), 连接(TMP(当前)), 完毕, zk::null());
      }
      if (阶段(TMP(当前)) == 写入中) {
        ZK_CALL(atcp::异步从字节序数写入, 连接(TMP(当前)), ZK_S(响应), 数据(TMP(当前)));
        zk::ptr(TMP(当前))[0] = RESULT;
        TMP(新表) = cell(TMP(当前), TMP(新表));
        continue;
      }
    }
    // The response is out, the client has gone, the request was too long, or the socket failed.
    ZK_CALL(tcp::关闭, 连接(TMP(当前)));
  }
  ZK_END
}

// The port argument: decimal digits, at most 65535.
static int64_t port_of(Value args) {
  if (is_nil(args)) return 0;
  if (!is_cell(args) || !is_nil(tail(args)) || !zk::is_string(head(args))) return -1;
  const char* s = zk::str_bytes(head(args));
  size_t n = zk::str_len(head(args));
  if (n == 0 || n > 5) return -1;
  int64_t p = 0;
  for (size_t i = 0; i < n; i++) {
    if (s[i] < '0' || s[i] > '9') return -1;
    p = p * 10 + (s[i] - '0');
  }
  return p <= 65535 ? p : -1;
}

// TMP(监听): the listening connection.
ZK_VALUE(顶层, 1) {
  ZK_TEMPS(监听);
  ZK_BEGIN
  ZK_CALL(命令行参数::获取参数, zk::null());
  if (port_of(RESULT) < 0) {
    ZK_CALL(笔::标准错误打印行, ZK_S("用法：服务器 [端口]"));
    ZK_TAIL(进程::退出, zk::integer(1));
  }
  ZK_CALL(tcp::监听, ZK_S("127.0.0.1"), zk::integer(port_of(RESULT)), zk::integer(128));
  if (!tcp::is_success(RESULT)) {
    ZK_CALL(tcp::错误消息, tcp::is_failed(RESULT) ? tcp::field(RESULT) : zk::integer(-1));
    ZK_GC_ROOM(zk::concat_slots(ZK_S("无法监听："), RESULT));
    ZK_CALL(笔::标准错误打印行, Zelk_字符串拼接(ZK_S("无法监听："), RESULT));
    ZK_TAIL(进程::退出, zk::integer(1));
  }
  TMP(监听) = tcp::field(RESULT);
  ZK_CALL(tcp::获取本地端口, TMP(监听));
  {
    char line[64];
    snprintf(line, sizeof line, "监听端口：%lld", (long long)zk::as_int(tcp::field(RESULT)));
    RESULT = Zelk_创建堆字节串(line, strlen(line));
  }
  ZK_CALL(笔::打印行, RESULT);
  ZK_TAIL(事件环, TMP(监听));
  ZK_END
}

ZK_PROGRAM(服务器, "examples/服务器/入口", ZK_DEF(事件环), ZK_DEF_VALUE(顶层));

}  // namespace 服务器
