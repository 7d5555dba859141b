// Non-blocking TCP over real loopback sockets, with the far end in a process of its own
// (tests/net/tcp_peer.py): listening and accepting, connecting in two steps, reading, writing,
// readiness waits, the argument checks, and what must never happen: a signal on writing to a
// closed peer, a descriptor left open or inherited, memory taken for a read's maximum.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>

#include "net/peer.hpp"
#include "runtime/host.hpp"
#include "runtime/kit.hpp"
#include "runtime/socket.hpp"
#include "support/limits.hpp"
#include "support/proc.hpp"
#include "标准库/操作系统/子进程.hpp"
#include "标准库/网络/传输控制协议.hpp"

namespace T = 传输控制协议;
using zk::host::call;
using zk::host::text;
using zktest::open_fds;
using zktest::Peer;

namespace {

enum { kOk = 1, kWait = 2, kClosed = 3, kFailed = 4 };

// What came back, read out at once: nothing here holds a heap value across another call.
struct R {
  unsigned ctor = 0;     // the 操作结果 constructor, 0 for anything else
  unsigned kind = 0;     // the kind of its field
  int64_t n = 0;         // the field as an integer
  std::string s;         // the field as a string
  bool accident = false;
};

R op(Value f, std::initializer_list<Value> args) {
  zk::host::Scope scope;
  zk::host::Outcome o = call(f, args);
  R r;
  r.accident = o.accident;
  Value v = *o.value;
  if (zk::kind(v) == zk::K构造器) {
    r.ctor = zk::ctor_index(v);
    if (zk::fields(v) == 1) {
      Value x = zk::ptr(v)[0];
      r.kind = zk::kind(x);
      r.n = zk::as_int(x);
      if (zk::is_string(x)) r.s = text(x);
    }
  }
  return r;
}

Value I(int64_t n) { return zk::integer(n); }
Value S(const std::string& s) { return zk::static_string(s.c_str(), s.size()); }

using zktest::hex;
using zktest::pattern;

using zktest::zkeval;

// Connects to 127.0.0.1:port through both steps; the connection's descriptor.
int connect_to(int port) {
  R r = op(T::开始连接, {ZK_S("127.0.0.1"), I(port)});
  EXPECT_TRUE(r.ctor == kOk || r.ctor == kWait) << r.ctor << " " << r.n;
  int c = int(r.n);
  if (r.ctor == kWait) {
    R w = op(T::等待可写, {I(c), I(zktest::patience_ms())});
    EXPECT_EQ(w.ctor, kOk);
    EXPECT_TRUE(w.n & 2);
    R f = op(T::完成连接, {I(c)});
    EXPECT_EQ(f.ctor, kOk);
    EXPECT_EQ(f.n, c);
  }
  return c;
}

// Reads until n bytes have come or the stream ends, waiting patiently each time.
std::string read_bytes(int c, size_t n, bool* closed = nullptr) {
  std::string got;
  for (int i = 0; i < 10000 && got.size() < n; i++) {
    R r = op(T::读取, {I(c), I(int64_t(std::min<size_t>(n - got.size(), 1 << 20)))});
    if (r.ctor == kOk) {
      got += r.s;
    } else if (r.ctor == kWait) {
      EXPECT_EQ(op(T::等待可读, {I(c), I(zktest::patience_ms())}).ctor, kOk);
    } else {
      if (closed) *closed = r.ctor == kClosed;
      EXPECT_EQ(r.ctor, kClosed) << r.n;
      break;
    }
  }
  return got;
}

// Waits for the stream to end; what came before the end.
std::string read_to_end(int c) {
  bool closed = false;
  std::string s = read_bytes(c, size_t(1) << 40, &closed);
  EXPECT_TRUE(closed);
  return s;
}

void expect_nonblocking_cloexec(int fd) {
  EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK) << fd;
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << fd;
}

// A port on which nothing listens: one the system chose, closed again.
int free_port() {
  R l = op(T::监听, {ZK_S("127.0.0.1"), I(0), I(1)});
  int port = int(op(T::获取本地端口, {I(l.n)}).n);
  op(T::关闭, {I(l.n)});
  return port;
}

}  // namespace

TEST(传输控制协议, 监听接受读写与关闭) {
  R l = op(T::监听, {ZK_S(""), I(0), I(16)});
  ASSERT_EQ(l.ctor, kOk);
  expect_nonblocking_cloexec(int(l.n));
  R port = op(T::获取本地端口, {I(l.n)});
  ASSERT_EQ(port.ctor, kOk);
  ASSERT_GT(port.n, 0);
  // Nobody has connected yet.
  R a = op(T::接受, {I(l.n)});
  EXPECT_EQ(a.ctor, kWait);
  EXPECT_EQ(a.n, -1);

  Peer peer("tcp_peer.py", {"connect=" + std::to_string(port.n), "send=你好", "recv=5", "recvall"});
  R ready = op(T::等待可读, {I(l.n), I(zktest::patience_ms())});
  ASSERT_EQ(ready.ctor, kOk);
  EXPECT_TRUE(ready.n & 1);
  a = op(T::接受, {I(l.n)});
  ASSERT_EQ(a.ctor, kOk);
  int c = int(a.n);
  expect_nonblocking_cloexec(c);

  // A read of 0 bytes does not touch the socket: the static "".
  R zero = op(T::读取, {I(c), I(0)});
  EXPECT_EQ(zero.ctor, kOk);
  EXPECT_EQ(zero.kind, zk::K静态串);
  EXPECT_EQ(read_bytes(c, 6), "你好");
  // Nothing more has been sent.
  R none = op(T::读取, {I(c), I(10)});
  EXPECT_EQ(none.ctor, kWait);
  EXPECT_EQ(none.s, "");

  R w = op(T::写入, {I(c), ZK_S("world")});
  EXPECT_EQ(w.ctor, kOk);
  EXPECT_EQ(w.n, 5);
  EXPECT_EQ(peer.line(), "recv " + hex("world"));
  // From an offset: the bytes after it only; at the end nothing is sent.
  EXPECT_EQ(op(T::从字节序数写入, {I(c), ZK_S("abtail"), I(2)}).n, 4);
  R end = op(T::从字节序数写入, {I(c), ZK_S("abc"), I(3)});
  EXPECT_EQ(end.ctor, kOk);
  EXPECT_EQ(end.n, 0);
  EXPECT_EQ(op(T::设置无延迟, {I(c), zk::阳}).ctor, kOk);
  int on = 0;
  socklen_t len = sizeof on;
  getsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, &len);
  EXPECT_EQ(on, 1);
  EXPECT_EQ(op(T::关闭写入, {I(c)}).ctor, kOk);
  // The peer sees the end of the stream after "tail", then closes its side.
  EXPECT_EQ(peer.line(), "recvall 4 " + hex("tail"));
  EXPECT_EQ(read_to_end(c), "");
  R again = op(T::读取, {I(c), I(10)});
  EXPECT_EQ(again.ctor, kClosed);

  EXPECT_EQ(op(T::关闭, {I(c)}).ctor, kOk);
  R twice = op(T::关闭, {I(c)});
  EXPECT_EQ(twice.ctor, kFailed);
  EXPECT_EQ(twice.n, -EBADF);
  EXPECT_EQ(op(T::关闭, {I(l.n)}).ctor, kOk);
  EXPECT_EQ(peer.rest(), "done\n");
}

TEST(传输控制协议, 两步连接与字节串) {
  Peer peer("tcp_peer.py", {"serve", "recv=3", "send=xyz", "sendn=300000", "close"});
  int port = peer.port();
  ASSERT_GT(port, 0);
  int c = connect_to(port);
  expect_nonblocking_cloexec(c);
  R w = op(T::写入字节串, {I(c), ZK_S("a\0c")});
  EXPECT_EQ(w.n, 3);
  EXPECT_EQ(peer.line(), "recv 610063");
  // Everything arrives in order, however the reads cut it.
  std::string want = "xyz" + pattern(300000);
  EXPECT_TRUE(read_to_end(c) == want);
  // Byte-string reads give new heap strings, also when empty.
  R closed = op(T::读取字节串, {I(c), I(10)});
  EXPECT_EQ(closed.ctor, kClosed);
  R zero = op(T::读取字节串, {I(c), I(0)});
  EXPECT_EQ(zero.ctor, kOk);
  EXPECT_EQ(zero.kind, zk::K堆串);
  op(T::关闭, {I(c)});
  EXPECT_EQ(peer.rest(), "done\n");
}

TEST(传输控制协议, 连接被拒) {
  int port = free_port();
  std::set<int> before = open_fds();
  R r = op(T::开始连接, {ZK_S("127.0.0.1"), I(port)});
  if (r.ctor == kWait) {
    // Refused once the attempt has run: the connection stays the caller's to close.
    op(T::等待可写, {I(r.n), I(zktest::patience_ms())});
    R f = op(T::完成连接, {I(r.n)});
    EXPECT_EQ(f.ctor, kFailed);
    EXPECT_EQ(f.n, -ECONNREFUSED);
    op(T::关闭, {I(r.n)});
  } else {
    EXPECT_EQ(r.ctor, kFailed);
    EXPECT_EQ(r.n, -ECONNREFUSED);
  }
  EXPECT_EQ(open_fds(), before);
}

TEST(传输控制协议, 写入已关闭的对端只得到状态) {
  // A SIGPIPE would end this process.
  struct sigaction old, dfl;
  memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &dfl, &old);
  // The peer resets the connection once it has seen a byte, so the connect has finished first.
  Peer peer("tcp_peer.py", {"serve", "recv=1", "reset"});
  int c = connect_to(peer.port());
  EXPECT_EQ(op(T::写入, {I(c), ZK_S("x")}).n, 1);
  EXPECT_EQ(peer.rest(), "recv 78\ndone\n");
  R r;
  std::string block(65536, 'x');
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(zktest::patience_ms());
  do {
    r = op(T::写入, {I(c), S(block)});
    if (r.ctor == kFailed) break;
    usleep(10000);
  } while (std::chrono::steady_clock::now() < end);
  EXPECT_EQ(r.ctor, kFailed);
  EXPECT_TRUE(r.n == -EPIPE || r.n == -ECONNRESET) << r.n;
  // Once the reset has been reported, every further write is a broken pipe.
  R again = op(T::写入, {I(c), ZK_S("x")});
  EXPECT_EQ(again.ctor, kFailed);
  EXPECT_EQ(again.n, -EPIPE);
  op(T::关闭, {I(c)});
  sigaction(SIGPIPE, &old, nullptr);
}

TEST(传输控制协议, 参数检查) {
  R l = op(T::监听, {ZK_S("127.0.0.1"), I(0), I(4)});
  ASSERT_EQ(l.ctor, kOk);
  int port = int(op(T::获取本地端口, {I(l.n)}).n);
  int c = connect_to(port);
  // The definitions by their cells: a closure read out here would be stale after a collection.
  struct Case {
    const char* what;
    const Value* f;
    std::vector<Value> args;
    int64_t status;
  } cases[] = {
      {"监听 65536", &T::监听, {ZK_S(""), I(65536), I(1)}, -EINVAL},
      {"监听 -1", &T::监听, {ZK_S(""), I(-1), I(1)}, -EINVAL},
      {"监听 积压 -1", &T::监听, {ZK_S(""), I(0), I(-1)}, -EINVAL},
      {"监听 积压 2^31", &T::监听, {ZK_S(""), I(0), I(2147483648)}, -EINVAL},
      {"监听 非字符串", &T::监听, {I(5), I(0), I(1)}, -EINVAL},
      {"监听 占用的端口", &T::监听, {ZK_S("127.0.0.1"), I(port), I(1)}, -EADDRINUSE},
      {"开始连接 空主机", &T::开始连接, {ZK_S(""), I(80)}, -EINVAL},
      {"开始连接 65536", &T::开始连接, {ZK_S("127.0.0.1"), I(65536)}, -EINVAL},
      // A NUL would end the name early and reach another host.
      {"开始连接 含 NUL", &T::开始连接, {zk::static_string("127.0.0.1\0x", 11), I(port)}, EAI_NONAME - 20000},
      {"读取 -1", &T::读取, {I(c), I(-1)}, -EINVAL},
      {"读取 2^32-1", &T::读取, {I(c), I(4294967295)}, -EINVAL},
      {"读取字节串 2^32", &T::读取字节串, {I(c), I(4294967296)}, -EINVAL},
      {"写入 -1", &T::从字节序数写入, {I(c), ZK_S("abc"), I(-1)}, -EINVAL},
      {"写入 L+1", &T::从字节序数写入, {I(c), ZK_S("abc"), I(4)}, -EINVAL},
      {"写入字节串 L+1", &T::从字节序数写入字节串, {I(c), ZK_S("abc"), I(4)}, -EINVAL},
      {"等待 关注 4", &T::等待, {I(c), I(4), I(1000)}, -EINVAL},
      {"等待 关注 0", &T::等待, {I(c), I(0), I(1000)}, -EINVAL},
      {"等待 -2", &T::等待, {I(c), I(1), I(-2)}, -EINVAL},
      {"等待 2^31", &T::等待, {I(c), I(1), I(2147483648)}, -EINVAL},
      // Descriptors that cannot be one are never truncated into another.
      {"读取 2^32+c", &T::读取, {I((int64_t(1) << 32) + c), I(10)}, -EBADF},
      {"关闭 -1", &T::关闭, {I(-1)}, -EBADF},
      {"等待 未打开的描述符", &T::等待, {I(4000), I(1), I(0)}, -EBADF},
      {"获取本地端口 未打开的描述符", &T::获取本地端口, {I(4000)}, -EBADF},
      {"完成连接 未打开的描述符", &T::完成连接, {I(4000)}, -EBADF},
      {"接受 已连接的", &T::接受, {I(c)}, -EINVAL},
  };
  for (const Case& k : cases) {
    zk::host::Scope scope;
    Value* f = zk::host::handle(*k.f);
    for (Value a : k.args) *f = *call(*f, {a}).value;
    ASSERT_EQ(zk::kind(*f), zk::K构造器) << k.what;
    EXPECT_EQ(zk::ctor_index(*f), unsigned(kFailed)) << k.what;
    EXPECT_EQ(zk::as_int(zk::ptr(*f)[0]), k.status) << k.what;
  }
  // The largest maxima that are accepted: nothing to read yet.
  R big = op(T::读取字节串, {I(c), I(4294967295)});
  EXPECT_EQ(big.ctor, kWait);
  EXPECT_EQ(big.kind, zk::K堆串);
  EXPECT_EQ(op(T::读取, {I(c), I(4294967294)}).ctor, kWait);
  // At the end of the text nothing is sent, so even a closed descriptor succeeds.
  EXPECT_EQ(op(T::从字节序数写入, {I(-1), ZK_S("abc"), I(3)}).ctor, kOk);
  op(T::关闭, {I(c)});
  op(T::关闭, {I(l.n)});
}

TEST(传输控制协议, 等待的事件与超时) {
  Peer peer("tcp_peer.py", {"serve", "recv=1", "send=!", "recv=1"});
  int c = connect_to(peer.port());
  // Writable at once, not readable yet: a wait that runs out gives 0.
  R w = op(T::等待, {I(c), T::关注可读写, I(zktest::patience_ms())});
  EXPECT_EQ(w.ctor, kOk);
  EXPECT_EQ(w.n, 2);
  R idle = op(T::等待可读, {I(c), I(30)});
  EXPECT_EQ(idle.ctor, kOk);
  EXPECT_EQ(idle.n, 0);
  op(T::写入, {I(c), ZK_S("?")});
  R r = op(T::等待可读, {I(c), I(zktest::patience_ms())});
  EXPECT_EQ(r.n, 1);
  EXPECT_EQ(read_bytes(c, 1), "!");
  // The end of the stream reads as readable: the peer ends after its last read.
  op(T::写入, {I(c), ZK_S("?")});
  EXPECT_EQ(peer.rest(), "recv 3f\nrecv 3f\ndone\n");
  R h = op(T::等待可读, {I(c), I(zktest::patience_ms())});
  EXPECT_EQ(h.ctor, kOk);
  EXPECT_TRUE(h.n & 1) << h.n;
  op(T::关闭, {I(c)});
}

TEST(传输控制协议, 事件位与结果转换) {
  struct Case {
    int64_t events, flag;
    bool set;
  } bits[] = {{3, 1, true}, {3, 2, true}, {1, 2, false}, {8, 8, true}, {7, 8, false},
              {15, 4, true}, {11, 4, false}, {0, 1, false}, {5, 0, false}};
  for (const Case& k : bits) {
    zk::host::Scope scope;
    zk::host::Outcome o = call(T::事件包含, {I(k.events), I(k.flag)});
    EXPECT_EQ(zk::truthy(*o.value), k.set) << k.events << " " << k.flag;
  }
  struct Named {
    const Value* f;
    int64_t events;
    bool set;
  } named[] = {{&T::事件可读吗, 3, true}, {&T::事件可写吗, 1, false}, {&T::事件挂断吗, 8, true},
               {&T::事件错误吗, 4, true}, {&T::事件错误吗, 3, false}, {&T::事件可写吗, 6, true}};
  for (const Named& k : named) {
    zk::host::Scope scope;
    EXPECT_EQ(zk::truthy(*call(*k.f, {I(k.events)}).value), k.set) << k.events;
  }
  struct Conv {
    int64_t status;
    unsigned ctor;
    int64_t field;
  } conv[] = {{0, kOk, 7}, {1, kWait, 7}, {2, kClosed, 0}, {-104, kFailed, -104}, {3, kFailed, 3}};
  for (const Conv& k : conv) {
    zk::host::Scope scope;
    R r = op(T::转换操作结果, {zk::tuple({zk::prim_integer(k.status), I(7)})});
    EXPECT_EQ(r.ctor, k.ctor) << k.status;
    EXPECT_EQ(r.n, k.field) << k.status;
  }
}

TEST(传输控制协议, 错误消息) {
  struct Case {
    int64_t status;
    std::string text;
  } cases[] = {
      {-ECONNREFUSED, strerror(ECONNREFUSED)},
      {ECONNREFUSED, strerror(ECONNREFUSED)},
      {EAI_NONAME - 20000, gai_strerror(EAI_NONAME)},
      {EAI_AGAIN - 20000, gai_strerror(EAI_AGAIN)},
      {-(int64_t(1) << 40), strerror(EINVAL)},
      {INT64_MIN, strerror(EINVAL)},
  };
  for (const Case& k : cases) {
    zk::host::Scope scope;
    zk::host::Outcome o = call(T::错误消息, {zk::prim_integer(k.status)});
    EXPECT_EQ(text(*o.value), k.text) << k.status;
  }
  // A name the resolver rejects: a label longer than 63 bytes fails before any query is sent.
  std::string name = std::string(64, 'a') + ".invalid";
  R r = op(T::开始连接, {S(name), I(80)});
  ASSERT_EQ(r.ctor, kFailed);
  EXPECT_GE(r.n, -20100);
  EXPECT_LE(r.n, -19900);
  zk::host::Scope scope;
  EXPECT_EQ(text(*call(T::错误消息, {I(r.n)}).value), gai_strerror(int(r.n + 20000)));
}

TEST(传输控制协议, 子进程不继承套接字) {
  R l = op(T::监听, {ZK_S("127.0.0.1"), I(0), I(4)});
  int c = connect_to(int(op(T::获取本地端口, {I(l.n)}).n));
  op(T::等待可读, {I(l.n), I(zktest::patience_ms())});
  R a = op(T::接受, {I(l.n)});
  ASSERT_EQ(a.ctor, kOk);
  // Here the three descriptors are sockets; the child of the process runner sees none.
  std::set<int> ours = {int(l.n), c, int(a.n)};
  for (int fd : ours) {
    char target[256] = {0};
    readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    EXPECT_EQ(std::string(target).rfind("socket:", 0), 0u) << fd << " " << target;
  }
  zk::host::Scope scope;
  Value args = zk::ctor(2, {ZK_S("-l"), zk::ctor(2, {ZK_S("/proc/self/fd/"), zk::ctor_const(1)})});
  zk::host::Outcome o = call(子进程::获取输出, {ZK_S("ls"), args});
  ASSERT_FALSE(o.accident);
  std::string listing = text(zk::ptr(*o.value)[1]);
  EXPECT_NE(listing.find(" 0 -> "), std::string::npos) << listing;
  EXPECT_EQ(listing.find("socket:"), std::string::npos) << listing;
  for (int fd : ours) op(T::关闭, {I(fd)});
}

TEST(传输控制协议, 失败路径不留描述符) {
  R l = op(T::监听, {ZK_S("127.0.0.1"), I(0), I(4)});
  int busy = int(op(T::获取本地端口, {I(l.n)}).n);
  int refused = free_port();
  std::string unresolvable = std::string(64, 'a') + ".invalid";
  std::set<int> before = open_fds();
  for (int i = 0; i < 200; i++) {
    EXPECT_EQ(op(T::监听, {ZK_S("127.0.0.1"), I(busy), I(1)}).n, -EADDRINUSE);
    EXPECT_EQ(op(T::监听, {S(unresolvable), I(0), I(1)}).ctor, kFailed);
    EXPECT_EQ(op(T::开始连接, {S(unresolvable), I(80)}).ctor, kFailed);
    R r = op(T::开始连接, {ZK_S("127.0.0.1"), I(refused)});
    if (r.ctor == kWait) op(T::关闭, {I(r.n)});
    EXPECT_EQ(op(T::接受, {I(l.n)}).ctor, kWait);
  }
  EXPECT_EQ(open_fds(), before);
  op(T::关闭, {I(l.n)});
}

TEST(传输控制协议, 大的读取上限不占用相应的内存) {
  // A gigabyte as the maximum, in a process whose heap may not pass 16 MB: the read takes the
  // few bytes that came, and then the rest of two megabytes in pieces.
  Peer peer("tcp_peer.py", {"serve", "send=abc", "sleep=" + std::to_string(zktest::limit(300)), "sendn=2000000",
                            "close"});
  int port = peer.port();
  std::string wait = " " + std::to_string(zktest::patience_ms()) + "))";
  std::string expr =
      "(let ((c (对子术.二对子取一 (Zelk_传输控制协议_开始连接 \"127.0.0.1\" " + std::to_string(port) +
      ")))"
      "      (w (传输控制协议.等待可写 c" + wait +
      "      (r (传输控制协议.等待可读 c" + wait +
      "      (first (可选值.获取可有内容 (传输控制协议.读取 c 1000000000))))"
      "  (tuple first (传输控制协议.关闭 c)))";
  zktest::Run r = zktest::run({zkeval(), "--", expr}, {{"ZK_GC_MAX_HEAP_SIZE_MB", "16"}});
  EXPECT_EQ(r.out, "(tuple \"abc\" (可有 null))\n") << r.err;
  EXPECT_EQ(r.status, 0) << r.err;

  // In this process: every read of the two megabytes holds at most the primitive's limit.
  Peer big("tcp_peer.py", {"serve", "sendn=3000000", "close"});
  int c = connect_to(big.port());
  std::string got;
  for (int i = 0; i < 100000; i++) {
    R x = op(T::读取字节串, {I(c), I(1000000000)});
    if (x.ctor == kOk) {
      EXPECT_LE(x.s.size(), zk::socket::kMaxRead);
      got += x.s;
    } else if (x.ctor == kWait) {
      op(T::等待可读, {I(c), I(zktest::patience_ms())});
    } else {
      EXPECT_EQ(x.ctor, kClosed);
      break;
    }
  }
  EXPECT_TRUE(got == pattern(3000000)) << got.size();
  op(T::关闭, {I(c)});
}

TEST(传输控制协议, 读取的缓冲区每次都释放) {
  // Reads of a large maximum take a buffer of a megabyte from the system allocator. A thousand
  // of them on each path that gives nothing, leaked, would add a gigabyte to the address space.
  auto address_space_kb = [] {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
      if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7));
    return 0L;
  };
  R l = op(T::监听, {ZK_S("127.0.0.1"), I(0), I(4)});
  int c = connect_to(int(op(T::获取本地端口, {I(l.n)}).n));
  long before = address_space_kb();
  for (int i = 0; i < 1000; i++) {
    EXPECT_EQ(op(T::读取, {I(c), I(1000000000)}).ctor, kWait);
    EXPECT_EQ(op(T::读取字节串, {I(l.n), I(1000000000)}).ctor, kFailed);
  }
  // Two gigabytes if the buffers leak; the sanitizer's quarantine of freed blocks stays below half
  // of one.
  EXPECT_LT(address_space_kb() - before, 512 * 1024);
  op(T::关闭, {I(c)});
  op(T::关闭, {I(l.n)});
}
