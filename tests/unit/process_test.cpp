// Child processes: the four ways of running a program, status decoding, capture, accidents.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <set>

#include "runtime/host.hpp"
#include "runtime/kit.hpp"
#include "runtime/process.hpp"
#include "support/proc.hpp"
#include "标准库/操作系统/子进程.hpp"

using zk::host::call;
using zk::host::text;

namespace {

Value str(const char* s) { return zk::static_string(s, strlen(s)); }

Value strings(std::initializer_list<const char*> xs) {
  std::vector<const char*> v(xs);
  Value l = zk::ctor_const(1);
  for (size_t i = v.size(); i-- > 0;) l = zk::ctor(2, {str(v[i]), l});
  return l;
}

// What this process writes to its standard output and error while f runs, with its standard
// input reading `input`.
struct Seen {
  std::string out, err;
};
Seen with_streams(const std::string& input, const std::function<void()>& f) {
  fflush(stdout);
  fflush(stderr);
  int saved[3] = {dup(0), dup(1), dup(2)};
  int in[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(write(in[1], input.data(), input.size()), ssize_t(input.size()));
  close(in[1]);
  FILE* files[2] = {tmpfile(), tmpfile()};
  dup2(in[0], 0);
  close(in[0]);
  dup2(fileno(files[0]), 1);
  dup2(fileno(files[1]), 2);
  f();
  fflush(stdout);
  fflush(stderr);
  for (int i = 0; i < 3; i++) {
    dup2(saved[i], i);
    close(saved[i]);
  }
  Seen s;
  for (int i = 0; i < 2; i++) {
    std::string& t = i == 0 ? s.out : s.err;
    rewind(files[i]);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, files[i])) > 0) t.append(buf, n);
    fclose(files[i]);
  }
  return s;
}

int64_t status_of(Value f, Value program, Value args) {
  zk::host::Outcome o = call(f, {program, args});
  EXPECT_FALSE(o.accident);
  EXPECT_EQ(zk::kind(*o.value), zk::K整数);
  return zk::as_int(*o.value);
}

std::set<int> open_fds() {
  std::set<int> r;
  for (int fd = 0; fd < 1024; fd++)
    if (fcntl(fd, F_GETFD) >= 0) r.insert(fd);
  return r;
}

using zktest::zkeval;

std::string repeated(const std::string& unit, size_t bytes) {
  std::string s;
  while (s.size() < bytes) s += unit;
  s.resize(bytes);
  return s;
}

}  // namespace

TEST(子进程, 退出状态的解码) {
  struct Case {
    std::vector<const char*> args;  // for sh
    int64_t status;
    bool success;
  } cases[] = {
      {{"-c", "exit 0"}, 0, true},
      {{"-c", "exit 3"}, 3, false},
      {{"-c", "exit 255"}, 255, false},
      {{"-c", "kill -9 $$"}, 137, false},
      {{"-c", "kill -TERM $$"}, 143, false},
  };
  for (const Case& c : cases) {
    zk::host::Scope scope;
    Value* args = zk::host::handle(zk::ctor_const(1));
    for (size_t i = c.args.size(); i-- > 0;) *args = zk::ctor(2, {str(c.args[i]), *args});
    EXPECT_EQ(status_of(子进程::运行并继承标准流, ZK_S("sh"), *args), c.status) << c.args[1];
    EXPECT_EQ(status_of(子进程::运行并传递输出, ZK_S("sh"), *args), c.status) << c.args[1];
    zk::host::Outcome o = call(子进程::运行, {ZK_S("sh"), *args});
    ASSERT_FALSE(o.accident);
    EXPECT_EQ(zk::kind(*o.value), zk::K爻);
    EXPECT_EQ(zk::truthy(*o.value), c.success) << c.args[1];
    o = call(子进程::获取输出, {ZK_S("sh"), *args});
    ASSERT_FALSE(o.accident);
    EXPECT_EQ(zk::truthy(zk::ptr(*o.value)[0]), c.success) << c.args[1];
  }
  // Stopped children are reported as 1; the core-dump bit does not make a killed child succeed.
  EXPECT_EQ(zk::process::decode_status(0x137f), 1);
  EXPECT_EQ(zk::process::decode_status(0x86), 134);
  EXPECT_FALSE(zk::process::succeeded(0x86));
  EXPECT_FALSE(zk::process::succeeded(0x100));
  EXPECT_TRUE(zk::process::succeeded(0));
}

TEST(子进程, 找不到的程序) {
  zk::host::Scope scope;
  const std::string msg = "派生子进程失败： 没有这个程序zk: No such file or directory\n";
  std::set<int> before = open_fds();
  // The cells, not their values: a call may move the closures they hold.
  struct Case {
    Value* f;
    int64_t status;
  } cases[] = {{&子进程::运行并继承标准流, 127}, {&子进程::运行并传递输出, 2}};
  for (const Case& c : cases) {
    int64_t status = -1;
    Seen s = with_streams("", [&] { status = status_of(*c.f, ZK_S("没有这个程序zk"), strings({"a"})); });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(s.err, msg);
    EXPECT_EQ(s.out, "");
  }
  zk::host::Outcome o;
  Seen s = with_streams("", [&] { o = call(子进程::运行, {ZK_S("没有这个程序zk"), strings({})}); });
  EXPECT_FALSE(o.accident);
  // A primitive's 阴, as for a child that fails, not the constant written by library code.
  EXPECT_EQ(zk::kind(*o.value), zk::K爻);
  EXPECT_EQ(o.value->payload, 0u);
  EXPECT_EQ(s.err, msg);
  EXPECT_EQ(open_fds(), before);

  // Capture cannot go on without a child: a fatal error, after the same line.
  zktest::Run r = zktest::run({zkeval(), "--", "(子进程.获取输出 \"没有这个程序zk\" [])"});
  EXPECT_EQ(r.err, msg + "派生子进程失败\n");
  EXPECT_EQ(r.status, 1);
}

TEST(子进程, 各种方式的标准流) {
  // The child reports whether it could read a line, and writes to both streams.
  const char* script = "if read x; then echo \"读到$x\"; else echo 无输入; fi; echo 错 >&2; exit 4";
  zk::host::Scope scope;
  Value* args = zk::host::handle(strings({"-c", script}));
  struct Case {
    const char* name;
    Value* f;
    std::string out, err;  // what reaches this process's own streams
  } cases[] = {
      {"运行", &子进程::运行, "", ""},
      {"获取输出", &子进程::获取输出, "", ""},
      {"运行并传递输出", &子进程::运行并传递输出, "无输入\n", "错\n"},
      {"运行并继承标准流", &子进程::运行并继承标准流, "读到甲\n", "错\n"},
  };
  for (const Case& c : cases) {
    zk::host::Outcome o;
    Seen s = with_streams("甲\n", [&] { o = call(*c.f, {ZK_S("sh"), *args}); });
    ASSERT_FALSE(o.accident) << c.name;
    EXPECT_EQ(s.out, c.out) << c.name;
    EXPECT_EQ(s.err, c.err) << c.name;
    if (std::string(c.name) == "获取输出") {
      EXPECT_EQ(text(zk::ptr(*o.value)[1]), "无输入\n");
      EXPECT_EQ(text(zk::ptr(*o.value)[2]), "错\n");
    }
  }
}

TEST(子进程, 获取输出) {
  zk::host::Scope scope;
  zk::host::Outcome o = call(子进程::获取输出, {ZK_S("sh"), strings({"-c", "printf abc; printf de >&2; exit 3"})});
  ASSERT_FALSE(o.accident);
  Value r = *o.value;
  ASSERT_TRUE(zk::is_tuple(r, 3));
  EXPECT_EQ(zk::ptr(r)[0].tag, 5u);
  EXPECT_FALSE(zk::truthy(zk::ptr(r)[0]));
  EXPECT_EQ(text(zk::ptr(r)[1]), "abc");
  EXPECT_EQ(text(zk::ptr(r)[2]), "de");

  // No output at all, and no arguments: the vector is the program alone.
  o = call(子进程::获取输出, {ZK_S("true"), strings({})});
  r = *o.value;
  EXPECT_TRUE(zk::truthy(zk::ptr(r)[0]));
  for (int i = 1; i <= 2; i++) {
    EXPECT_EQ(zk::kind(zk::ptr(r)[i]), zk::K堆串);
    EXPECT_EQ(zk::str_len(zk::ptr(r)[i]), 0u);
  }

  // Arguments reach the program as they are: nothing interprets them.
  o = call(子进程::获取输出, {ZK_S("printf"), strings({"[%s]", "a b", "", "$(echo x)", "*", ";"})});
  EXPECT_EQ(text(zk::ptr(*o.value)[1]), "[a b][][$(echo x)][*][;]");
}

TEST(子进程, 大量输出不会卡住) {
  struct Case {
    const char* name;
    const char* script;
    size_t out, err;
  } cases[] = {
      // Both streams at once.
      {"同时", "yes 出 | head -c 4000000 & yes 错误 | head -c 3000000 >&2; wait", 4000000, 3000000},
      // The error stream fills up while nothing has been written to the output yet.
      {"先错误", "yes 错误 | head -c 3000000 >&2; yes 出 | head -c 5000000", 5000000, 3000000},
  };
  for (const Case& c : cases) {
    zk::host::Scope scope;
    zk::host::Outcome o = call(子进程::获取输出, {ZK_S("sh"), strings({"-c", c.script})});
    ASSERT_FALSE(o.accident);
    EXPECT_TRUE(zk::truthy(zk::ptr(*o.value)[0])) << c.name;
    std::string out = text(zk::ptr(*o.value)[1]), err = text(zk::ptr(*o.value)[2]);
    EXPECT_EQ(out.size(), c.out) << c.name;
    EXPECT_EQ(err.size(), c.err) << c.name;
    EXPECT_TRUE(out == repeated("出\n", c.out)) << c.name;
    EXPECT_TRUE(err == repeated("错误\n", c.err)) << c.name;
  }
}

TEST(子进程, 没有描述符泄漏到子进程) {
  std::set<int> inheritable;
  for (int fd : open_fds()) {
    if (fd > 2 && !(fcntl(fd, F_GETFD) & FD_CLOEXEC)) inheritable.insert(fd);
  }
  std::set<int> before = open_fds();
  zk::host::Scope scope;
  zk::host::Outcome o = call(子进程::获取输出, {ZK_S("ls"), strings({"-l", "/proc/self/fd"})});
  ASSERT_FALSE(o.accident);
  std::set<int> seen;
  std::string targets[3];
  for (const std::string& l : zktest::lines(text(zk::ptr(*o.value)[1]))) {
    size_t arrow = l.find(" -> ");
    if (arrow == std::string::npos) continue;
    std::string target = l.substr(arrow + 4);
    size_t sp = l.rfind(' ', arrow - 1);
    int fd = std::stoi(l.substr(sp + 1, arrow - sp - 1));
    if (target.rfind("/proc/", 0) == 0 && target.find("/fd") != std::string::npos && fd > 2) continue;  // ls's own
    seen.insert(fd);
    if (fd <= 2) targets[fd] = target;
  }
  std::set<int> want = {0, 1, 2};
  want.insert(inheritable.begin(), inheritable.end());
  EXPECT_EQ(seen, want) << text(zk::ptr(*o.value)[1]);
  EXPECT_EQ(targets[0], "/dev/null");
  EXPECT_EQ(targets[1].rfind("pipe:", 0), 0u);
  EXPECT_EQ(targets[2].rfind("pipe:", 0), 0u);
  EXPECT_NE(targets[1], targets[2]);
  // And the pipes are closed again in this process.
  EXPECT_EQ(open_fds(), before);
}

TEST(子进程, 标准描述符关闭时捕获照常) {
  // The pipes then get the numbers 0 to 3, which the child's file actions also use. The child
  // checks its input is /dev/null and writes to both pipes; 成功运行 of test compares the texts.
  const char* expr =
      "(let ((r (子进程.获取输出 \"sh\" [\"-c\" \"[ -c /dev/stdin ] && printf 出; printf 错 >&2\"])))"
      " (子进程.成功运行 \"test\" [(对子术.三对子取一 r) \"=\" \"出\" \"-a\" (对子术.三对子取二 r) \"=\" \"错\"]))";
  zktest::Run r = zktest::run({"/bin/sh", "-c", "\"$0\" -q -- \"$1\" <&- >&- 2>&-; echo $?", zkeval(), expr});
  EXPECT_EQ(r.out, "0\n") << r.err;
}

TEST(子进程, 成功运行与其事故) {
  zk::host::Scope scope;
  Value* fails = zk::host::handle(strings({"-c", "printf o; printf e >&2; exit 1"}));
  Value* works = zk::host::handle(strings({"-c", "printf o; printf e >&2"}));
  const std::string joined = "-c printf o; printf e >&2; exit 1";

  zk::host::Outcome o;
  Seen s = with_streams("", [&] { o = call(子进程::成功运行, {ZK_S("sh"), *fails}); });
  ASSERT_TRUE(o.accident);
  EXPECT_EQ(text(*o.value), "命令执行失败：\nsh " + joined + "\n标准输出：o\n错误输出：e");
  EXPECT_EQ(s.err, "");
  o = call(子进程::成功运行, {ZK_S("sh"), *works});
  EXPECT_FALSE(o.accident);
  EXPECT_EQ(zk::kind(*o.value), zk::K空值);

  // The three lines go to standard error before the result is looked at.
  s = with_streams("", [&] { o = call(子进程::成功运行并打印结果, {ZK_S("sh"), *fails}); });
  ASSERT_TRUE(o.accident);
  EXPECT_EQ(text(*o.value), "命令执行失败sh " + joined + "\n标准输出：o\n错误输出：e");
  EXPECT_EQ(s.err, "sh " + joined + "  \n标准输出：o\n错误输出：e\n");
  EXPECT_EQ(s.out, "");
  s = with_streams("", [&] { o = call(子进程::成功运行并打印结果, {ZK_S("true"), strings({})}); });
  EXPECT_FALSE(o.accident);
  EXPECT_EQ(s.err, "true   \n标准输出：\n错误输出：\n");
}

TEST(子进程, 参数不成形是致命错误) {
  struct Case {
    const char* expr;
    const char* message;
  } cases[] = {
      {"(Zelk_同步运行子进程 \"true\" (tuple (tuple 1) 1))", "子进程参数不是字符串数组"},
      {"(Zelk_同步运行子进程并继承标准流 \"true\" (tuple (tuple) 3))", "子进程参数不是字符串数组"},
      {"(Zelk_同步运行子进程并传递输出 7 (tuple (tuple) 0))", "子进程程序名不是字符串"},
      {"(Zelk_同步运行子进程并获取输出 \"true\" (tuple (tuple) -1))", "子进程参数过多"},
  };
  for (const Case& c : cases) {
    zktest::Run r = zktest::run({zkeval(), "--", c.expr});
    EXPECT_EQ(r.err, std::string(c.message) + "\n") << c.expr;
    EXPECT_EQ(r.status, 1) << c.expr;
  }
}

TEST(子进程, 捕获的大文本超过堆的空余) {
  // Five megabytes of output in a one-megabyte heap: the module makes room before the texts are
  // copied into the heap.
  zktest::Run r = zktest::run(
      {zkeval(), "--", "(字符串术.字节长度 (对子术.三对子取一 (子进程.获取输出 \"head\" [\"-c\" \"5000000\" \"/dev/zero\"])))"},
      {{"ZK_GC_INITIAL_HEAP_SIZE_MB", "1"}});
  EXPECT_EQ(r.out, "5000000\n");
  EXPECT_EQ(r.status, 0) << r.err;
}
