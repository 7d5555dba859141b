// The HTTP client over real loopback connections: against the standard server of Python for GET
// and POST, and against scripted servers (tests/net/http_server.py) that record the exact request
// bytes and answer with large, split, slow, missing or broken responses. Failing requests leave
// no descriptor behind.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "net/peer.hpp"
#include "runtime/host.hpp"
#include "runtime/heap.hpp"
#include "runtime/kit.hpp"
#include "runtime/string.hpp"
#include "support/limits.hpp"
#include "support/proc.hpp"
#include "标准库/网络/传输控制协议.hpp"
#include "标准库/网络/超文本传输协议.hpp"

namespace H = 超文本传输协议;
using zk::host::call;
using zk::host::text;
using zktest::open_fds;
using zktest::Peer;

namespace {

struct Response {
  bool accident = false;
  std::string message;  // of the accident
  int64_t code = 0;
  std::string reason, body;
  std::vector<std::pair<std::string, std::string>> headers;
};

Response response(Value f, std::initializer_list<Value> args) {
  zk::host::Scope scope;
  zk::host::Outcome o = call(f, args);
  Response r;
  r.accident = o.accident;
  Value v = *o.value;
  if (o.accident) {
    r.message = text(v);
    return r;
  }
  if (!zk::is_tuple(v, 4)) {
    r.message = "not a response: " + text(v);
    return r;
  }
  Value* t = zk::ptr(v);
  r.code = zk::as_int(t[0]);
  r.reason = text(t[1]);
  r.body = text(t[3]);
  for (Value l = t[2]; zk::kind(l) == zk::K构造器 && zk::ctor_index(l) == 2; l = zk::ptr(l)[1]) {
    Value h = zk::ptr(l)[0];
    r.headers.emplace_back(text(zk::ptr(h)[0]), text(zk::ptr(h)[1]));
  }
  return r;
}

Value S(const std::string& s) { return zk::static_string(s.c_str(), s.size()); }
Value I(int64_t n) { return zk::integer(n); }
const Value kNoHeaders = zk::ctor_const(1);

std::string url(int port, const std::string& target = "") {
  return "http://127.0.0.1:" + std::to_string(port) + target;
}

using zktest::hex;
using zktest::pattern;

// The request line the scripted server prints for what it received.
std::string recorded(const std::string& request) {
  return "request " + std::to_string(request.size()) + " " + hex(request.substr(0, 400));
}

std::string get_request(int port) {
  return "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
}

// A port on which nothing listens.
int free_port() {
  zk::host::Scope scope;
  zk::host::Outcome o = call(传输控制协议::监听, {ZK_S("127.0.0.1"), I(0), I(1)});
  int64_t l = zk::as_int(zk::ptr(*o.value)[0]);
  int64_t port = zk::as_int(zk::ptr(*call(传输控制协议::获取本地端口, {I(l)}).value)[0]);
  call(传输控制协议::关闭, {I(l)});
  return int(port);
}

// The process's resident memory in bytes.
uint64_t resident() {
  std::ifstream statm("/proc/self/statm");
  uint64_t size = 0, pages = 0;
  statm >> size >> pages;
  return pages * uint64_t(sysconf(_SC_PAGESIZE));
}

// A figure of /proc/meminfo in bytes, 0 when it cannot be read.
uint64_t meminfo(const std::string& name) {
  std::ifstream in("/proc/meminfo");
  std::string key;
  uint64_t kb;
  while (in >> key >> kb) {
    if (key == name + ":") return kb << 10;
    in.ignore(64, '\n');
  }
  return 0;
}

}  // namespace

TEST(超文本传输协议, 标准服务器的获取与提交) {
  Peer server("http_server.py", {"stdlib", "2"});
  int port = server.port();
  ASSERT_GT(port, 0);
  Response g = response(H::获取, {S(url(port, "/a/b?q=1#f"))});
  ASSERT_FALSE(g.accident) << g.message;
  EXPECT_EQ(g.code, 200);
  EXPECT_EQ(g.reason, "OK");
  // The fragment is sent as part of the target.
  EXPECT_EQ(g.body, "GET /a/b?q=1#f");
  bool length = false;
  for (auto& h : g.headers) length |= h.first == "Content-Length" && h.second == "14";
  EXPECT_TRUE(length);

  Response p = response(H::提交, {S(url(port, "/p")), ZK_S("你好")});
  ASSERT_FALSE(p.accident) << p.message;
  EXPECT_EQ(p.code, 201);
  EXPECT_EQ(p.reason, "Created");
  EXPECT_EQ(p.body, "POST 你好");
  EXPECT_EQ(server.rest(), "done\n");
}

TEST(超文本传输协议, 请求的字节与简单响应) {
  Peer server("http_server.py", {"hi", "1"});
  int port = server.port();
  Response r = response(H::获取, {S(url(port))});
  ASSERT_FALSE(r.accident) << r.message;
  EXPECT_EQ(r.code, 200);
  EXPECT_EQ(r.reason, "OK");
  EXPECT_TRUE(r.headers.empty());
  EXPECT_EQ(r.body, "hi");
  EXPECT_EQ(server.line(), recorded(get_request(port)));

  Peer post("http_server.py", {"hi", "1"});
  port = post.port();
  r = response(H::提交, {S(url(port, "/x")), ZK_S("hello")});
  ASSERT_FALSE(r.accident) << r.message;
  EXPECT_EQ(post.line(), recorded("POST /x HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                  "\r\nConnection: close\r\nContent-Length: 5\r\n\r\nhello"));

  // Headers of the caller, and a body too large for the socket's buffers in one write.
  Peer big("http_server.py", {"hi", "1"});
  port = big.port();
  std::string body = pattern(8 << 20);
  zk::host::Scope scope;
  Value* headers = zk::host::handle(zk::ctor(2, {zk::tuple({ZK_S("X-A"), ZK_S("1")}), kNoHeaders}));
  r = response(H::请求网址, {ZK_S("PUT"), S(url(port, "/u")), *headers, S(body), I(zktest::patience_ms())});
  ASSERT_FALSE(r.accident) << r.message;
  std::string want = "PUT /u HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                     "\r\nConnection: close\r\nContent-Length: 8388608\r\nX-A: 1\r\n\r\n" + body;
  EXPECT_EQ(big.line(), recorded(want));
}

TEST(超文本传输协议, 大的与零碎的响应) {
  struct Case {
    const char* mode;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int64_t timeout;
  } cases[] = {
      {"big", {{"Content-Length", "100000"}}, pattern(100000), zktest::patience_ms()},
      {"split", {{"A", "1"}}, pattern(3000), zktest::patience_ms()},
      // Ten pieces 200 ms apart under a 1 s timeout: the timeout is for each wait, not the whole
      // request (both stretched alike on a slow machine).
      {"trickle", {}, "0123456789", zktest::limit(1000)},
  };
  for (const Case& c : cases) {
    Peer server("http_server.py", {c.mode, "1"});
    int port = server.port();
    Response r = response(H::请求网址, {ZK_S("GET"), S(url(port, "/")), kNoHeaders, ZK_S(""), I(c.timeout)});
    ASSERT_FALSE(r.accident) << c.mode << ": " << r.message;
    EXPECT_EQ(r.code, 200) << c.mode;
    EXPECT_EQ(r.headers, c.headers) << c.mode;
    EXPECT_TRUE(r.body == c.body) << c.mode << ": " << r.body.size() << " bytes";
  }
}

TEST(超文本传输协议, 失败的请求) {
  int refused = free_port();
  std::string refusal = strerror(ECONNREFUSED);
  Response r = response(H::获取, {S(url(refused))});
  ASSERT_TRUE(r.accident);
  EXPECT_TRUE(r.message == "完成连接失败：" + refusal || r.message == "开始连接失败：" + refusal) << r.message;

  // The silent server is sure to run out the timeout, so it is short; the others answer, however
  // slowly, before theirs.
  struct Case {
    const char* mode;
    std::string message;
    int64_t timeout;
  } cases[] = {
      {"silent", "网络操作超时", 300},
      {"noheader", "响应中没有标头结束标记", zktest::patience_ms()},
      {"reset", std::string("读取失败：") + strerror(ECONNRESET), zktest::patience_ms()},
  };
  for (const Case& c : cases) {
    Peer server("http_server.py", {c.mode, "1"});
    int port = server.port();
    r = response(H::请求网址, {ZK_S("GET"), S(url(port)), kNoHeaders, ZK_S(""), I(c.timeout)});
    ASSERT_TRUE(r.accident) << c.mode;
    EXPECT_EQ(r.message, c.message) << c.mode;
    // The request was sent in full before the failure.
    EXPECT_EQ(server.line(), recorded(get_request(port))) << c.mode;
    EXPECT_EQ(server.rest(), "done\n") << c.mode;
  }
}

TEST(超文本传输协议, 失败的请求不留描述符) {
  int refused = free_port();
  std::set<int> before = open_fds();
  for (int i = 0; i < 1000; i++) {
    Response r = response(H::获取, {S(url(refused))});
    ASSERT_TRUE(r.accident);
  }
  EXPECT_EQ(open_fds(), before);
  struct Case {
    const char* mode;
    const char* count;
  } cases[] = {{"reset", "100"}, {"noheader", "100"}, {"silent", "3"}};
  for (const Case& c : cases) {
    Peer server("http_server.py", {c.mode, c.count});
    int port = server.port();
    std::set<int> with_server = open_fds();
    for (int i = 0; i < atoi(c.count); i++) {
      Response r = response(H::请求网址, {ZK_S("GET"), S(url(port)), kNoHeaders, ZK_S(""), I(100)});
      ASSERT_TRUE(r.accident) << c.mode;
    }
    EXPECT_EQ(open_fds(), with_server) << c.mode;
  }
}

TEST(超文本传输协议, 连接读写的各步) {
  Peer server("http_server.py", {"split", "1"});
  int port = server.port();
  zk::host::Scope scope;
  zk::host::Outcome o = call(H::建立连接, {ZK_S("127.0.0.1"), I(port), I(zktest::patience_ms())});
  ASSERT_FALSE(o.accident) << text(*o.value);
  Value c = *o.value;
  std::string req = get_request(port);
  o = call(H::写完整, {c, S(req), I(zktest::patience_ms())});
  ASSERT_FALSE(o.accident) << text(*o.value);
  EXPECT_EQ(zk::kind(*o.value), zk::K空值);
  o = call(H::读取完整, {c, I(zktest::patience_ms())});
  ASSERT_FALSE(o.accident) << text(*o.value);
  EXPECT_TRUE(text(*o.value) == "HTTP/1.1 200 OK\r\nA: 1\r\n\r\n" + pattern(3000));
  call(传输控制协议::关闭, {c});
  EXPECT_EQ(server.line(), recorded(req));

  // A refused connection made by 建立连接 is closed before the accident.
  int refused = free_port();
  std::set<int> before = open_fds();
  o = call(H::建立连接, {ZK_S("127.0.0.1"), I(refused), I(zktest::patience_ms())});
  ASSERT_TRUE(o.accident);
  EXPECT_EQ(open_fds(), before);
  // An unresolvable name is refused before any query is sent (a label over 63 bytes).
  o = call(H::建立连接, {S(std::string(64, 'a') + ".invalid"), I(80), I(zktest::patience_ms())});
  ASSERT_TRUE(o.accident);
  EXPECT_EQ(text(*o.value).rfind("开始连接失败：", 0), 0u) << text(*o.value);
}

// What a response took outside the heap goes back when the request ends: only a block of a few
// MB is kept for the next one. The body itself stays, in the heap.
TEST(超文本传输协议, 大响应之后只留少量暂存内存) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer keeps freed memory in quarantine";
#endif
  if (zk::kStress) GTEST_SKIP() << "every collection copies the body to fresh memory in this build";
  Peer server("http_server.py", {"bulk", "1"});
  int port = server.port();
  uint64_t before = resident();
  {
    Response r = response(H::获取, {S(url(port))});
    ASSERT_FALSE(r.accident) << r.message;
    EXPECT_EQ(r.body.size(), 33554432u);
    EXPECT_TRUE(r.body.compare(0, 251, pattern(251)) == 0);
  }
  EXPECT_LT(resident(), before + (uint64_t(32 + 16) << 20));
}

// A response that never ends stops with an accident once it cannot become one string, having
// held no more than the longest string, and gives that memory back.
TEST(超文本传输协议, 无尽的响应在字符串上限处中止) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "reading 4 GiB under the sanitizer takes minutes";
#endif
  if (zk::kStress) GTEST_SKIP() << "every chunk read collects in this build: 4 GiB takes minutes";
  if (meminfo("MemAvailable") < (uint64_t(7) << 30)) GTEST_SKIP() << "less than 7 GiB of memory available";
  Peer server("http_server.py", {"flood", "1"});
  int port = server.port();
  rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  uint64_t peak_before = uint64_t(ru.ru_maxrss) << 10, before = resident();
  Response r = response(H::获取, {S(url(port))});
  ASSERT_TRUE(r.accident);
  EXPECT_EQ(r.message, "读取失败：响应过大，无法放入一个字符串");
  getrusage(RUSAGE_SELF, &ru);
  uint64_t peak = uint64_t(ru.ru_maxrss) << 10;
  EXPECT_LT(peak, std::max(peak_before, before + zk::kMaxStringBytes + (uint64_t(64) << 20)));
  EXPECT_GT(peak, before + (uint64_t(4) << 30) - (uint64_t(64) << 20)) << "the response was cut short";
  EXPECT_LT(resident(), before + (uint64_t(16) << 20));
  EXPECT_EQ(server.line(), recorded(get_request(port)));
  EXPECT_EQ(server.rest(), "done\n");
}

// The body a response's head announces: a shorter one is a failure, not a shorter body (which a
// following 写文件 would put over a good file), and one too long for a string is refused as soon
// as the head is in, not after reading gigabytes. Answers that have no body are not held to it.
TEST(超文本传输协议, 标头声明的长度约束响应体) {
  struct {
    const char *mode, *method, *error;  // error null: it succeeds with an empty body
  } cases[] = {
      {"short", "GET", "读取失败：响应体不完整，标头声明 1000000 字节，只收到 500000 字节"},
      {"headonly", "GET", "读取失败：响应体不完整，标头声明 1000 字节，只收到 0 字节"},
      {"huge", "GET", "读取失败：响应过大，无法放入一个字符串"},
      {"headonly", "HEAD", nullptr},
      {"unchanged", "GET", nullptr},
  };
  for (auto& c : cases) {
    Peer server("http_server.py", {c.mode, "1"});
    int port = server.port();
    std::set<int> with_server = open_fds();
    Response r = response(H::请求网址, {S(c.method), S(url(port)), kNoHeaders, ZK_S(""), I(zktest::patience_ms())});
    EXPECT_EQ(open_fds(), with_server) << c.mode;
    ASSERT_EQ(r.accident, c.error != nullptr) << c.mode << " " << c.method << ": " << r.message;
    if (c.error) {
      EXPECT_EQ(r.message, c.error) << c.mode;
    } else {
      EXPECT_EQ(r.body, "") << c.mode;
    }
    server.line();
    if (std::string(c.mode) == "huge") {
      // What the peer could send before the client went: its head and what the buffers took.
      std::string sent = server.line();
      ASSERT_EQ(sent.rfind("sent ", 0), 0u) << sent;
      EXPECT_LT(std::stoull(sent.substr(5)), uint64_t(256) << 20);
    }
    EXPECT_EQ(server.rest(), "done\n") << c.mode;
  }
}

#if !defined(__SANITIZE_ADDRESS__)
// Under a limit on address space the bytes are gathered in memory from the allocator instead.
TEST(超文本传输协议, 地址空间受限时照样读完) {
  Peer server("http_server.py", {"big", "1"});
  int port = server.port();
  zktest::Run r = zktest::run({"/bin/sh", "-c", "ulimit -v 2000000; exec \"$0\" \"$@\"", zktest::zkeval(), "--",
                               "(超文本传输协议.获取 \"" + url(port) + "\")"},
                              {{"ZK_GC_INITIAL_HEAP_SIZE_MB", "64"}});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string head = "(tuple 200 \"OK\" [(tuple \"Content-Length\" \"100000\")] \"\\x00\\x01\\x02";
  EXPECT_EQ(r.out.substr(0, head.size()), head);
  EXPECT_GT(r.out.size(), 100000u);
}
#endif
