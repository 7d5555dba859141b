// The evaluator as a program: its arguments, inputs, faults found before running, and the terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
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

struct Terminal {
  int master = -1;
  pid_t pid = -1;
  std::string seen;

  void start() {
    pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv("TERM", "dumb", 1);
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

}  // namespace

namespace {

// Live data that nears a small maximum heap: the collection that cannot make real room stops the
// program with the heap-exhausted report at once, instead of collecting at every call for minutes.
// The same programs on a smaller scale, whose data leaves room, still run.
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
    EXPECT_NE(r.err.find("主堆空间已经用尽；请降低垃圾回收阈值，使回收更早发生\n"), std::string::npos) << c.full;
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
