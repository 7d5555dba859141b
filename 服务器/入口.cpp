// 服务器 [--config 文件] [端口] [目录]: the site preview. It serves the built site over HTTP/1.1 on
// 127.0.0.1, on port 端口 (0, or none given: a port the system chooses), prints "监听端口：N" and
// the address, and answers each request as the published site would (站点.hpp), closing each
// connection after its response. The site is 目录 with the host's defaults, or else the assets
// directory of the deployment config (网站/入口/发布配置.jsonc from a repository root, or 文件)
// under its options. The rule files are reread when they change, and what is wrong in them is
// reported on standard error.
//
// Every connection is one awaitable task of the scheduler whose step reads the request head,
// writes the response and closes, keeping its progress in its state tuple; when the socket would
// block, the step waits for it and runs again from the top. The acceptor is another such task: it
// accepts until the listening socket would block. So the scheduler's one poll moves everything,
// and no task awaits another (which would nest the scheduler inside it).
//
// What a client controls is bounded. Its head must arrive within ZK_PREVIEW_HEAD_TIMEOUT_MS
// (10 s) and be at most 16 KiB; a connection that makes no progress for ZK_PREVIEW_IDLE_TIMEOUT_MS
// (30 s) is cut; a request body is never read, only discarded after the response, up to 1 MiB
// and within the head time. The main loop yields with a time limit and sweeps the connections for
// overdue ones; it cuts one by shutting its socket down, which wakes its waiting step to close it,
// so no descriptor is closed while a wait for it is registered. When accepting fails for want of
// descriptors or memory, the acceptor stops and the main loop starts it again a moment later,
// instead of retrying a listening socket that stays readable.
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "服务器/站点.hpp"
#include "runtime/kit.hpp"
#include "runtime/reference.hpp"
#include "runtime/string.hpp"
#include "标准库/控制/异步.hpp"
#include "标准库/操作系统/命令行参数.hpp"
#include "标准库/操作系统/进程.hpp"
#include "标准库/数据结构/多态列.hpp"
#include "标准库/网络/传输控制协议.hpp"
#include "标准库/输入输出/笔.hpp"

namespace 服务器 {

ZK_PROGRAM("服务器/入口");

namespace tcp = 传输控制协议;
using 多态列::cell;
using 多态列::head;
using 多态列::is_cell;
using 多态列::is_nil;
using 多态列::kNil;
using 多态列::tail;

namespace {

site::Site 站;
int64_t 请求头时限 = 10000, 空闲时限 = 30000;
constexpr int64_t kReadSize = 4096;
constexpr int64_t kDrainSize = 65536;
constexpr int64_t kMaxDrain = 1 << 20;
// How long accepting pauses when descriptors or memory run out.
constexpr int64_t kAcceptPause = 100;

int64_t now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A connection's state tuple, written in place by its step and by the sweep.
enum 字段 : unsigned {
  描述符,  // the socket
  阶段,    // one of 阶段值
  数据,    // the request so far while reading, the response while writing
  偏移,    // bytes of the response written; bytes discarded while draining
  期限,    // when the head (or the draining) must be done, ms; 0 for none
  进展,    // the last progress, ms
  排空,    // 1 when the client may still be sending, so its bytes are drained before the close
  切断,    // 1 once the sweep has shut the socket down
  正文,    // the body sent after 数据 (a cached file), or null
  字段数
};
enum 阶段值 : int64_t { 读取中, 写入中, 排空中, 完毕 };

inline Value* 态(Value s) { return zk::ptr(s); }
inline int64_t 取(Value s, 字段 f) { return zk::as_int(态(s)[f]); }
inline void 置(Value s, 字段 f, int64_t v) { 态(s)[f] = zk::integer(v); }

Value 新连接(Value fd) {
  int64_t now = now_ms();
  return zk::tuple({fd, zk::integer(读取中), ZK_S(""), zk::integer(0), zk::integer(now + 请求头时限), zk::integer(now),
                    zk::integer(0), zk::integer(0), zk::null()});
}

// What the response still to write starts with: the head (数据) up to its length, then the body.
inline Value 写出串(Value s) {
  uint64_t at = uint64_t(取(s, 偏移)), head = zk::str_len(态(s)[数据]);
  return at < head || zk::kind(态(s)[正文]) == zk::K空值 ? 态(s)[数据] : 态(s)[正文];
}
inline Value 写出偏移(Value s) {
  uint64_t at = uint64_t(取(s, 偏移)), head = zk::str_len(态(s)[数据]);
  return zk::integer(int64_t(at < head || zk::kind(态(s)[正文]) == zk::K空值 ? at : at - head));
}
inline uint64_t 响应长度(Value s) {
  return zk::str_len(态(s)[数据]) + (zk::kind(态(s)[正文]) == zk::K空值 ? 0 : zk::str_len(态(s)[正文]));
}

// The files sent as bodies, kept as heap strings in one array (the cache's array, which a
// reference held by the main loop keeps) and found by path here. An entry serves while the file
// keeps its inode, size and modification time, so the preview shows a rebuilt site at once. When
// the slots or the bytes run out, everything is dropped and the cache fills again.
constexpr uint32_t kCacheSlots = 1024;
constexpr uint64_t kMaxCachedFile = 4u << 20, kMaxCacheBytes = 64u << 20;
// A body up to this size is copied after the head, into the one string of the response.
constexpr uint64_t kInlineBody = 16384;
struct Cached {
  site::File file;
  uint32_t slot;
};
std::unordered_map<std::string, Cached> 缓存索引;
uint64_t 缓存字节 = 0;

// The rule files' warnings, each on a line of standard error.
void report(const site::Site& s) {
  for (const std::string& w : s.warnings) {
    std::string line = "服务器：" + w + "\n";
    if (write(2, line.data(), line.size()) < 0) break;
  }
}

bool same_file(const site::File& a, const site::File& b) {
  return a.size == b.size && a.inode == b.inode && a.device == b.device && a.modified_ns == b.modified_ns;
}

// The cached body of f, or null.
Value cached(Value array, const site::File& f) {
  auto it = 缓存索引.find(f.path);
  return it != 缓存索引.end() && same_file(it->second.file, f) ? zk::ptr(array)[it->second.slot] : zk::null();
}

void keep(Value array, const site::File& f, Value body) {
  if (f.size > kMaxCachedFile) return;
  auto it = 缓存索引.find(f.path);
  if (it != 缓存索引.end()) {
    缓存字节 -= it->second.file.size;
    缓存字节 += f.size;
    it->second.file = f;
    zk::ptr(array)[it->second.slot] = body;
    return;
  }
  if (缓存索引.size() == kCacheSlots || 缓存字节 + f.size > kMaxCacheBytes) {
    缓存索引.clear();
    缓存字节 = 0;
    for (uint32_t i = 0; i < kCacheSlots; i++) zk::ptr(array)[i] = zk::null();
  }
  uint32_t slot = uint32_t(缓存索引.size());
  缓存索引.emplace(f.path, Cached{f, slot});
  缓存字节 += f.size;
  zk::ptr(array)[slot] = body;
}

// Per-connection failures of accept, after which the next connection may well be accepted.
bool passing_failure(int64_t e) { return e == ECONNABORTED || e == EPROTO || e == EPERM || e == EINTR; }

int64_t env_ms(const char* name, int64_t fallback) {
  const char* v = getenv(name);
  if (!v || !*v) return fallback;
  char* end;
  long long n = strtoll(v, &end, 10);
  return *end || n <= 0 ? fallback : n;
}

}  // namespace

// One connection: CAPT(1) its state tuple, CAPT(2) the reference to the cache's array. Ends with
// the socket closed.
ZK_CLOSURE_FN(连接步, 2, 0) {
  // The request so far and the answer being made, between the make-rooms of one segment.
  ZK_NATIVE(uint64_t, len);
  ZK_NATIVE(site::Answer, a);
  ZK_NATIVE(std::string, 内容);
  ZK_NATIVE(bool, fresh);
  ZK_NATIVE(bool, more);
  ZK_BEGIN
  for (;;) {
    if (取(CAPT(1), 切断) || 取(CAPT(1), 阶段) == 完毕) break;
    if (取(CAPT(1), 阶段) == 读取中) {
      ZK_CALL(tcp::读取, 态(CAPT(1))[描述符], zk::integer(kReadSize));
      if (tcp::is_wait(RESULT)) ZK_RETURN(异步::step_wait(态(CAPT(1))[描述符], zk::integer(tcp::kReadable)));
      if (!tcp::is_success(RESULT)) break;
      len = zk::str_len(态(CAPT(1))[数据]) + zk::str_len(tcp::field(RESULT));
      ZK_GC_ROOM(zk::room<&Zelk_字符串拼接>(态(CAPT(1))[数据], tcp::field(RESULT)) + 4);
      {
        Value s = CAPT(1);
        态(s)[数据] = Zelk_字符串拼接(态(s)[数据], tcp::field(RESULT));
        置(s, 进展, now_ms());
        std::string_view got(zk::str_bytes(态(s)[数据]), len);
        long n = site::head_length(got);
        if (n == 0) continue;
        if (n > 0 && site::refresh(站)) report(站);
        a = n < 0 ? site::refusal(int(-n)) : site::answer(站, got.substr(0, size_t(n)));
        more = n < 0 || a.body_sent || size_t(n) < len;
        // The body: the cached one, or the file read now (and kept when it is small enough). A
        // small body goes out with the head, in one write.
        内容.clear();
        fresh = false;
        if (!a.file.path.empty()) {
          Value c = cached(Zelk_读取引用(CAPT(2)), a.file);
          if (zk::kind(c) == zk::K空值) {
            fresh = site::read_file(a.file.path, 内容);
            if (!fresh || 内容.size() != a.file.size) {
              a = site::refusal(500);
              fresh = false;
            }
          } else if (a.file.size <= kInlineBody) {
            a.bytes.append(zk::str_bytes(c), zk::str_len(c));
          }
          if (fresh && a.file.size <= kInlineBody) a.bytes += 内容;
        }
      }
      ZK_GC_ROOM(zk::string_slots(a.bytes.size()) + zk::string_slots(内容.size()) + 4);
      {
        Value s = CAPT(1);
        态(s)[正文] = zk::null();
        if (fresh) {
          Value kept = Zelk_创建堆字节串(内容.data(), 内容.size());
          keep(Zelk_读取引用(CAPT(2)), a.file, kept);
          if (a.file.size > kInlineBody) 态(s)[正文] = kept;
        } else if (!a.file.path.empty() && a.file.size > kInlineBody) {
          态(s)[正文] = cached(Zelk_读取引用(CAPT(2)), a.file);
        }
        态(s)[数据] = Zelk_创建堆字节串(a.bytes.data(), a.bytes.size());
        置(s, 阶段, 写入中);
        置(s, 偏移, 0);
        置(s, 期限, 0);
        置(s, 排空, more);
      }
    }
    if (取(CAPT(1), 阶段) == 写入中) {
      // A body of its own follows the head in a second write, which must not wait for the
      // head's acknowledgement.
      if (取(CAPT(1), 偏移) == 0 && zk::kind(态(CAPT(1))[正文]) != zk::K空值) {
        ZK_CALL(tcp::设置无延迟, 态(CAPT(1))[描述符], zk::阳);
      }
      ZK_CALL(tcp::从字节序数写入字节串, 态(CAPT(1))[描述符], 写出串(CAPT(1)), 写出偏移(CAPT(1)));
      if (tcp::is_wait(RESULT)) ZK_RETURN(异步::step_wait(态(CAPT(1))[描述符], zk::integer(tcp::kWritable)));
      if (!tcp::is_success(RESULT)) break;
      {
        Value s = CAPT(1);
        置(s, 偏移, 取(s, 偏移) + zk::as_int(tcp::field(RESULT)));
        置(s, 进展, now_ms());
        if (uint64_t(取(s, 偏移)) < 响应长度(s)) continue;
        态(s)[数据] = zk::null();
        态(s)[正文] = zk::null();
        if (!取(s, 排空)) break;
        // The client may still be sending: closing with its bytes unread would reset the
        // connection and could lose the response on the way. Ours is sent; what follows is
        // discarded until the client closes, for a bounded time and amount.
        shutdown(int(取(s, 描述符)), SHUT_WR);
        置(s, 阶段, 排空中);
        置(s, 偏移, 0);
        置(s, 期限, now_ms() + 请求头时限);
      }
    }
    if (取(CAPT(1), 阶段) == 排空中) {
      ZK_CALL(tcp::读取, 态(CAPT(1))[描述符], zk::integer(kDrainSize));
      if (tcp::is_wait(RESULT)) ZK_RETURN(异步::step_wait(态(CAPT(1))[描述符], zk::integer(tcp::kReadable)));
      if (!tcp::is_success(RESULT)) break;
      置(CAPT(1), 偏移, 取(CAPT(1), 偏移) + int64_t(zk::str_len(tcp::field(RESULT))));
      if (取(CAPT(1), 偏移) > kMaxDrain) break;
    }
  }
  置(CAPT(1), 阶段, 完毕);
  态(CAPT(1))[数据] = zk::null();
  态(CAPT(1))[正文] = zk::null();
  ZK_CALL(tcp::关闭, 态(CAPT(1))[描述符]);
  ZK_RETURN(异步::step_done(zk::null()));
  ZK_END
}

// The acceptor: CAPT(1) the listening socket, CAPT(2) the reference to the list of connection
// states, CAPT(3) the reference to the time accepting may start again (0 while it runs), CAPT(4)
// the reference to the cache's array. TMP(新): the state of the connection just accepted.
ZK_CLOSURE_FN(接受步, 4, 1) {
  ZK_TEMPS(新);
  ZK_BEGIN
  for (;;) {
    ZK_CALL(tcp::接受, CAPT(1));
    if (tcp::is_wait(RESULT)) ZK_RETURN(异步::step_wait(CAPT(1), zk::integer(tcp::kReadable)));
    if (tcp::is_success(RESULT)) {
      TMP(新) = 新连接(tcp::field(RESULT));
      Zelk_写入引用(cell(TMP(新), Zelk_读取引用(CAPT(2))), CAPT(2));
      ZK_CALL(异步::派生可等待, ZK_CLOSURE(连接步, TMP(新), CAPT(4)));
      continue;
    }
    if (tcp::is_failed(RESULT) && passing_failure(-zk::as_int(tcp::field(RESULT)))) continue;
    // Out of descriptors or memory (or the socket itself failed): the listening socket stays
    // readable, so retrying now would spin.
    Zelk_写入引用(zk::integer(now_ms() + kAcceptPause), CAPT(3));
    ZK_RETURN(异步::step_done(zk::null()));
  }
  ZK_END
}

// Drops the finished connections from the list and cuts the overdue ones. Allocates two slots
// per connection kept.
static Value sweep(Value list, int64_t now) {
  Value first = kNil;
  Value* last = nullptr;
  for (Value l = list; is_cell(l); l = tail(l)) {
    Value s = head(l);
    if (取(s, 阶段) == 完毕) continue;
    int64_t deadline = 取(s, 期限);
    if (!取(s, 切断) && ((deadline && now >= deadline) || now - 取(s, 进展) >= 空闲时限)) {
      置(s, 切断, 1);
      shutdown(int(取(s, 描述符)), SHUT_RDWR);
    }
    Value c = cell(s, kNil);
    if (last)
      last[1] = c;
    else
      first = c;
    last = zk::ptr(c);
  }
  return first;
}

// 主环 listener: never returns. TMP(登记): the reference to the connection states; TMP(暂停): the
// acceptor's restart time; TMP(下次): when to sweep next; TMP(缓存): the reference to the cache's
// array.
ZK_FN(主环, 1, 4) {
  ZK_TEMPS(登记, 暂停, 下次, 缓存);
  ZK_NATIVE(int64_t, now);
  ZK_NATIVE(uint64_t, states);
  ZK_NATIVE(bool, restart);
  ZK_NATIVE(int64_t, wait);
  ZK_BEGIN
  TMP(登记) = Zelk_新建引用(kNil);
  TMP(暂停) = Zelk_新建引用(zk::integer(0));
  TMP(下次) = zk::integer(0);
  ZK_GC_ROOM(kCacheSlots + 4);
  {
    Value* slots = zk::alloc(kCacheSlots);
    for (uint32_t i = 0; i < kCacheSlots; i++) slots[i] = zk::null();
    TMP(缓存) = Zelk_新建引用(zk::tuple_of(slots, kCacheSlots));
  }
  ZK_CALL(异步::派生可等待, ZK_CLOSURE(接受步, ARG(0), TMP(登记), TMP(暂停), TMP(缓存)));
  for (;;) {
    now = now_ms();
    if (now >= zk::as_int(TMP(下次))) {
      states = 0;
      for (Value l = Zelk_读取引用(TMP(登记)); is_cell(l); l = tail(l)) states++;
      ZK_GC_ROOM(2 * states);
      // A tenth of the shorter time limit, so that a cut comes at most that much late.
      int64_t every = std::max<int64_t>(10, std::min<int64_t>(1000, std::min(请求头时限, 空闲时限) / 10));
      Zelk_写入引用(sweep(Zelk_读取引用(TMP(登记)), now), TMP(登记));
      TMP(下次) = zk::integer(now + every);
    }
    {
      int64_t resume = zk::as_int(Zelk_读取引用(TMP(暂停)));
      restart = resume && now >= resume;
    }
    if (restart) {
      Zelk_写入引用(zk::integer(0), TMP(暂停));
      ZK_CALL(异步::派生可等待, ZK_CLOSURE(接受步, ARG(0), TMP(登记), TMP(暂停), TMP(缓存)));
    }
    now = now_ms();
    wait = zk::as_int(TMP(下次)) - now;
    {
      int64_t resume = zk::as_int(Zelk_读取引用(TMP(暂停)));
      if (resume) wait = std::min(wait, resume - now);
    }
    ZK_CALL(异步::限时让出, zk::integer(wait < 0 ? 0 : wait));
  }
  ZK_END
}

// The arguments as strings; false when one is not.
static bool strings_of(Value args, std::vector<std::string>& out) {
  for (Value l = args; !is_nil(l); l = tail(l)) {
    if (!is_cell(l) || !zk::is_string(head(l))) return false;
    out.emplace_back(zk::str_bytes(head(l)), zk::str_len(head(l)));
  }
  return true;
}

// TMP(监听): the listening connection; TMP(参数): the port it listens on.
// A message made here is as long as the config's or the directory's name, so room is made for it;
// the port lines are short.
ZK_VALUE(顶层, 2) {
  ZK_TEMPS(监听, 参数);
  ZK_NATIVE(std::string, line);
  ZK_NATIVE(site::Invocation, 调用);
  ZK_BEGIN
  ZK_CALL(命令行参数::获取参数, zk::null());
  {
    std::vector<std::string> args;
    std::string error;
    if (!strings_of(RESULT, args)) error = "参数应是字符串";
    if (!error.empty() || !site::parse_arguments(args, 调用, error))
      line = "服务器：" + error + "\n用法：服务器 [--config 文件] [端口] [目录]";
    else if (!site::open_site(调用, 站, error))
      line = "无法提供站点：" + error;
    else
      report(站);
  }
  if (!line.empty()) {
    ZK_GC_ROOM(zk::string_slots(line.size()));
    ZK_CALL(笔::标准错误打印行, Zelk_创建堆字节串(line.data(), line.size()));
    ZK_TAIL(进程::退出, zk::integer(1));
  }
  请求头时限 = env_ms("ZK_PREVIEW_HEAD_TIMEOUT_MS", 请求头时限);
  空闲时限 = env_ms("ZK_PREVIEW_IDLE_TIMEOUT_MS", 空闲时限);
  ZK_CALL(tcp::监听, ZK_S("127.0.0.1"), zk::integer(调用.port), zk::integer(4096));
  if (!tcp::is_success(RESULT)) {
    ZK_CALL(tcp::错误消息, tcp::is_failed(RESULT) ? tcp::field(RESULT) : zk::integer(-1));
    ZK_CALL(笔::标准错误打印行, Zelk_字符串拼接(ZK_S("无法监听："), RESULT));
    ZK_TAIL(进程::退出, zk::integer(1));
  }
  TMP(监听) = tcp::field(RESULT);
  ZK_CALL(tcp::获取本地端口, TMP(监听));
  TMP(参数) = tcp::field(RESULT);
  line = "监听端口：" + std::to_string(zk::as_int(TMP(参数)));
  ZK_CALL(笔::打印行, Zelk_创建堆字节串(line.data(), line.size()));
  line = "预览地址：http://127.0.0.1:" + std::to_string(zk::as_int(TMP(参数))) + "/";
  ZK_CALL(笔::打印行, Zelk_创建堆字节串(line.data(), line.size()));
  ZK_TAIL(主环, TMP(监听));
  ZK_END
}

}  // namespace 服务器
