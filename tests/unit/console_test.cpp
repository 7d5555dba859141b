// The console: writes flushed at once, and on a real pseudo-terminal raw input mode, key presses and
// restoring the terminal at exit.
//
// The terminal tests fork: the child gets the terminal's slave side as standard input and drives the
// library, reporting one line per observation on a pipe; the parent types on the master side.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runtime/console.hpp"
#include "runtime/host.hpp"
#include "support/limits.hpp"
#include "support/proc.hpp"
#include "标准库/操作系统/进程.hpp"
#include "标准库/输入输出/笔.hpp"

namespace {

using zk::host::call;

struct Terminal {
  int master = -1, slave = -1, report = -1;
  pid_t pid = -1;
  struct termios cooked {};  // the settings the terminal was created with
};

void say(int fd, const std::string& s) {
  std::string line = s + "\n";
  if (::write(fd, line.data(), line.size()) < 0) _exit(90);
}

// Starts body in a child whose standard input (and output) is the slave side of a new terminal.
Terminal start_on_terminal(const std::function<void(int report)>& body) {
  Terminal t;
  int p[2];
  if (::openpty(&t.master, &t.slave, nullptr, nullptr, nullptr) != 0 || ::pipe(p) != 0) std::abort();
  ::tcgetattr(t.slave, &t.cooked);
  std::fflush(stdout);
  std::fflush(stderr);
  t.pid = ::fork();
  if (t.pid == 0) {
    ::alarm(unsigned(zktest::limit(120)));  // a child stuck on a read it should not wait for dies
                                            // instead of hanging the test
    ::close(p[0]);
    ::close(t.master);
    ::dup2(t.slave, 0);
    ::dup2(t.slave, 1);
    body(p[1]);
    _exit(0);
  }
  ::close(p[1]);
  t.report = p[0];
  return t;
}

// The child's next report line; "(none)" when nothing comes within the time-out.
std::string next_line(const Terminal& t, int timeout_ms = zktest::patience_ms()) {
  std::string line;
  for (;;) {
    struct pollfd q = {t.report, POLLIN, 0};
    if (::poll(&q, 1, timeout_ms) <= 0) return line + "(none)";
    char c;
    if (::read(t.report, &c, 1) != 1) return line + "(none)";
    if (c == '\n') return line;
    line += c;
  }
}

void type(const Terminal& t, const std::string& bytes) {
  ASSERT_EQ(::write(t.master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
}

// Waits for the child: its exit status, or 128 + the signal that ended it. The terminal stays open.
int finish(Terminal& t) {
  int st = 0;
  ::waitpid(t.pid, &st, 0);
  ::close(t.report);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

void release(Terminal& t) {
  if (t.master >= 0) ::close(t.master);
  ::close(t.slave);
}

bool same_settings(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

struct termios settings_of(int fd) {
  struct termios s {};
  ::tcgetattr(fd, &s);
  return s;
}

// What raw mode must have changed, relative to the settings saved on entry.
std::string raw_problems(const struct termios& s, const struct termios& saved) {
  std::string p;
  if (s.c_iflag & (BRKINT | INPCK | ISTRIP | ICRNL | IXON)) p += " iflag";
  if ((s.c_cflag & CS8) != CS8) p += " cs8";
  if (s.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) p += " lflag";
  if (s.c_cc[VMIN] != 1 || s.c_cc[VTIME] != 0) p += " vmin/vtime";
  if (s.c_oflag != saved.c_oflag) p += " oflag";
  return p.empty() ? "raw" : "not raw:" + p;
}

std::string truth(Value v) { return zk::truthy(v) ? "阳" : "阴"; }

std::string hex(const char* p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; i++) {
    char h[3];
    std::snprintf(h, sizeof h, "%02x", static_cast<unsigned char>(p[i]));
    s += h;
  }
  return s;
}

// A read result as "阳 1b5b41": got, then the bytes in hex.
std::string key_text(Value r) {
  Value* p = zk::ptr(r);
  return truth(p[0]) + " " + hex(zk::str_bytes(p[1]), zk::str_len(p[1]));
}

Value apply(Value f) { return *call(f, {zk::null()}).value; }

}  // namespace

TEST(Terminal, RawModeEnteredTwiceIsLeftWithTheFirstSettings) {
  Terminal t = start_on_terminal([](int r) {
    zk::host::Scope scope;
    struct termios before = settings_of(0);
    say(r, truth(apply(笔::标准输入是终端)) + truth(apply(笔::标准输出是终端)));
    say(r, truth(apply(笔::进入终端原始输入模式)));
    say(r, raw_problems(settings_of(0), before));
    // Entering again succeeds and must not save the raw settings over the cooked ones.
    say(r, truth(apply(笔::进入终端原始输入模式)));
    say(r, raw_problems(settings_of(0), before));
    apply(笔::退出终端原始输入模式);
    say(r, same_settings(settings_of(0), before) ? "restored" : "not restored");
    say(r, std::to_string(已进入原始输入模式));
    // Leaving when raw mode is off changes nothing.
    struct termios odd = before;
    odd.c_lflag &= ~tcflag_t(ECHO);
    ::tcsetattr(0, TCSANOW, &odd);
    apply(笔::退出终端原始输入模式);
    say(r, same_settings(settings_of(0), odd) ? "untouched" : "changed");
  });
  EXPECT_EQ(next_line(t), "阳阳");
  EXPECT_EQ(next_line(t), "阳");
  EXPECT_EQ(next_line(t), "raw");
  EXPECT_EQ(next_line(t), "阳");
  EXPECT_EQ(next_line(t), "raw");
  EXPECT_EQ(next_line(t), "restored");
  EXPECT_EQ(next_line(t), "0");
  EXPECT_EQ(next_line(t), "untouched");
  EXPECT_EQ(finish(t), 0);
  release(t);
}

TEST(Terminal, KeysArriveWhole) {
  Terminal t = start_on_terminal([](int r) {
    zk::host::Scope scope;
    // Entering discards pending input, so typing starts once the child is ready.
    say(r, truth(apply(笔::进入终端原始输入模式)));
    for (;;) {
      Value k = apply(笔::读取终端按键);
      say(r, key_text(k));
      if (!zk::truthy(zk::ptr(k)[0])) break;
    }
  });
  struct Step {
    const char* typed;
    int pause_ms;  // before typing the rest
    const char* rest;
    std::vector<std::string> keys;
  } steps[] = {
      {"\x1b[A", 0, "", {"阳 1b5b41"}},                        // up arrow: one key of three bytes
      {"q", 0, "", {"阳 71"}},                                 //
      {"\r", 0, "", {"阳 0d"}},                                // no carriage-return translation
      {"\xe4", 60, "\xb8\xad", {"阳 e4b8ad"}},                 // 中, its bytes arriving apart
      {"\xe4\xb8\xad\xe6\x96\x87", 0, "", {"阳 e4b8ad", "阳 e69687"}},  // 中文 in one burst: two keys
      {"\xf0\x9f\x98\x80", 0, "", {"阳 f09f9880"}},            // a four-byte character
      {"\xc3\xa9", 0, "", {"阳 c3a9"}},                        // é
  };
  ASSERT_EQ(next_line(t), "阳");
  for (const Step& s : steps) {
    type(t, s.typed);
    if (s.pause_ms) {
      ::usleep(useconds_t(s.pause_ms) * 1000);
      type(t, s.rest);
    }
    for (const std::string& k : s.keys) EXPECT_EQ(next_line(t), k) << "typed " << hex(s.typed, std::strlen(s.typed));
  }
  // A lone escape is a key of its own once 5 ms pass without more input: it is reported before
  // anything else is typed.
  type(t, "\x1b");
  EXPECT_EQ(next_line(t), "阳 1b");
  type(t, "[");
  EXPECT_EQ(next_line(t), "阳 5b");
  // The terminal hanging up is the end of input.
  ::close(t.master);
  t.master = -1;
  EXPECT_EQ(next_line(t), "阴 ");
  EXPECT_EQ(finish(t), 0);
  release(t);
}

TEST(Terminal, ExitInRawModeRestoresTheTerminal) {
  Terminal t = start_on_terminal([](int r) {
    zk::host::Scope scope;
    say(r, truth(apply(笔::进入终端原始输入模式)));
    call(进程::退出, {zk::integer(7)});
    say(r, "still running");
  });
  EXPECT_EQ(next_line(t), "阳");
  EXPECT_EQ(finish(t), 7);
  EXPECT_TRUE(same_settings(settings_of(t.slave), t.cooked));
  release(t);

  // Without the exit hook (an abrupt end) the terminal stays raw: the hook did the restoring.
  Terminal u = start_on_terminal([](int r) {
    zk::host::Scope scope;
    say(r, truth(apply(笔::进入终端原始输入模式)));
    _exit(0);
  });
  EXPECT_EQ(next_line(u), "阳");
  EXPECT_EQ(finish(u), 0);
  EXPECT_EQ(raw_problems(settings_of(u.slave), u.cooked), "raw");
  release(u);
}

// Each write reaches the stream before the call returns: a process that ends without flushing
// anything (as after exec, or at _exit) has lost nothing.
TEST(Console, WritesAreFlushedAtOnce) {
  int out[2], err[2];
  ASSERT_EQ(::pipe(out), 0);
  ASSERT_EQ(::pipe(err), 0);
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    zk::host::Scope scope;
    call(笔::打印, {ZK_S("a")});
    call(笔::打印行, {ZK_S("b")});
    call(笔::标准错误打印行, {ZK_S("c")});
    call(笔::写, {ZK_S("d")});
    _exit(0);
  }
  ::close(out[1]);
  ::close(err[1]);
  auto drain = [](int fd) {
    std::string s;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, size_t(n));
    ::close(fd);
    return s;
  };
  EXPECT_EQ(drain(out[0]), "ab\nd\n");
  EXPECT_EQ(drain(err[0]), "c\n");
  ::waitpid(pid, nullptr, 0);
}

// A line longer than the heap's free room is read whole: the heap makes room for it first.
TEST(Console, LineLongerThanTheFreeHeapRoom) {
  std::string line(3 << 20, 'a');
  zktest::Run r = zktest::run(
      {ZK_BUILD_DIR "/zkeval", "--",
       "(let ((a (笔.尝试读取标准输入行 null)) (b (笔.尝试读取标准输入行 null))) (tuple (字节串.字节串长度 "
       "(对子术.二对子取一 a)) b))"},
      {{"ZK_GC_INITIAL_HEAP_SIZE_MB", "1"}}, line + "\r\n" + line.substr(0, 7) + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "(tuple 3145728 (tuple 阳 \"aaaaaaa\"))\n");
}
