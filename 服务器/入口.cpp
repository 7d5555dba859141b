// 服务器 [--config 文件] [--host 地址] [端口] [目录]: the site preview. It serves the built site over
// HTTP/1.1 on 地址 (127.0.0.1 unless given), on port 端口 (0, or none given: a port the system
// chooses), prints "监听端口：N" and the address, and answers each request as the published site
// would (站点.hpp), keeping the connection for the next request when the client asks for it. Each
// response is one line of the access log on standard error. The site is 目录 with the host's
// defaults, or else the assets directory of the deployment config (网站/入口/发布配置.jsonc from a
// repository root, or 文件) under its options. The rule files are reread when they change, and
// what is wrong in them is reported on standard error.
//
// Every connection is one awaitable task of the scheduler whose step reads request heads and
// writes their responses, with its progress in its state tuple and the bytes it moves in its Conn;
// when the socket would block, the step waits for it and runs again from the top. The acceptor is
// another such task: it accepts until the listening socket would block. So the scheduler's one
// wait moves everything, and no task awaits another (which would nest the scheduler inside it).
// A body is a cached file's bytes or, for a large file, the file itself sent from its descriptor
// a part at a time: nothing holds a large file whole, and no step sends more than kStepBytes
// before the other connections have their turn.
//
// What a client controls is bounded. Each head must arrive within ZK_PREVIEW_HEAD_TIMEOUT_MS
// (10 s, counted for a kept connection from the end of its last response, which makes it the
// idle limit of keep-alive too) and be at most 16 KiB; a connection that makes no progress for
// ZK_PREVIEW_IDLE_TIMEOUT_MS (30 s) is cut; a request body is never read, only discarded after
// the response (which closes the connection), up to 1 MiB and within the head time. The main
// loop yields with a time limit and sweeps the connections for overdue ones; it cuts one by
// shutting its socket down, which wakes its waiting step to close it, so no descriptor is closed
// while a wait for it is registered. When accepting fails for want of descriptors or memory, the
// acceptor stops, instead of retrying a listening socket that stays readable, and starts again as
// soon as a connection gives its descriptor back (or a moment later).
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/sendfile.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <memory>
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
std::string 地址;  // where the server listens
int64_t 请求头时限 = 10000, 空闲时限 = 30000;
constexpr size_t kReadSize = 16384;
constexpr int64_t kMaxDrain = 1 << 20;
// How long accepting pauses when memory runs out; a connection that closes restarts it at once.
constexpr int64_t kAcceptPause = 100;
// What one step of a connection sends at most before the others have their turn.
constexpr uint64_t kStepBytes = 512u << 10;
// And the requests it answers at most, of those a client has sent ahead.
constexpr int kStepRequests = 16;

int64_t now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int64_t now_us() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// A connection's state tuple, written in place by its step and by the sweep; the bytes it moves
// are in its Conn.
enum 字段 : unsigned {
  描述符,  // the socket
  阶段,    // one of 阶段值
  期限,    // when the head (or the draining) must be done, ms; 0 for none
  进展,    // the last progress, ms
  切断,    // 1 once the sweep has shut the socket down
  字段数
};
enum 阶段值 : int64_t { 读取中, 写入中, 排空中, 完毕 };

inline Value* 态(Value s) { return zk::ptr(s); }
inline int64_t 取(Value s, 字段 f) { return zk::as_int(态(s)[f]); }
inline void 置(Value s, 字段 f, int64_t v) { 态(s)[f] = zk::integer(v); }

Value 新连接(Value fd) {
  int64_t now = now_ms();
  return zk::tuple({fd, zk::integer(读取中), zk::integer(now + 请求头时限), zk::integer(now), zk::integer(0)});
}

// A body up to this size is copied after the head, into one write.
constexpr uint64_t kInlineBody = 16384;
// Where a file goes to a socket without a copy (sendfile), every larger body is sent from its
// file; elsewhere a body up to 1 MiB is sent from the cache.
#ifdef __linux__
constexpr uint64_t kMaxCachedFile = kInlineBody;
#else
constexpr uint64_t kMaxCachedFile = 1u << 20;
#endif
// The files sent as bodies, up to kMaxCachedFile each, found by path and kept in the order of
// their last use. An entry serves while the file keeps its inode, size and modification time, so
// the preview shows a rebuilt site at once. The bytes counted are what an entry takes (its
// allocation, its path twice, the bookkeeping), and the least recently used entry goes first,
// one at a time, until a new one fits.
constexpr uint64_t kMaxCacheBytes = 64u << 20;
constexpr uint64_t kEntryOverhead = 160;
using Body = std::shared_ptr<const std::string>;
struct Cached {
  site::File file;
  Body body;
  std::list<std::string>::iterator use;
  uint64_t cost;
};
std::unordered_map<std::string, Cached> 缓存索引;
std::list<std::string> 使用顺序;  // most recent first
uint64_t 缓存字节 = 0;

bool same_file(const site::File& a, const site::File& b) {
  return a.size == b.size && a.inode == b.inode && a.device == b.device && a.modified_ns == b.modified_ns;
}

void forget(std::unordered_map<std::string, Cached>::iterator it) {
  缓存字节 -= it->second.cost;
  使用顺序.erase(it->second.use);
  缓存索引.erase(it);
}

// The cached body of f, or null; a hit becomes the most recent use.
Body cached(const site::File& f) {
  auto it = 缓存索引.find(f.path);
  if (it == 缓存索引.end()) return nullptr;
  if (!same_file(it->second.file, f)) {
    forget(it);
    return nullptr;
  }
  使用顺序.splice(使用顺序.begin(), 使用顺序, it->second.use);
  return it->second.body;
}

void keep(const site::File& f, Body body) {
  auto old = 缓存索引.find(f.path);
  if (old != 缓存索引.end()) forget(old);
  uint64_t cost = body->capacity() + 2 * f.path.size() + kEntryOverhead;
  if (cost > kMaxCacheBytes) return;
  while (缓存字节 + cost > kMaxCacheBytes) forget(缓存索引.find(使用顺序.back()));
  使用顺序.push_front(f.path);
  缓存索引.emplace(f.path, Cached{f, std::move(body), 使用顺序.begin(), cost});
  缓存字节 += cost;
}

// What a connection moves, by descriptor: the request bytes so far, the response being written
// (its head, then a cached body or a range of an open file), and its access-log record.
struct Conn {
  std::string in, out;
  size_t out_at = 0;
  Body mem;
  int file = -1;
  uint64_t at = 0, end = 0;
  bool keep_alive = false, drain = false;
  int64_t drained = 0;
  size_t scanned = 0;  // the bytes of in known to hold no end of the head (its first line ended)
  // The access log's record of the response being written.
  std::string method, target;
  int status = 0;
  uint64_t sent = 0, head_size = 0;  // bytes written, head included
  int64_t started = 0;
  bool logged = true;

  void release_body() {
    mem.reset();
    if (file >= 0) site::close_body(file);
    file = -1;
  }
};
std::vector<Conn> 连接表;

Conn& conn_of(int fd) {
  if (size_t(fd) >= 连接表.size()) 连接表.resize(size_t(fd) + 1);
  return 连接表[size_t(fd)];
}

// Set when a connection has given its descriptor back while accepting was stopped.
bool 描述符已释放 = false;

// The access log: one line per response on standard error, "METHOD TARGET STATUS BYTES TIMEms"
// (the body's bytes sent, the time from the head's end to the response's),
// gathered and written out at most a few milliseconds late, so that a busy server does not pay a
// write for every request.
std::string 日志;
int64_t 日志起 = 0;
constexpr int64_t kLogDelay = 20;

// Set while the log is being added to or written out: a signal's handler then leaves it alone.
volatile sig_atomic_t 日志改动中 = 0;

// Marks the log as being changed for as long as it lives.
struct LogChange {
  LogChange() {
    日志改动中 = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  ~LogChange() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    日志改动中 = 0;
  }
};

void write_all(const char* p, size_t n) {
  while (n > 0) {
    ssize_t k = write(2, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    p += k;
    n -= size_t(k);
  }
}

// With the log marked as changing.
void write_out_log() {
  write_all(日志.data(), 日志.size());
  日志.clear();
}

void flush_log() {
  LogChange changing;
  write_out_log();
}

// INT, TERM and HUP end the server as before, but what the log gathered of the last moments is
// written out first (unless the signal came while a line was being added or written).
void flush_log_and_end(int sig) {
  if (!日志改动中) write_all(日志.data(), 日志.size());
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
  raise(sig);
}

void log_response(Conn& c) {
  if (c.logged) return;
  c.logged = true;
  LogChange changing;
  if (日志.empty()) 日志起 = now_ms();
  auto text = [&](const std::string& t) {
    static const char digits[] = "0123456789ABCDEF";
    for (unsigned char ch : t) {
      if (ch <= 0x20 || ch == 0x7F) {
        日志 += '%';
        日志 += digits[ch >> 4];
        日志 += digits[ch & 15];
      } else {
        日志 += char(ch);
      }
    }
  };
  text(c.method.empty() ? "-" : c.method);
  日志 += ' ';
  text(c.target.empty() ? "-" : c.target);
  int64_t us = now_us() - c.started;
  uint64_t body = c.sent > c.head_size ? c.sent - c.head_size : 0;
  auto number = [](std::string& to, uint64_t v) {
    char b[24];
    to.append(b, std::to_chars(b, b + sizeof b, v).ptr);
  };
  日志 += ' ';
  number(日志, uint64_t(c.status));
  日志 += ' ';
  number(日志, body);
  日志 += ' ';
  number(日志, uint64_t(us / 1000));
  日志 += '.';
  for (int64_t d = 100, r = us % 1000; d; d /= 10) 日志 += char('0' + r / d % 10);
  日志 += "ms\n";
  if (日志.size() >= 16384) write_out_log();
}

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;  // the runtime sets SO_NOSIGPIPE on its sockets
#endif

// Up to n bytes of file from offset at onto the socket: the bytes sent, or -1 with errno.
#ifdef __linux__
ssize_t send_file(int sock, int file, uint64_t at, uint64_t n) {
  off_t off = off_t(at);
  return sendfile(sock, file, &off, size_t(std::min<uint64_t>(n, kStepBytes)));
}
#else
ssize_t send_file(int sock, int file, uint64_t at, uint64_t n) {
  static char buf[65536];
  ssize_t got = pread(file, buf, size_t(std::min<uint64_t>(n, sizeof buf)), off_t(at));
  if (got <= 0) return got;
  return send(sock, buf, size_t(got), kSendFlags);
}
#endif

// Writes what c has left to send: 0 when it is all sent, 1 when the socket would block or this
// step has sent its share, -1 when the connection failed (or the file shrank under it).
int write_some(int fd, Conn& c) {
  uint64_t budget = kStepBytes;
  for (;;) {
    ssize_t k;
    size_t head_left = c.out.size() - c.out_at;
    if (head_left) {
      if (c.mem && c.at < c.end) {
        iovec v[2] = {{c.out.data() + c.out_at, head_left},
                      {const_cast<char*>(c.mem->data()) + c.at, size_t(c.end - c.at)}};
        msghdr m{};
        m.msg_iov = v;
        m.msg_iovlen = 2;
        k = sendmsg(fd, &m, kSendFlags);
      } else {
        int more = 0;
#ifdef MSG_MORE
        if (c.file >= 0) more = MSG_MORE;
#endif
        k = send(fd, c.out.data() + c.out_at, head_left, kSendFlags | more);
      }
      if (k > 0) {
        size_t h = std::min(size_t(k), head_left);
        c.out_at += h;
        c.at += uint64_t(k) - h;
      }
    } else if (c.mem && c.at < c.end) {
      k = send(fd, c.mem->data() + c.at, size_t(c.end - c.at), kSendFlags);
      if (k > 0) c.at += uint64_t(k);
    } else if (c.file >= 0 && c.at < c.end) {
      k = send_file(fd, c.file, c.at, c.end - c.at);
      if (k == 0) return -1;
      if (k > 0) c.at += uint64_t(k);
    } else {
      return 0;
    }
    if (k < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK ? 1 : -1;
    }
    c.sent += uint64_t(k);
    if (uint64_t(k) >= budget) return 1;
    budget -= uint64_t(k);
  }
}

// site::head_length of c.in, looking only at what came since the last look unless that could
// change the verdict: a head trickling in a line at a time is not read again from its start at
// every line.
long head_length_after(Conn& c) {
  size_t from = c.scanned > 3 ? c.scanned - 3 : 0;
  std::string_view fresh = std::string_view(c.in).substr(from);
  bool first_line = c.in.find('\n') < c.scanned;
  if (first_line && c.in.size() < site::kMaxHead && fresh.find("\n\n") == std::string_view::npos &&
      fresh.find("\n\r\n") == std::string_view::npos) {
    c.scanned = c.in.size();
    return 0;
  }
  long n = site::head_length(c.in);
  c.scanned = n == 0 ? c.in.size() : 0;
  return n;
}

// The rule files' warnings, each on a line of standard error.
void report(const site::Site& s) {
  for (const std::string& w : s.warnings) {
    std::string line = "服务器：" + w + "\n";
    if (write(2, line.data(), line.size()) < 0) break;
  }
}

// Makes c's response to the head of n bytes (or its refusal) at the front of c.in.
void prepare(Conn& c, long n) {
  if (n > 0 && site::refresh(站)) report(站);
  site::Answer a = site::respond(站, c.in, n, int64_t(time(nullptr)));
  c.release_body();
  c.method = a.method;
  c.target = a.target;
  c.status = a.status;
  c.sent = 0;
  c.logged = false;
  c.keep_alive = a.keep_alive;
  c.drain = !a.keep_alive && (n < 0 || a.body_sent || size_t(n) < c.in.size());
  if (a.keep_alive)
    c.in.erase(0, size_t(n));
  else
    c.in.clear();
  c.out = std::move(a.bytes);
  c.out_at = 0;
  c.head_size = c.out.find("\r\n\r\n") + 4;
  if (a.file.path.empty() || a.length == 0) return;
  // The body: the cached one, or the file read now when it is small enough to keep, or else
  // the file itself, sent from its descriptor a part at a time.
  Body body = cached(a.file);
  if (!body && a.file.size <= kMaxCachedFile) {
    // Whole pages, so that the space an evicted entry leaves fits the next of its size class:
    // bodies of every length would leave the allocator holes it cannot fill, and the cache
    // would take twice what it counts.
    std::string content;
    content.reserve((size_t(a.file.size) + 4095) & ~size_t(4095));
    if (site::read_file(a.file.path, content) && content.size() == a.file.size) {
      body = std::make_shared<const std::string>(std::move(content));
      keep(a.file, body);
    }
  }
  if (body) {
    if (a.length <= kInlineBody) {
      c.out.append(*body, size_t(a.from), size_t(a.length));
    } else {
      c.mem = std::move(body);
      c.at = a.from;
      c.end = a.from + a.length;
    }
    return;
  }
  c.file = site::open_body(a.file);
  if (c.file >= 0) {
    c.at = a.from;
    c.end = a.from + a.length;
    return;
  }
  // The file changed or vanished since it was found, or cannot be opened now.
  site::Answer e = site::refusal(500);
  c.out = std::move(e.bytes);
  c.out.insert(c.out.find("\r\n") + 2, "Date: " + site::http_date(int64_t(time(nullptr))) + "\r\n");
  c.head_size = c.out.find("\r\n\r\n") + 4;
  c.status = 500;
  c.keep_alive = false;
  c.drain = true;
}

// One step of a connection: 0 when it is over (to be closed), 1 to wait until the socket is
// readable, 2 until it is writable.
int advance(Value s) {
  int fd = int(取(s, 描述符));
  Conn& c = conn_of(fd);
  static char buf[65536];
  int answered = 0;
  for (;;) {
    if (取(s, 切断)) return 0;
    int64_t phase = 取(s, 阶段);
    if (phase == 读取中) {
      long n = c.in.size() > c.scanned ? head_length_after(c) : 0;
      if (n == 0) {
        ssize_t k = recv(fd, buf, kReadSize, 0);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 1 : 0;
        if (k == 0) return 0;
        c.in.append(buf, size_t(k));
        置(s, 进展, now_ms());
        continue;
      }
      c.scanned = 0;
      c.started = now_us();
      prepare(c, n);
      置(s, 阶段, 写入中);
      置(s, 期限, 0);
      continue;
    }
    if (phase == 写入中) {
      int w = write_some(fd, c);
      if (w != 0 || c.sent) 置(s, 进展, now_ms());
      if (w == 1) return 2;
      c.release_body();
      log_response(c);
      if (w < 0) return 0;
      c.out.clear();
      if (c.keep_alive) {
        // The next request has the head time from now; an idle connection is cut when it is up.
        置(s, 阶段, 读取中);
        置(s, 期限, now_ms() + 请求头时限);
        // A client that sends requests as fast as they are answered lets the others have their
        // turn now and then (its socket is writable, so the wait ends at the next round).
        if (++answered == kStepRequests) return 2;
        continue;
      }
      if (!c.drain) return 0;
      // The client may still be sending: closing with its bytes unread would reset the
      // connection and could lose the response on the way. Ours is sent; what follows is
      // discarded until the client closes, for a bounded time and amount.
      shutdown(fd, SHUT_WR);
      置(s, 阶段, 排空中);
      c.drained = 0;
      置(s, 期限, now_ms() + 请求头时限);
      continue;
    }
    if (phase == 排空中) {
      ssize_t k = recv(fd, buf, sizeof buf, 0);
      if (k < 0 && errno == EINTR) continue;
      if (k < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 1 : 0;
      if (k == 0) return 0;
      c.drained += k;
      if (c.drained > kMaxDrain) return 0;
      continue;
    }
    return 0;
  }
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

// One connection: CAPT(1) its state tuple. Ends with the socket closed.
ZK_CLOSURE_FN(连接步, 1, 0) {
  ZK_BEGIN
  {
    int w = advance(CAPT(1));
    if (w == 1) ZK_RETURN(异步::step_wait(态(CAPT(1))[描述符], zk::integer(tcp::kReadable)));
    if (w == 2) ZK_RETURN(异步::step_wait(态(CAPT(1))[描述符], zk::integer(tcp::kWritable)));
    Conn& c = conn_of(int(取(CAPT(1), 描述符)));
    c.release_body();
    log_response(c);
    c = Conn{};
  }
  置(CAPT(1), 阶段, 完毕);
  ZK_CALL(tcp::关闭, 态(CAPT(1))[描述符]);
  描述符已释放 = true;
  ZK_RETURN(异步::step_done(zk::null()));
  ZK_END
}

// The acceptor: CAPT(1) the listening socket, CAPT(2) the reference to the list of connection
// states, CAPT(3) the reference to the time accepting may start again (0 while it runs).
// TMP(新): the state of the connection just accepted.
ZK_CLOSURE_FN(接受步, 3, 1) {
  ZK_TEMPS(新);
  ZK_BEGIN
  for (;;) {
    ZK_CALL(tcp::接受, CAPT(1));
    if (tcp::is_wait(RESULT)) ZK_RETURN(异步::step_wait(CAPT(1), zk::integer(tcp::kReadable)));
    if (tcp::is_success(RESULT)) {
      {
        int fd = int(zk::as_int(tcp::field(RESULT)));
        int one = 1;
        // Responses go out as soon as they are written, not after the last one's acknowledgement.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        conn_of(fd) = Conn{};
      }
      TMP(新) = 新连接(tcp::field(RESULT));
      Zelk_写入引用(cell(TMP(新), Zelk_读取引用(CAPT(2))), CAPT(2));
      ZK_CALL(异步::派生可等待, ZK_CLOSURE(连接步, TMP(新)));
      continue;
    }
    if (tcp::is_failed(RESULT) && passing_failure(-zk::as_int(tcp::field(RESULT)))) continue;
    // Out of descriptors or memory (or the socket itself failed): the listening socket stays
    // readable, so retrying now would spin. The next connection to close starts it again.
    描述符已释放 = false;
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
// acceptor's restart time; TMP(下次): when to sweep next.
ZK_FN(主环, 1, 3) {
  ZK_TEMPS(登记, 暂停, 下次);
  ZK_NATIVE(int64_t, now);
  ZK_NATIVE(uint64_t, states);
  ZK_NATIVE(bool, restart);
  ZK_NATIVE(int64_t, wait);
  ZK_BEGIN
  TMP(登记) = Zelk_新建引用(kNil);
  TMP(暂停) = Zelk_新建引用(zk::integer(0));
  TMP(下次) = zk::integer(0);
  ZK_CALL(异步::派生可等待, ZK_CLOSURE(接受步, ARG(0), TMP(登记), TMP(暂停)));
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
    if (!日志.empty() && now - 日志起 >= kLogDelay) flush_log();
    {
      // Accepting stopped for want of descriptors starts again as soon as one is given back.
      int64_t resume = zk::as_int(Zelk_读取引用(TMP(暂停)));
      restart = resume && (now >= resume || 描述符已释放);
    }
    if (restart) {
      Zelk_写入引用(zk::integer(0), TMP(暂停));
      ZK_CALL(异步::派生可等待, ZK_CLOSURE(接受步, ARG(0), TMP(登记), TMP(暂停)));
    }
    now = now_ms();
    wait = zk::as_int(TMP(下次)) - now;
    {
      int64_t resume = zk::as_int(Zelk_读取引用(TMP(暂停)));
      if (resume) wait = std::min(wait, resume - now);
      if (!日志.empty()) wait = std::min(wait, 日志起 + kLogDelay - now);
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
// A message made here is as long as the config's, the directory's or the host's name, so room is
// made for it.
ZK_VALUE(顶层, 2) {
  ZK_TEMPS(监听, 参数);
  ZK_NATIVE(std::string, line);
  ZK_NATIVE(site::Invocation, o);
  ZK_BEGIN
  ZK_CALL(命令行参数::获取参数, zk::null());
  {
    std::vector<std::string> args;
    std::string error;
    if (!strings_of(RESULT, args)) error = "参数应是字符串";
    if (!error.empty() || !site::parse_arguments(args, o, error))
      line = "服务器：" + error + "\n用法：服务器 [--config 文件] [--host 地址] [端口] [目录]";
    else if (!site::open_site(o, 站, error))
      line = "无法提供站点：" + error;
    else
      report(站);
  }
  if (!line.empty()) {
    ZK_GC_ROOM(zk::string_slots(line.size()));
    ZK_CALL(笔::标准错误打印行, Zelk_创建堆字节串(line.data(), line.size()));
    ZK_TAIL(进程::退出, zk::integer(1));
  }
  // A file sent from its descriptor to a client that has gone raises SIGPIPE, which no flag of
  // that call suppresses; the failed call says what happened.
  signal(SIGPIPE, SIG_IGN);
  {
    // A Ctrl-C keeps the log's last lines.
    struct sigaction sa {};
    sa.sa_handler = flush_log_and_end;
    sigemptyset(&sa.sa_mask);
    for (int o : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&sa.sa_mask, o);
    sa.sa_flags = SA_RESTART;
    for (int o : {SIGINT, SIGTERM, SIGHUP}) sigaction(o, &sa, nullptr);
  }
  请求头时限 = env_ms("ZK_PREVIEW_HEAD_TIMEOUT_MS", 请求头时限);
  空闲时限 = env_ms("ZK_PREVIEW_IDLE_TIMEOUT_MS", 空闲时限);
  地址 = o.host;
  ZK_GC_ROOM(zk::string_slots(o.host.size()));
  ZK_CALL(tcp::监听, Zelk_创建堆字节串(o.host.data(), o.host.size()), zk::integer(o.port), zk::integer(4096));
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
  {
    bool v6 = 地址.find(':') != std::string::npos;
    line = "预览地址：http://" + (v6 ? "[" + 地址 + "]" : 地址) + ":" + std::to_string(zk::as_int(TMP(参数))) + "/";
  }
  ZK_GC_ROOM(zk::string_slots(line.size()));
  ZK_CALL(笔::打印行, Zelk_创建堆字节串(line.data(), line.size()));
  ZK_TAIL(主环, TMP(监听));
  ZK_END
}

}  // namespace 服务器
