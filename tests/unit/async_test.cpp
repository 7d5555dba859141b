// The task scheduler's descriptor waits, over pipes, and asynchronous TCP over loopback sockets:
// with both ends as tasks of this process, and with a peer in a Python process of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "runtime/host.hpp"
#include "runtime/kit.hpp"
#include "runtime/reference.hpp"
#include "support/limits.hpp"
#include "标准库/控制/异步.hpp"
#include "标准库/数据结构/多态列.hpp"
#include "标准库/网络/传输控制协议.hpp"
#include "标准库/网络/异步传输控制协议.hpp"

namespace tcp = 传输控制协议;
namespace atcp = 异步传输控制协议;

namespace 异步测试 {

void log(Value ref, int64_t x) { Zelk_写入引用(多态列::cell(zk::integer(x), Zelk_读取引用(ref)), ref); }

// 管道步 (CAPT(1) descriptor, CAPT(2) log reference, CAPT(3) label): reads one byte. Logs
// -label for an attempt that must wait, label for one that read a byte, 100 + label for one whose
// read failed; the task's result is the label, or -errno when the read failed.
ZK_CLOSURE_FN(管道步, 3, 0) {
  ZK_BEGIN
  {
    char b;
    ssize_t n = read(int(CAPT(1).payload), &b, 1);
    int e = errno;
    int64_t label = zk::as_int(CAPT(3));
    if (n < 0 && e == EAGAIN) {
      log(CAPT(2), -label);
      ZK_RETURN(异步::step_wait(CAPT(1), zk::integer(1)));
    }
    if (n < 0) {
      log(CAPT(2), 100 + label);
      ZK_RETURN(异步::step_done(zk::integer(-e)));
    }
    log(CAPT(2), label);
    ZK_RETURN(异步::step_done(CAPT(3)));
  }
  ZK_END
}

// 记下 (CAPT(1) log reference, CAPT(2) label): an operation that logs its label.
ZK_CLOSURE_FN(记下, 2, 0) {
  ZK_BEGIN
  log(CAPT(1), zk::as_int(CAPT(2)));
  ZK_RETURN(CAPT(2));
  ZK_END
}

}  // namespace 异步测试

namespace {

using zk::host::call;
using zk::host::Outcome;

Value I(int64_t n) { return zk::integer(n); }

// The handle holding the result of a call that must not raise.
Value* must(Value f, std::initializer_list<Value> args) {
  Outcome o = call(f, args);
  EXPECT_FALSE(o.accident) << zk::host::text(*o.value);
  return o.value;
}

std::vector<int64_t> list_ints(Value l) {
  std::vector<int64_t> v;
  for (; 多态列::is_cell(l); l = 多态列::tail(l)) v.push_back(zk::as_int(多态列::head(l)));
  return v;
}

// What a log reference holds, oldest entry first.
std::vector<int64_t> log_of(Value ref) {
  std::vector<int64_t> v = list_ints(Zelk_读取引用(ref));
  return std::vector<int64_t>(v.rbegin(), v.rend());
}

size_t queued() {
  Value q = Zelk_读取引用(异步::调度队列);
  return list_ints(zk::ptr(q)[0]).size() + list_ints(zk::ptr(q)[1]).size();
}

// The registered waits as (descriptor, interest) pairs, newest first.
std::vector<std::pair<int64_t, int64_t>> waits() { return 异步::registered_waits(); }

bool done(Value* task) { return zk::truthy(*must(异步::完成了吗, {*task})); }

Value* pipe_step(int fd, Value* log, int64_t label) {
  return zk::host::handle(zk::make_closure<异步测试::管道步_定义>({I(fd), *log, I(label)}));
}

struct Pipe {
  int r = -1, w = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    r = fds[0];
    w = fds[1];
  }
  ~Pipe() {
    if (r >= 0) close(r);
    close(w);
  }
  void put() { EXPECT_EQ(write(w, "x", 1), 1); }
};

std::set<int> open_fds() {
  std::set<int> r;
  for (int fd = 0; fd < 1024; fd++)
    if (fcntl(fd, F_GETFD) >= 0) r.insert(fd);
  return r;
}

// Every test starts and must end with nothing queued and nothing waiting; a test that leaves
// work behind fails, and the state is cleared for the next one.
class 调度 : public testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(queued(), 0u);
    EXPECT_TRUE(waits().empty());
    Zelk_写入引用(zk::tuple({多态列::kNil, 多态列::kNil}), 异步::调度队列);
    异步::drop_waits();
  }
  zk::host::Scope scope_;
};

TEST_F(调度, 同一次轮询就绪的等待按最新登记先入队) {
  Pipe a, b, c;
  Value* log = zk::host::handle(Zelk_新建引用(多态列::kNil));
  Value* t1 = must(异步::派生可等待, {*pipe_step(a.r, log, 1)});
  Value* t3 = must(异步::派生可等待, {*pipe_step(c.r, log, 3)});
  Value* t2 = must(异步::派生可等待, {*pipe_step(b.r, log, 2)});
  for (int i = 0; i < 3; i++) must(异步::执行下一个任务, {zk::null()});
  EXPECT_EQ(log_of(*log), (std::vector<int64_t>{-1, -3, -2}));
  EXPECT_EQ(waits(), (std::vector<std::pair<int64_t, int64_t>>{{b.r, 1}, {c.r, 1}, {a.r, 1}}));
  a.put();
  b.put();
  // One poll: both ready thunks are queued, the newest registration first, and leave the list;
  // the one still waiting stays. Only the first queued thunk runs.
  must(异步::执行下一个任务, {zk::null()});
  EXPECT_EQ(log_of(*log), (std::vector<int64_t>{-1, -3, -2, 2}));
  EXPECT_EQ(waits(), (std::vector<std::pair<int64_t, int64_t>>{{c.r, 1}}));
  EXPECT_EQ(queued(), 1u);
  EXPECT_TRUE(done(t2));
  EXPECT_FALSE(done(t1));
  EXPECT_EQ(zk::as_int(*must(异步::等待, {*t1})), 1);
  c.put();
  EXPECT_EQ(zk::as_int(*must(异步::等待, {*t3})), 3);
  EXPECT_EQ(log_of(*log), (std::vector<int64_t>{-1, -3, -2, 2, 1, 3}));
}

// A descriptor closed by its owner while a task waits for it stays in the wait list; the next
// poll reports it invalid, which counts as ready, so the step runs again and meets the closed
// descriptor: the task ends and the wait is gone.
TEST_F(调度, 等待中的描述符被关闭后任务重试并遇到错误) {
  Pipe p;
  Value* log = zk::host::handle(Zelk_新建引用(多态列::kNil));
  Value* t = must(异步::派生可等待, {*pipe_step(p.r, log, 1)});
  must(异步::执行下一个任务, {zk::null()});
  ASSERT_EQ(waits().size(), 1u);
  close(p.r);
  p.r = -1;
  EXPECT_EQ(zk::as_int(*must(异步::等待, {*t})), -EBADF);
  EXPECT_EQ(log_of(*log), (std::vector<int64_t>{-1, 101}));
}

// The same once a round has handed the wait over (where a set of watched descriptors drops a
// closed one without a word): the task still meets its closed descriptor, and does not hang.
TEST_F(调度, 已登记的描述符被关闭后任务重试并遇到错误) {
  Pipe p;
  Value* log = zk::host::handle(Zelk_新建引用(多态列::kNil));
  Value* t = must(异步::派生可等待, {*pipe_step(p.r, log, 1)});
  must(异步::执行下一个任务, {zk::null()});
  must(异步::限时让出, {I(0)});
  ASSERT_EQ(waits().size(), 1u);
  close(p.r);
  p.r = -1;
  EXPECT_EQ(zk::as_int(*must(异步::等待, {*t})), -EBADF);
  EXPECT_EQ(log_of(*log), (std::vector<int64_t>{-1, 101}));
}

TEST_F(调度, 限时让出在轮询中等待) {
  // Nothing queued and nothing waiting: it sleeps for the time given.
  auto t0 = std::chrono::steady_clock::now();
  must(异步::限时让出, {I(50)});
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(ms, 50);

  Pipe p;
  Value* log = zk::host::handle(Zelk_新建引用(多态列::kNil));
  Value* t = must(异步::派生可等待, {*pipe_step(p.r, log, 1)});
  must(异步::执行下一个任务, {zk::null()});
  // The time runs out: the wait stays.
  must(异步::限时让出, {I(10)});
  EXPECT_EQ(waits().size(), 1u);
  EXPECT_EQ(queued(), 0u);
  // A ready descriptor ends the wait: its thunk is queued, not run.
  p.put();
  must(异步::限时让出, {I(zktest::patience_ms())});
  EXPECT_TRUE(waits().empty());
  EXPECT_EQ(queued(), 1u);
  EXPECT_EQ(log_of(*log), (std::vector<int64_t>{-1}));
  EXPECT_EQ(zk::as_int(*must(异步::等待, {*t})), 1);
}

// Waits on one descriptor share one poll record, and each still sees only the readiness it asked
// for: a socket with nothing to read is writable, which wakes the writer and not the reader.
TEST_F(调度, 同一描述符的等待各得其所关注的事件) {
  int s[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, s), 0);
  auto poll_once = [&] {
    Value l = 多态列::kNil;
    for (int64_t interest : {1, 2, 3, 1}) l = 多态列::cell(zk::tuple({I(s[0]), I(interest)}), l);
    Value* r = must(异步::输入输出多路等待, {l, I(0)});
    EXPECT_EQ(zk::as_int(zk::ptr(*r)[0]), 0);
    return list_ints(zk::ptr(*r)[1]);
  };
  // The list was built back to front: interests 1, 3, 2, 1.
  EXPECT_EQ(poll_once(), (std::vector<int64_t>{0, 2, 2, 0}));
  ASSERT_EQ(write(s[1], "x", 1), 1);
  EXPECT_EQ(poll_once(), (std::vector<int64_t>{1, 3, 2, 1}));
  close(s[1]);
  for (int64_t e : poll_once()) EXPECT_TRUE(e & 9) << e;
  close(s[0]);
}

// More tasks wait on one descriptor than the process may open descriptors, which poll refuses
// as records: they all wait, and all go on once it is ready.
TEST_F(调度, 等待的任务多于描述符上限) {
  rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit low = old;
  low.rlim_cur = 64;
  ASSERT_LT(open_fds().size(), 60u);
  Pipe p;
  Value* log = zk::host::handle(Zelk_新建引用(多态列::kNil));
  constexpr int kTasks = 200;
  std::vector<Value*> tasks;
  for (int i = 0; i < kTasks; i++) tasks.push_back(must(异步::派生可等待, {*pipe_step(p.r, log, 1)}));
  for (int i = 0; i < kTasks; i++) must(异步::执行下一个任务, {zk::null()});
  ASSERT_EQ(waits().size(), size_t(kTasks));
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::string bytes(kTasks, 'x');
  EXPECT_EQ(write(p.w, bytes.data(), bytes.size()), kTasks);
  for (Value* t : tasks) EXPECT_EQ(zk::as_int(*must(异步::等待, {*t})), 1);
  EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
}

// ---- Asynchronous TCP ----

int64_t field_int(Value r) { return zk::as_int(tcp::field(r)); }

// A listening socket on 127.0.0.1 and its port.
std::pair<int64_t, int64_t> listen_local() {
  Value* l = must(tcp::监听, {ZK_S("127.0.0.1"), I(0), I(16)});
  EXPECT_TRUE(tcp::is_success(*l));
  int64_t fd = field_int(*l);
  Value* port = must(tcp::获取本地端口, {I(fd)});
  EXPECT_TRUE(tcp::is_success(*port));
  return {fd, field_int(*port)};
}

// The operation result of an asynchronous operation, awaited.
Value* awaited(Value f, std::initializer_list<Value> args) { return must(异步::等待, {*must(f, args)}); }

// A connected pair (accepted end, client end), made by two tasks of this process.
std::pair<int64_t, int64_t> connected(int64_t l, int64_t port) {
  Value* acc = must(atcp::异步接受, {I(l)});
  Value* con = must(atcp::异步开始连接, {ZK_S("127.0.0.1"), I(port)});
  Value* a = must(异步::等待, {*acc});
  Value* c = must(异步::等待, {*con});
  EXPECT_TRUE(tcp::is_success(*a)) << zk::host::dump(*a);
  EXPECT_TRUE(tcp::is_success(*c)) << zk::host::dump(*c);
  return {field_int(*a), field_int(*c)};
}

void close_fd(int64_t fd) { EXPECT_TRUE(tcp::is_success(*must(tcp::关闭, {I(fd)}))); }

std::string text_of(Value r) { return tcp::is_success(r) ? zk::host::text(tcp::field(r)) : zk::host::dump(r); }

TEST_F(调度, 接受等待时其他任务照常运行) {
  auto [l, port] = listen_local();
  Value* log = zk::host::handle(Zelk_新建引用(多态列::kNil));
  Value* acc = must(atcp::异步接受, {I(l)});
  Value* tick = must(异步::派生, {zk::make_closure<异步测试::记下_定义>({*log, I(7)})});
  must(异步::等待, {*tick});
  EXPECT_FALSE(done(acc));
  EXPECT_EQ(waits(), (std::vector<std::pair<int64_t, int64_t>>{{l, 1}}));
  // A client connecting later completes the accept with a new connection. Its connect is under
  // way after the first attempt, which waits for the socket to become writable.
  Value* con = must(atcp::异步开始连接, {ZK_S("127.0.0.1"), I(port)});
  must(异步::执行下一个任务, {zk::null()});
  ASSERT_EQ(waits().size(), 2u);
  EXPECT_EQ(waits()[0].second, 2);
  Value* a = must(异步::等待, {*acc});
  ASSERT_TRUE(tcp::is_success(*a));
  Value* c = must(异步::等待, {*con});
  ASSERT_TRUE(tcp::is_success(*c));
  EXPECT_NE(field_int(*a), l);
  EXPECT_EQ(log_of(*log), (std::vector<int64_t>{7}));
  close_fd(field_int(*a));
  close_fd(field_int(*c));
  close_fd(l);
}

TEST_F(调度, 读取得到已到的字节然后得到关闭) {
  auto [l, port] = listen_local();
  auto [s, c] = connected(l, port);
  Value* r = must(atcp::异步读取, {I(s), I(10)});
  must(异步::执行下一个任务, {zk::null()});
  EXPECT_EQ(waits(), (std::vector<std::pair<int64_t, int64_t>>{{s, 1}}));
  EXPECT_TRUE(tcp::is_success(*must(tcp::写入, {I(c), ZK_S("abcd")})));
  EXPECT_EQ(text_of(*must(异步::等待, {*r})), "abcd");
  close_fd(c);
  EXPECT_TRUE(tcp::is_closed(*awaited(atcp::异步读取, {I(s), I(10)})));
  // Byte strings the same way, through a fresh pair.
  auto [s2, c2] = connected(l, port);
  Value* rb = must(atcp::异步读取字节串, {I(s2), I(10)});
  EXPECT_TRUE(tcp::is_success(*awaited(atcp::异步写入字节串, {I(c2), ZK_S("\x01\x02")})));
  EXPECT_EQ(text_of(*must(异步::等待, {*rb})), "\x01\x02");
  for (int64_t fd : {s, s2, c2, l}) close_fd(fd);
}

TEST_F(调度, 两个读取按数据到达的次序完成) {
  auto [l, port] = listen_local();
  auto [s1, c1] = connected(l, port);
  auto [s2, c2] = connected(l, port);
  Value* r1 = must(atcp::异步读取, {I(s1), I(100)});
  Value* r2 = must(atcp::异步读取, {I(s2), I(100)});
  must(异步::执行下一个任务, {zk::null()});
  must(异步::执行下一个任务, {zk::null()});
  EXPECT_EQ(waits().size(), 2u);
  must(tcp::写入, {I(c2), ZK_S("second")});
  // The one poll sees only the second connection ready.
  must(异步::执行下一个任务, {zk::null()});
  EXPECT_TRUE(done(r2));
  EXPECT_FALSE(done(r1));
  must(tcp::写入, {I(c1), ZK_S("first")});
  EXPECT_EQ(text_of(*must(异步::等待, {*r1})), "first");
  EXPECT_EQ(text_of(*must(异步::等待, {*r2})), "second");
  for (int64_t fd : {s1, c1, s2, c2, l}) close_fd(fd);
}

// A write task finishes with the count of the first attempt that sent anything, which is less
// than the string when it does not fit in the socket buffers; the caller goes on from there.
TEST_F(调度, 大的写入只写出一部分) {
  auto [l, port] = listen_local();
  auto [s, c] = connected(l, port);
  int small = 4096;
  setsockopt(int(c), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(int(s), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  const size_t n = 4 << 20;
  std::string big(n, 'z');
  Value* top = zk::host::handle(zk::null());
  zk::ensure_room(top + 1, n / 16 + 4);
  Value* str = zk::host::handle(Zelk_创建堆字节串(big.data(), n));
  Value* w = awaited(atcp::异步写入, {I(c), *str});
  ASSERT_TRUE(tcp::is_success(*w));
  int64_t k = field_int(*w);
  EXPECT_GT(k, 0);
  EXPECT_LT(k, int64_t(n));
  // From the offset it reached, the next write goes on; reading drains the rest meanwhile.
  Value* w2 = must(atcp::异步从字节序数写入, {I(c), *str, I(k)});
  int64_t got = 0;
  while (got < k + 1) {
    Value* r = awaited(atcp::异步读取, {I(s), I(65536)});
    ASSERT_TRUE(tcp::is_success(*r));
    got += int64_t(zk::str_len(tcp::field(*r)));
  }
  Value* w2r = must(异步::等待, {*w2});
  ASSERT_TRUE(tcp::is_success(*w2r));
  EXPECT_GT(field_int(*w2r), 0);
  for (int64_t fd : {s, c, l}) close_fd(fd);
}

TEST_F(调度, 读取中的连接被拥有者关闭) {
  auto [l, port] = listen_local();
  auto [s, c] = connected(l, port);
  Value* r = must(atcp::异步读取, {I(s), I(10)});
  must(异步::执行下一个任务, {zk::null()});
  close_fd(s);
  Value* res = must(异步::等待, {*r});
  ASSERT_TRUE(tcp::is_failed(*res)) << zk::host::dump(*res);
  EXPECT_EQ(field_int(*res), -EBADF);
  close_fd(c);
  close_fd(l);
}

TEST_F(调度, 连接失败不留描述符) {
  auto [l, port] = listen_local();
  close_fd(l);
  std::set<int> before = open_fds();
  Value* r = awaited(atcp::异步开始连接, {ZK_S("127.0.0.1"), I(port)});
  ASSERT_TRUE(tcp::is_failed(*r)) << zk::host::dump(*r);
  EXPECT_EQ(field_int(*r), -ECONNREFUSED);
  EXPECT_EQ(open_fds(), before);
  // A bad argument fails in the first attempt, with no wait.
  Value* bad = must(atcp::异步开始连接, {ZK_S(""), I(80)});
  must(异步::执行下一个任务, {zk::null()});
  EXPECT_TRUE(done(bad));
  EXPECT_EQ(field_int(*must(异步::等待, {*bad})), -EINVAL);
}

// ---- A peer in a process of its own ----

std::string peer_script() { return std::string(ZK_SOURCE_DIR) + "/tests/net/async_peer.py"; }

// Reads the connection until the peer closes it.
std::string read_to_end(int64_t c) {
  std::string all;
  for (int i = 0; i < 1000; i++) {
    Value* r = awaited(atcp::异步读取, {I(c), I(4096)});
    if (tcp::is_closed(*r)) return all;
    EXPECT_TRUE(tcp::is_success(*r)) << zk::host::dump(*r);
    if (!tcp::is_success(*r)) return all;
    all += zk::host::text(tcp::field(*r));
  }
  return all;
}

// Drives the scheduler until the task has finished, patiently: a peer process that never comes
// must fail the test, not hang it.
bool finishes(Value* task) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(zktest::patience_ms());
  while (!done(task) && std::chrono::steady_clock::now() < end) must(异步::限时让出, {I(100)});
  return done(task);
}

TEST_F(调度, 外部进程的服务器) {
  FILE* peer = popen(("python3 " + peer_script() + " server").c_str(), "r");
  ASSERT_NE(peer, nullptr);
  char line[64] = {0};
  ASSERT_NE(fgets(line, sizeof line, peer), nullptr);
  int64_t port = atoll(line);
  Value* c = awaited(atcp::异步开始连接, {ZK_S("127.0.0.1"), I(port)});
  ASSERT_TRUE(tcp::is_success(*c)) << zk::host::dump(*c);
  int64_t fd = field_int(*c);
  Value* w = awaited(atcp::异步写入, {I(fd), ZK_S("ping\n")});
  EXPECT_EQ(field_int(*w), 5);
  EXPECT_EQ(read_to_end(fd), "回声:ping\n");
  close_fd(fd);
  EXPECT_EQ(pclose(peer), 0);
}

TEST_F(调度, 外部进程的客户端) {
  auto [l, port] = listen_local();
  FILE* peer = popen(("python3 " + peer_script() + " client " + std::to_string(port)).c_str(), "r");
  ASSERT_NE(peer, nullptr);
  Value* acc = must(atcp::异步接受, {I(l)});
  ASSERT_TRUE(finishes(acc));
  Value* a = must(异步::等待, {*acc});
  ASSERT_TRUE(tcp::is_success(*a));
  int64_t s = field_int(*a);
  std::string got;
  while (got.find('\n') == std::string::npos) {
    Value* r = awaited(atcp::异步读取, {I(s), I(64)});
    ASSERT_TRUE(tcp::is_success(*r)) << zk::host::dump(*r);
    got += zk::host::text(tcp::field(*r));
  }
  EXPECT_EQ(got, "你好\n");
  EXPECT_EQ(field_int(*awaited(atcp::异步写入, {I(s), ZK_S("欢迎")})), int64_t(strlen("欢迎")));
  close_fd(s);
  close_fd(l);
  std::string out;
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, peer)) > 0) out.append(buf, n);
  EXPECT_EQ(pclose(peer), 0);
  EXPECT_EQ(out, "欢迎");
}

}  // namespace
