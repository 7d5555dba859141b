// The process's view of itself where a table of cases cannot reach: the argument vector, exit
// statuses, and the clock and date, which change while the tests run.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "runtime/heap.hpp"
#include "runtime/host.hpp"
#include "runtime/osenv.hpp"
#include "support/limits.hpp"
#include "标准库/操作系统/命令行参数.hpp"
#include "标准库/操作系统/时间.hpp"
#include "标准库/操作系统/环境变量.hpp"
#include "标准库/操作系统/进程.hpp"

namespace {

using zk::host::call;
using zk::host::text;

// Runs the library with another argument vector in place of the test program's.
class Arguments {
 public:
  explicit Arguments(std::vector<const char*> v) : v_(std::move(v)) {
    count_ = 全局参数数量;
    values_ = 全局参数值;
    全局参数数量 = int(v_.size());
    v_.push_back(nullptr);
    全局参数值 = const_cast<char**>(v_.data());
  }
  ~Arguments() {
    全局参数数量 = count_;
    全局参数值 = values_;
  }

 private:
  std::vector<const char*> v_;
  int count_;
  char** values_;
};

// The list's elements; each must be a static string over the argument's own text.
std::vector<std::string> arguments_listed(Value list, const std::vector<const char*>& own) {
  std::vector<std::string> out;
  size_t i = 1;
  while (zk::is_ctor(list, 2)) {
    Value head = zk::ptr(list)[0];
    EXPECT_EQ(zk::kind(head), zk::K静态串);
    if (i < own.size()) {
      EXPECT_EQ(zk::str_bytes(head), own[i]) << "argument " << i << " was copied";
    }
    out.push_back(text(head));
    list = zk::ptr(list)[1];
    i++;
  }
  EXPECT_TRUE(zk::is_ctor(list, 1) && zk::fields(list) == 0) << "the list must end with 罄";
  return out;
}

Value apply(Value f, Value a = zk::null()) { return *call(f, {a}).value; }

// Runs body in a child whose standard output is a pipe; its exit status and what it wrote.
std::pair<int, std::string> in_child(void (*body)()) {
  int p[2];
  if (::pipe(p) != 0) std::abort();
  std::fflush(stdout);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(p[0]);
    ::dup2(p[1], 1);
    body();
    _exit(99);
  }
  ::close(p[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = ::read(p[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
  ::close(p[0]);
  int st = 0;
  ::waitpid(pid, &st, 0);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), out};
}

}  // namespace

TEST(Arguments, NameAndArgumentsInOrderUncopied) {
  zk::host::Scope scope;
  std::vector<const char*> v{"./prog", "a", "b", "构建"};
  Arguments with(v);
  EXPECT_EQ(arguments_listed(apply(命令行参数::获取参数), v), (std::vector<std::string>{"a", "b", "构建"}));
  Value name = apply(命令行参数::获取程序名);
  EXPECT_EQ(zk::kind(name), zk::K静态串);
  EXPECT_EQ(zk::str_bytes(name), v[0]);
  EXPECT_EQ(zk::str_len(name), 6u);
  // The primitive's counted array: (the strings after the name, their number).
  Value counted = Zelk_获取命令行参数();
  ASSERT_TRUE(zk::is_tuple(counted, 2));
  EXPECT_TRUE(zk::is_tuple(zk::ptr(counted)[0], 3));
  EXPECT_EQ(zk::as_int(zk::ptr(counted)[1]), 3);
}

TEST(Arguments, NoneAfterTheName) {
  zk::host::Scope scope;
  {
    Arguments with({"./prog"});
    EXPECT_EQ(arguments_listed(apply(命令行参数::获取参数), {}), std::vector<std::string>{});
    Value counted = Zelk_获取命令行参数();
    EXPECT_EQ(zk::count(zk::ptr(counted)[0]), 0u);
    EXPECT_EQ(zk::ptr(counted)[0].payload, 0u);
    EXPECT_EQ(zk::as_int(zk::ptr(counted)[1]), 0);
  }
  {
    // A process started with an empty vector has no name: the empty string, not a bad read.
    Arguments with({});
    EXPECT_EQ(text(apply(命令行参数::获取程序名)), "");
    EXPECT_EQ(arguments_listed(apply(命令行参数::获取参数), {}), std::vector<std::string>{});
  }
}

TEST(Arguments, ManySurviveCollection) {
  zk::host::Scope scope;
  std::vector<std::string> texts;
  for (int i = 0; i < 5000; i++) texts.push_back("参数" + std::to_string(i));
  std::vector<const char*> v{"./prog"};
  for (auto& s : texts) v.push_back(s.c_str());
  Arguments with(v);
  Value* list = zk::host::handle(apply(命令行参数::获取参数));
  // Collect with the list alive only through its handle.
  Value* top = zk::host::handle(zk::null()) + 1;
  Zelk_函数调用前垃圾回收(zk::frame_value(top), zk::integer(0));
  EXPECT_EQ(arguments_listed(*list, v), texts);
}

TEST(Exit, StatusIsTheLowBitsAndBufferedOutputIsFlushed) {
  struct {
    void (*body)();
    int status;
  } cases[] = {
      {[] { std::fputs("未换行", stdout); call(进程::退出, {zk::integer(3)}); }, 3},
      {[] { call(进程::退出, {zk::integer(256)}); }, 0},
      {[] { call(进程::退出, {zk::integer(-1)}); }, 255},
      {[] { call(进程::退出, {zk::integer(0x100000002)}); }, 2},
  };
  for (auto& c : cases) EXPECT_EQ(in_child(c.body).first, c.status);
  EXPECT_EQ(in_child(cases[0].body).second, "未换行");
}

// A value longer than the heap's free room: with the heap filled up to just below its collection
// point, the lookup has to make room for the value itself.
TEST(Environment, ValueLongerThanTheFreeHeapRoom) {
  auto r = in_child([] {
    zk::host::Scope scope;
    uint64_t len = uint64_t(当前堆结束 - Zelk_当前堆垃圾回收阈值) * 16 + (1 << 20);
    std::string big(len, 'v');
    ::setenv("ZK_TEST_BIG", big.c_str(), 1);
    Value* name = zk::host::handle(ZK_S("ZK_TEST_BIG"));
    if (Zelk_当前堆垃圾回收阈值 - Zelk_当前分配指针 > 64) zk::alloc(uint64_t(Zelk_当前堆垃圾回收阈值 - Zelk_当前分配指针 - 64));
    Value pair = *call(环境变量::获取环境变量, {*name}).value;
    Value s = zk::ptr(pair)[1];
    std::printf("%s %d %d", zk::truthy(zk::ptr(pair)[0]) ? "阳" : "阴", zk::kind(s) == zk::K堆串,
                zk::str_len(s) == len && text(s) == big);
    std::fflush(stdout);
    _exit(0);
  });
  EXPECT_EQ(r.first, 0);
  EXPECT_EQ(r.second, "阳 1 1");
}

// A long format, held outside the heap, whose text is longer than the heap's free room.
TEST(Time, FormattedTextLongerThanTheFreeHeapRoom) {
  auto r = in_child([] {
    zk::host::Scope scope;
    uint64_t len = uint64_t(当前堆结束 - Zelk_当前堆垃圾回收阈值) * 16 + (1 << 20);
    std::string big(len, 'v');
    if (Zelk_当前堆垃圾回收阈值 - Zelk_当前分配指针 > 64) zk::alloc(uint64_t(Zelk_当前堆垃圾回收阈值 - Zelk_当前分配指针 - 64));
    Value s = *call(时间::当前日期时间格式表示, {zk::static_string(big.data(), len)}).value;
    std::printf("%d %d", zk::kind(s) == zk::K堆串, text(s) == big);
    std::fflush(stdout);
    _exit(0);
  });
  EXPECT_EQ(r.first, 0);
  EXPECT_EQ(r.second, "1 1");
}

TEST(Time, MonotonicNanoseconds) {
  zk::host::Scope scope;
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  double before = double(t.tv_sec) * 1e9 + double(t.tv_nsec);
  Value a = apply(时间::获取当前纳秒时间);
  Value b = apply(时间::获取当前纳秒时间);
  ASSERT_EQ(zk::kind(a), zk::K小数);
  EXPECT_GE(zk::as_double(a), before);
  // Far below the distance to another clock's origin, and far above any pause of this process.
  EXPECT_LT(zk::as_double(a) - before, 60e9 * zktest::time_scale());
  EXPECT_GE(zk::as_double(b), zk::as_double(a));
}

namespace {

// The local time's text by the given routine, retried until a second boundary does not fall
// between the reading made here and the one made by the library.
template <class F>
std::pair<std::string, std::string> with_same_second(F library, std::string (*expected)(time_t)) {
  for (int i = 0; i < 5; i++) {
    time_t before = std::time(nullptr);
    std::string got = library();
    if (std::time(nullptr) == before) return {got, expected(before)};
  }
  return {"", "the clock kept changing second"};
}

std::string formatted(time_t t, const char* f) {
  char buf[128];
  struct tm tm;
  localtime_r(&t, &tm);
  return std::string(buf, std::strftime(buf, sizeof buf, f, &tm));
}

}  // namespace

TEST(Time, LocalDateAndTime) {
  zk::host::Scope scope;
  auto fixed = with_same_second([] { return text(apply(时间::当前日期时间表示)); },
                                [](time_t t) {
                                  char buf[64];
                                  return std::string(ctime_r(&t, buf));
                                });
  EXPECT_EQ(fixed.first, fixed.second);
  EXPECT_EQ(fixed.first.size(), 25u);
  EXPECT_EQ(fixed.first.back(), '\n');

  auto date = with_same_second([] { return text(apply(时间::当前日期时间格式表示, ZK_S("%Y-%m-%d %H:%M:%S"))); },
                               [](time_t t) { return formatted(t, "%Y-%m-%d %H:%M:%S"); });
  EXPECT_EQ(date.first, date.second);
  // Twice the format's length is all the room there is; "%Y年" (5 bytes) has room for 7.
  auto year = with_same_second([] { return text(apply(时间::当前日期时间格式表示, ZK_S("%Y年"))); },
                               [](time_t t) { return formatted(t, "%Y年"); });
  EXPECT_EQ(year.first, year.second);
}

TEST(Time, FormatWithoutTextOrRoomGivesTheEmptyString) {
  zk::host::Scope scope;
  // "%Y" needs 4 bytes and a NUL in a buffer of 4; "%c" some 24 in 4.
  for (Value f : {ZK_S(""), ZK_S("%Y"), ZK_S("%c"), ZK_S("%A %B")}) {
    Value s = apply(时间::当前日期时间格式表示, f);
    EXPECT_EQ(zk::kind(s), zk::K堆串);
    EXPECT_EQ(text(s), "") << text(f);
  }
  EXPECT_EQ(text(apply(时间::当前日期时间格式表示, ZK_S("%%"))), "%");
  EXPECT_EQ(text(apply(时间::当前日期时间格式表示, ZK_S("无格式"))), "无格式");
}
