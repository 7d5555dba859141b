// The evaluator as a program: its arguments, inputs, faults found before running, and the terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/frame.hpp"
#include "support/limits.hpp"
#include "support/proc.hpp"

namespace {

const std::string kEval = ZK_BUILD_DIR "/zkeval";

zktest::Run eval(std::vector<std::string> args, const std::string& input = "",
                 const std::map<std::string, const char*>& env = {}) {
  args.insert(args.begin(), kEval);
  return zktest::run(args, env, input);
}

std::string temp_file(const std::string& name, const std::string& text) {
  std::string path = testing::TempDir() + "zkeval_" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// sum n = n + sum (n - 1), not a tail call: n ÷ n picks the thunk to run (0 ÷ 0 is 0).
std::string deep_sum(long n) {
  return "(let ((sum (fn (self n) ((Zelk_读取引用数组 (tuple (fn (u) 0) (fn (u) (Zelk_整数加 n (self self "
         "(Zelk_整数加 n -1))))) (Zelk_整数除 n n)))))) (sum sum " +
         std::to_string(n) + "))";
}

TEST(求值器, 参数中的表达式依次求值并各占一行打印结果) {
  auto r = eval({"(Zelk_打印行 \"a\")", "-3", "(Zelk_打印字符串 \"b\")", "[\"c\"]"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "a\nnull\n-3\nbnull\n[\"c\"]\n");
  EXPECT_EQ(r.err, "");

  // After "--" everything is an expression, even what looks like an option.
  r = eval({"--", "-q"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("不认识的名字“-q”"), std::string::npos) << r.err;
}

TEST(求值器, 选项决定结果的打印方式) {
  auto r = eval({"-q", "(Zelk_打印字符串 \"x\")", "5"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "x");

  r = eval({"--dump", "5", "\"ab\"", "(tuple 阳 null)"});
  EXPECT_EQ(r.out, "整数：5\n静态字节串（长度：2）\n元组(2): [爻：阳, （空值）]\n");
  EXPECT_EQ(r.err, "");

  r = eval({"--dump", "-q", "5"});
  EXPECT_EQ(r.out, "");

  r = eval({"-x", "5"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("不认识的选项“-x”"), std::string::npos) << r.err;

  r = eval({"-h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("用法：zkeval"), std::string::npos);
}

// Every expression is read and every name resolved first: the expression before the faulty one
// must not print.
TEST(求值器, 语法错误与未知名字在求值之前以状态2报告位置) {
  struct Case {
    std::string expr, message;
  };
  const std::vector<Case> cases = {
      {"(tuple 1", "参数2:1:1: “(”没有配对的“)”"},
      {"[1 (2])", "参数2:1:6: “]”与第 1 行第 4 列的“(”不配对"},
      {"1)", "参数2:1:2: 多余的“)”"},
      {"1 2", "参数2:1:3: 一个参数只能写一个表达式"},
      {"; 只有注释", "参数2:1:7: 缺少表达式"},
      {"\"a\\q\"", "参数2:1:3: 不认识的转义序列"},
      {"\"\\x4\"", "参数2:1:2: \\x 后面要有两位十六进制数字"},
      {"\"abc", "参数2:1:1: 字符串没有结束的引号"},
      {"9223372036854775808", "整数“9223372036854775808”超出 64 位范围"},
      {"-9223372036854775809", "整数“-9223372036854775809”超出 64 位范围"},
      {"1e999", "小数“1e999”超出范围"},
      {"1.2.3", "“1.2.3”不是数"},
      {"2e", "指数缺少数字"},
      {"()", "参数2:1:1: 空的括号"},
      {"(tuple 你 x)", "参数2:1:8: 不认识的名字“你”"},
      {"(tuple (let ((x 1)) x) x)", "参数2:1:24: 不认识的名字“x”"},
      {"(tuple (fn (y) y) y)", "参数2:1:19: 不认识的名字“y”"},
      {"(fn (长名字) 长明字)", "不认识的名字“长明字”；是不是：长名字？"},
      // Closest first; among equally close names the library's, sorted, before the local ones.
      {"(fn (串长读) 串长度读)", "不认识的名字“串长度读”；是不是：串长度、串长读、长度？"},
      {"多态.加", "没有模块“多态”；是不是：多态列？"},
      {"多态列.态设", "模块“标准库/数据结构/多态列”没有定义“态设”；是不是：多态列.态射？"},
      {"(fn () 1)", "fn 至少要有一个参数"},
      {"(fn (1) 1)", "参数2:1:6: 这里应是一个变量名"},
      {"(fn x)", "fn 的写法"},
      {"(let (x 1) x)", "let 的每个绑定写成 (名 值)"},
      {"(let ((x 1)))", "let 的写法"},
      {"fn", "“fn”只能写在括号里的第一个位置"},
      // A bare name that several modules define, none of them 总集, must be written qualified.
      {"等待", "名字“等待”在几个模块里都有定义：标准库/网络/传输控制协议、标准库/控制/异步；请写成 模块.名"},
      {"整数操作.没有", "模块“标准库/数据结构/整数操作”没有定义“没有”"},
      {"没有.加", "没有模块“没有”"},
      {"整数操作.", "应写成 模块.名"},
      {"(Zelk_新建引用 1 2)", "原语“Zelk_新建引用”要 1 个参数，这里给了 2 个"},
      {"Zelk_新建引用", "原语“Zelk_新建引用”要 1 个参数，这里给了 0 个"},
      {"(Zelk_没有这个)", "没有名为“Zelk_没有这个”的运行时原语"},
  };
  for (const Case& c : cases) {
    auto r = eval({"(Zelk_打印行 \"不该打印\")", c.expr});
    EXPECT_EQ(r.status, 2) << c.expr;
    EXPECT_EQ(r.out, "") << c.expr;
    EXPECT_EQ(r.err.rfind("zkeval: 参数2:1:", 0), 0u) << c.expr << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.expr << ": " << r.err;
  }
}

TEST(求值器, 一次报告所有表达式的错误) {
  auto r = eval({"甲", "1", "(乙"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "zkeval: 参数1:1:1: 不认识的名字“甲”\nzkeval: 参数3:1:1: “(”没有配对的“)”\n");
}

TEST(求值器, 从文件读取表达式) {
  std::string ok = temp_file("ok.zk", "; 开头的注释\n1 \"二\"\n(tuple 3 ; 行尾注释\n  [4])\n");
  auto r = eval({"-f", ok, "5"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "1\n\"二\"\n(tuple 3 [4])\n5\n");

  // Lines and columns are counted in characters, so the place points at the name.
  std::string bad = temp_file("bad.zk", "(Zelk_打印行 \"x\")\n  (tuple \"你好\" 你好)\n");
  r = eval({"-f", bad});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "zkeval: " + bad + ":2:15: 不认识的名字“你好”\n");

  r = eval({"-f", testing::TempDir() + "zkeval_没有这个文件"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("无法读取文件"), std::string::npos);
}

TEST(求值器, 没有参数时从标准输入读取) {
  auto r = eval({}, "1\n(tuple 2\n 3) (Zelk_打印行 \"x\")");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "1\n(tuple 2 3)\nx\nnull\n");

  r = eval({}, "(Zelk_打印行 \"x\")\n (乙)");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "zkeval: 标准输入:2:3: 不认识的名字“乙”\n");

  // Not a terminal: the first uncaught accident ends the run, as for a script.
  r = eval({}, "(Zelk_打印行 \"前\")\n(多态列.第N个 [] 1)\n(Zelk_打印行 \"后\")");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "前\nnull\n");
  EXPECT_NE(r.err.find("未捕捉的Zelk异常："), std::string::npos) << r.err;

  // With expressions given, standard input is left to them.
  r = eval({"(Zelk_尝试读取标准输入行)"}, "行\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("行"), std::string::npos) << r.out;
}

TEST(求值器, 启动与系统相同) {
  // The reserved profiling argument is taken away before the evaluator sees its arguments.
  auto r = eval({"@Zelk:启用性能分析=1", "7"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "7\n");

  r = eval({"7"}, "", {{"ZK_GC_INITIAL_HEAP_SIZE_MB", "abc"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("环境变量 ZK_GC_INITIAL_HEAP_SIZE_MB 的值“abc”无效"), std::string::npos) << r.err;
}

// Values live on the frame stack and in the heap as in compiled code: a deep recursion survives
// the collections it causes, and runs out of frame stack in a small one.
TEST(求值器, 深递归) {
  long n = zk::kStress ? 2000 : 100000;
  auto r = eval({deep_sum(n)});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::to_string(n * (n + 1) / 2) + "\n");

  if (!zk::kStress) {
    r = eval({deep_sum(100000)}, "", {{"ZK_GC_INITIAL_STACK_SIZE_MB", "1"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Zelk栈已溢出，请增大栈空间后重试"), std::string::npos) << r.err;
  }
}

// Reading nests on the native stack and a literal list's values wait in one frame: neither may
// run past its stack, whatever the input.
TEST(求值器, 过深的嵌套与过长的字面列有界报告) {
  std::string deep = temp_file("deep.zk", std::string(1001, '[') + std::string(1001, ']'));
  auto r = eval({"-f", deep});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "zkeval: " + deep + ":1:1001: 括号嵌套超过 1000 层\n");
  r = eval({std::string(1000, '[') + std::string(1000, ']')});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.size(), 2001u);

  std::string items;
  for (int i = 0; i < 900000; i++) items += " 1";
  std::string wide = temp_file("wide.zk", "[" + items + "]");
  r = eval({"-f", wide}, "", {{"ZK_GC_INITIAL_STACK_SIZE_MB", "1"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Zelk栈已溢出，请增大栈空间后重试"), std::string::npos) << r.err;
  r = eval({"-f", wide});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "[" + items.substr(1) + "]\n");
}

// ---- At a terminal ----

// The input history of every session goes to a directory of the test's, unless env says otherwise.
std::string state_dir() {
  std::string dir = testing::TempDir() + "zkeval_state";
  mkdir(dir.c_str(), 0700);
  return dir;
}

struct Terminal {
  int master = -1;
  pid_t pid = -1;
  std::string seen;

  void start(const std::map<std::string, const char*>& env = {}, const std::string& cwd = "") {
    std::string state = state_dir();
    pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
      setenv("TERM", "dumb", 1);
      setenv("XDG_STATE_HOME", state.c_str(), 1);
      unsetenv("ZKEVAL_HISTORY");
      for (const auto& [k, v] : env) {
        if (v)
          setenv(k.c_str(), v, 1);
        else
          unsetenv(k.c_str());
      }
      execl(kEval.c_str(), kEval.c_str(), (char*)nullptr);
      _exit(127);
    }
  }

  // Reads until the output holds `what` at least `times` times, or the patience runs out.
  bool wait_for(const std::string& what, size_t times = 1) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(zktest::patience_ms());
    for (;;) {
      size_t found = 0;
      for (size_t at = seen.find(what); at != std::string::npos; at = seen.find(what, at + what.size())) found++;
      if (found >= times) return true;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, int(left.count())) <= 0) return false;
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) return false;
      seen.append(buf, size_t(n));
    }
  }

  // Waits for `what` after what an earlier call found, and moves past it.
  bool next(const std::string& what) {
    size_t before = 0;
    for (size_t at = seen.find(what, mark); at != std::string::npos; at = seen.find(what, at + 1)) before++;
    if (before == 0) {
      size_t have = 0;
      for (size_t at = seen.find(what); at != std::string::npos; at = seen.find(what, at + 1)) have++;
      if (!wait_for(what, have + 1)) return false;
    }
    mark = seen.find(what, mark) + what.size();
    return true;
  }
  size_t mark = 0;

  void type(const std::string& s) { ASSERT_EQ(write(master, s.data(), s.size()), ssize_t(s.size())); }

  int finish() {
    int st = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(zktest::patience_ms());
    while (waitpid(pid, &st, WNOHANG) == 0) {
      char buf[4096];
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 50) > 0 && read(master, buf, sizeof buf) > 0) continue;
      if (std::chrono::steady_clock::now() > end) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
        return -1;
      }
    }
    close(master);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
};

TEST(求值器, 终端上逐行求值且错误不结束会话) {
  Terminal t;
  t.start();
  ASSERT_TRUE(t.wait_for("zk> ")) << t.seen;
  // An unfinished expression continues on the next line.
  t.type("(tuple 1\r");
  ASSERT_TRUE(t.wait_for("... ")) << t.seen;
  t.type("\"二\")\r");
  ASSERT_TRUE(t.wait_for("(tuple 1 \"二\")")) << t.seen;
  ASSERT_TRUE(t.wait_for("zk> ", 2)) << t.seen;
  t.type("(没有)\r");
  ASSERT_TRUE(t.wait_for("不认识的名字“没有”")) << t.seen;
  ASSERT_TRUE(t.wait_for("zk> ", 3)) << t.seen;
  t.type("[1 2] 3\r");
  ASSERT_TRUE(t.wait_for("[1 2]\r\n3")) << t.seen;
  ASSERT_TRUE(t.wait_for("zk> ", 4)) << t.seen;
  // The end of input inside an expression reports what is missing.
  t.type("(tuple\r");
  ASSERT_TRUE(t.wait_for("... ", 2)) << t.seen;
  t.type("\x04");
  EXPECT_TRUE(t.wait_for("输入4:1:1: “(”没有配对的“)”")) << t.seen;
  EXPECT_EQ(t.finish(), 0) << t.seen;
}

// Whatever ends an entry's evaluation, the session goes on, and the next entry answers as in a
// fresh session: an uncaught accident, a fatal error, an execution-model violation, a heap that
// runs out, Ctrl-C. Each prints what it prints without a terminal.
TEST(求值器, 终端上出错或中断后回到提示符) {
  Terminal t;
  t.start({{"ZK_GC_MAX_HEAP_SIZE_MB", "4"}});
  struct Case {
    const char* entry;
    const char* says;
    bool slow = false;  // minutes in the build that collects at every call
  } cases[] = {
      {"(多态列.第N个 [1 2] 5)", "未捕捉的Zelk异常：\r\n尝试打印异常值（打印过程也可能失败）：\r\n模式匹配错误，缺少分支："},
      {"(Zelk_字节串_单字节 300)", "构造单字节串：字节必须在零至二百五十五之间"},
      {"(1 2)", "应用的值不是函数闭包"},
      {"(字符串术.通字符转串 (多态列.打表 400000 (fn (i) \"a\")))", "主堆已达最大大小", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    if (c.slow && zk::kStress) continue;
    ASSERT_TRUE(t.next("zk> ")) << t.seen;
    t.type(std::string(c.entry) + "\r");
    ASSERT_TRUE(t.next(c.says)) << c.entry << "\n" << t.seen;
    ASSERT_TRUE(t.next("zk> ")) << t.seen;
    // The data the heap could not hold before now fits: nothing of the failed entry is left.
    std::string answer = std::to_string(++n * 1000);
    t.type("(字符串术.字节长度 (字符串术.通字符转串 (多态列.打表 " + answer + " (fn (i) \"a\"))))\r");
    ASSERT_TRUE(t.next("\r\n" + answer + "\r\n")) << c.entry << "\n" << t.seen;
  }
  // Ctrl-C during a loop that never ends, once it has begun.
  ASSERT_TRUE(t.next("zk> ")) << t.seen;
  t.type("(let ((u (笔.打印行 \"开始\")) (f (fn (self n) (self self n)))) (f f 1))\r");
  ASSERT_TRUE(t.next("开始\r\n")) << t.seen;
  t.type("\x03");
  ASSERT_TRUE(t.next("已中断")) << t.seen;
  ASSERT_TRUE(t.next("zk> ")) << t.seen;
  // Ctrl-C at the prompt drops the unfinished entry.
  t.type("(tuple 1\r");
  ASSERT_TRUE(t.next("... ")) << t.seen;
  t.type("\x03");
  ASSERT_TRUE(t.next("zk> ")) << t.seen;
  t.type("(Zelk_整数加 5 5)\r");
  ASSERT_TRUE(t.next("\r\n10\r\n")) << t.seen;
  // An entry that finishes leaves its working directory to the next; one that fails leaves nothing.
  t.type("(文件系统.切换当前路径 \"/\")\r");
  ASSERT_TRUE(t.next("zk> ")) << t.seen;
  t.type("(let ((u (文件系统.切换当前路径 \"" + testing::TempDir() + "\"))) (多态列.第N个 [] 1))\r");
  ASSERT_TRUE(t.next("模式匹配错误")) << t.seen;
  t.type("(文件系统.获取当前路径 null)\r");
  ASSERT_TRUE(t.next("\r\n\"/\"\r\n")) << t.seen;
  // 退出 ends the session with its status.
  t.type("(退出 7)\r");
  EXPECT_EQ(t.finish(), 7) << t.seen;
}

// Tab completes module paths and definitions from the module table, and the primitives.
TEST(求值器, 终端上补全名字) {
  Terminal t;
  t.start({{"ZKEVAL_HISTORY", ""}});
  // Ctrl-C drops the line; an entry typed after it answers on a fresh prompt, which tells that
  // prompt from the one readline shows again after a list.
  int k = 0;
  auto drop = [&] {
    t.type("\x03");
    std::string n = std::to_string(++k);
    t.type("(Zelk_整数加 " + n + " 0)\r");
    EXPECT_TRUE(t.next("\r\n" + n + "\r\n")) << t.seen;
    EXPECT_TRUE(t.next("zk> ")) << t.seen;
  };
  ASSERT_TRUE(t.next("zk> ")) << t.seen;
  t.type("(多态列.态\t");
  ASSERT_TRUE(t.next("多态列.态射")) << t.seen;
  t.type(" [1 2] (fn (x) (整数操作.乘 x x)))\r");
  ASSERT_TRUE(t.next("[1 4]")) << t.seen;
  ASSERT_TRUE(t.next("zk> ")) << t.seen;
  // A module completes to its dot; where several names begin so, Tab lists them.
  t.type("标准库/数据结构/多态列工\t");
  ASSERT_TRUE(t.next("标准库/数据结构/多态列工具.")) << t.seen;
  drop();
  t.type("多态\t");
  for (const char* m : {"多态列.", "多态列工具."}) EXPECT_TRUE(t.next(m)) << m << "\n" << t.seen;
  drop();
  // Ctrl-C also leaves readline's own question, whether to list every name.
  t.type("\t");
  ASSERT_TRUE(t.next("(y or n)")) << t.seen;
  drop();
  t.type("(Zelk_字节串_单\t65)\r");
  EXPECT_TRUE(t.next("Zelk_字节串_单字节")) << t.seen;
  EXPECT_TRUE(t.next("\"A\"")) << t.seen;
  ASSERT_TRUE(t.next("zk> ")) << t.seen;
  t.type("\x04");
  EXPECT_EQ(t.finish(), 0) << t.seen;
}

// History goes on from one session to the next in the state directory, bounded; ZKEVAL_HISTORY
// names another file, and set empty keeps none.
TEST(求值器, 终端上的历史跨会话保存) {
  std::string state = state_dir() + "/历史";
  mkdir(state.c_str(), 0700);
  std::string file = state + "/zkeval/history";
  std::remove(file.c_str());
  auto session = [&](const std::map<std::string, const char*>& env, const std::string& keys,
                     const std::string& want) {
    Terminal t;
    t.start(env, state);
    EXPECT_TRUE(t.next("zk> ")) << t.seen;
    t.type(keys);
    EXPECT_TRUE(t.next(want)) << keys << "\n" << t.seen;
    EXPECT_TRUE(t.next("zk> ")) << t.seen;
    t.type("\x04");
    EXPECT_EQ(t.finish(), 0) << t.seen;
    return t.seen;
  };
  auto read = [](const std::string& path) {
    std::ifstream f(path);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  };
  const char* dir = state.c_str();
  session({{"XDG_STATE_HOME", dir}}, "(Zelk_整数加 40 2)\r", "\r\n42\r\n");
  session({{"XDG_STATE_HOME", dir}}, "\x1b[A\r", "\r\n42\r\n");
  EXPECT_EQ(read(file), "(Zelk_整数加 40 2)\n");

  // Kept to the last thousand lines.
  {
    std::ofstream out(file, std::ios::trunc);
    for (int i = 0; i < 1500; i++) out << "(Zelk_整数加 " << i << " 0)\n";
  }
  session({{"XDG_STATE_HOME", dir}}, "\x1b[A\r", "\r\n1499\r\n");
  std::vector<std::string> kept = zktest::lines(read(file));
  ASSERT_EQ(kept.size(), 1000u);
  EXPECT_EQ(kept.front(), "(Zelk_整数加 500 0)");
  EXPECT_EQ(kept.back(), "(Zelk_整数加 1499 0)");

  // Turned off: the earlier sessions' lines are not recalled and nothing is written.
  std::string seen = session({{"XDG_STATE_HOME", dir}, {"ZKEVAL_HISTORY", ""}}, "\x1b[A\r(Zelk_整数加 1 1)\r", "\r\n2\r\n");
  EXPECT_EQ(seen.find("1499"), std::string::npos) << seen;
  EXPECT_EQ(zktest::lines(read(file)).back(), "(Zelk_整数加 1499 0)");
  // Another file, named from where the session starts, wherever its entries go.
  std::string other = state + "/另一个";
  std::remove(other.c_str());
  seen = session({{"XDG_STATE_HOME", dir}, {"ZKEVAL_HISTORY", "另一个"}},
                 "\x1b[A\r(文件系统.切换当前路径 \"/\")\r(Zelk_整数加 2 2)\r", "\r\n4\r\n");
  EXPECT_EQ(seen.find("1499"), std::string::npos) << seen;
  EXPECT_EQ(read(other), "(文件系统.切换当前路径 \"/\")\n(Zelk_整数加 2 2)\n");
}

}  // namespace

namespace {

// Live data that nears a small maximum heap: the collection that cannot make real room stops the
// program at once, instead of collecting at every call for minutes, with a report that says the
// heap is at its maximum and names the variable that raises it. The same programs on a smaller
// scale, whose data leaves room, still run.
TEST(求值器, 堆将满时停止而不空转) {
  if (zk::kStress) GTEST_SKIP() << "every call collects in this build: a near-full heap takes minutes";
  struct Case {
    std::map<std::string, const char*> env;
    const char* full;
    const char* roomy;
    const char* roomy_result;
  } cases[] = {
      {{{"ZK_GC_MAX_HEAP_SIZE_MB", "2"}},
       "(字符串术.通字符转串 (多态列.打表 200000 (fn (i) \"a\")))",
       "(字符串术.字节长度 (字符串术.通字符转串 (多态列.打表 20000 (fn (i) \"a\"))))", "20000"},
      {{{"ZK_GC_INITIAL_HEAP_SIZE_MB", "1"}, {"ZK_GC_MAX_HEAP_SIZE_MB", "2"}},
       "(多态列.从左折叠 (fn (x s) (多态列.缀 x s)) [] (多态列.打表 30000 (fn (i) [i])))",
       "(多态列.长度 (多态列.从左折叠 (fn (x s) (多态列.缀 x s)) [] (多态列.打表 5000 (fn (i) [i]))))", "5000"},
      {{{"ZK_GC_INITIAL_HEAP_SIZE_MB", "1"}, {"ZK_GC_MAX_HEAP_SIZE_MB", "2"}},
       "(字符串术.多态列表示 (fn (x) \"q\") (多态列.打表 50000 (fn (i) \"ab\")))",
       "(字符串术.字节长度 (字符串术.多态列表示 (fn (x) \"q\") (多态列.打表 2000 (fn (i) \"ab\"))))", "8003"},
      {{{"ZK_GC_MAX_HEAP_SIZE_MB", "3"}}, "(let ((f (fn (self n) (tuple (self self n))))) (f f 1))", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    zktest::Run r = zktest::run({kEval, "--", c.full}, c.env, "", "", zktest::limit(60));
    EXPECT_EQ(r.status, 1) << c.full << "\n" << r.err.substr(0, 400);
    EXPECT_NE(r.err.find("主堆已达最大大小，存活的数据装不下；可用环境变量 ZK_GC_MAX_HEAP_SIZE_MB 增大上限（MB）\n"), std::string::npos) << c.full;
    if (!c.roomy) continue;
    r = zktest::run({kEval, "--", c.roomy}, c.env, "", "", zktest::limit(60));
    EXPECT_EQ(r.status, 0) << c.roomy << "\n" << r.err.substr(0, 400);
    EXPECT_EQ(r.out, std::string(c.roomy_result) + "\n") << c.roomy;
  }
}

}  // namespace

namespace {

// A result or a printed line that cannot be written is an error, not a silent success.
TEST(求值器, 写不出标准输出即失败) {
  for (const char* e : {"(tuple 1 2)", "(笔.打印行 \"x\")"}) {
    zktest::Run r = zktest::run({"/bin/sh", "-c", "exec \"$0\" -- \"$1\" > /dev/full", kEval, e});
    EXPECT_EQ(r.status, 1) << e;
    EXPECT_NE(r.err.find("无法写入标准输出"), std::string::npos) << e << "\n" << r.err;
  }
}

// Arrays whose size comes from the data make room first, through the library and through the
// primitives alike, where the maximum heap allows it.
TEST(求值器, 大数组先腾出空间) {
  struct Case {
    const char* expr;
    const char* initial_mb;
    const char* want;
  } cases[] = {
      {"(引用.读数组引用 (引用.新数组引用 7 70000) 0)", "1", "7\n"},
      {"(引用.读数组引用 (引用.新数组引用不初始化 70000) 69999)", "1", "null\n"},
      {"(引用.读混合数组引用 (引用.新混合数组引用 70000) 1)", "1", "null\n"},
      {"(Zelk_读取引用数组 (Zelk_新建引用数组 7 70000) 5)", "1", "7\n"},
      {"(Zelk_字符串字节长度 (Zelk_字符串拼接 (Zelk_通字符拼接 (tuple (Zelk_新建引用数组 \"ab\" 40000) 40000)) \"c\"))",
       "1", "80001\n"},
      {"(引用.读数组引用 (引用.新数组引用 7 17000000) 16999999)", nullptr, "7\n"},
  };
  for (const Case& c : cases) {
    std::map<std::string, const char*> env;
    if (c.initial_mb) env["ZK_GC_INITIAL_HEAP_SIZE_MB"] = c.initial_mb;
    zktest::Run r = eval({"--", c.expr}, "", env);
    EXPECT_EQ(r.status, 0) << c.expr << "\n" << r.err.substr(0, 300);
    EXPECT_EQ(r.out, c.want) << c.expr;
  }
}

}  // namespace
