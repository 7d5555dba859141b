// The room rules that data-sized primitives declare beside themselves: each must cover what the
// primitive then allocates, for the arguments a caller makes room for, and the evaluator must
// find it through the primitive's registration.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "runtime/bytes.hpp"
#include "runtime/console.hpp"
#include "runtime/file.hpp"
#include "runtime/heap.hpp"
#include "runtime/osenv.hpp"
#include "runtime/poll.hpp"
#include "runtime/primitive.hpp"
#include "runtime/reference.hpp"
#include "runtime/string.hpp"

namespace {

Value heap(const std::string& s) { return Zelk_创建堆字节串(s.data(), s.size()); }

struct Case {
  const char* primitive;
  std::vector<Value> args;
};

// A directory of 40 entries and a file of 5000 bytes, for the reads and the listing.
const std::filesystem::path& fixture() {
  static const std::filesystem::path d = [] {
    auto d = std::filesystem::temp_directory_path() / ("zk_room_" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    for (int i = 0; i < 40; i++) std::ofstream(d / ("项" + std::to_string(i))) << i;
    std::ofstream(d / "项0") << std::string(5000, 'y');
    return d;
  }();
  return d;
}

// Standard input for the line reads: one line, then its end.
struct LineOnStdin {
  int saved = dup(0);
  LineOnStdin() {
    int p[2];
    if (pipe(p) != 0 || write(p[1], "一行输入\n", strlen("一行输入\n")) < 0) abort();
    close(p[1]);
    dup2(p[0], 0);
    close(p[0]);
    clearerr(stdin);
  }
  ~LineOnStdin() {
    dup2(saved, 0);
    close(saved);
    clearerr(stdin);
  }
};

// Built afresh for each case: the heap strings must not be counted as the primitive's.
std::vector<Case> cases() {
  const std::string long_text(1000, 'x');
  const std::string dir = fixture().string(), file = (fixture() / "项0").string();
  std::vector<Case> platform;
#if defined(__linux__)
  // A file whose size the system reports as 0: the rule reads it to know.
  platform.push_back({"Zelk_同步读取文件", {ZK_S("/proc/self/status")}});
#endif
  std::vector<Case> all{
      {"Zelk_字符串拼接", {heap(long_text), ZK_S("abc")}},
      {"Zelk_字符串拼接", {ZK_S(""), ZK_S("")}},
      {"Zelk_字节串_拼接", {heap(long_text), heap(long_text)}},
      {"Zelk_子字符串从字节序数开始", {heap(long_text), zk::integer(3)}},
      {"Zelk_子字符串从字节序数开始", {heap(long_text), zk::integer(1000)}},
      {"Zelk_字符串获取JSON字符串", {ZK_S("x\"a\\nb\\\\\" rest"), zk::integer(1)}},
      {"Zelk_获取通字符", {ZK_S("汉字ab\xe4")}},
      {"Zelk_获取通字符", {heap(long_text)}},
      {"Zelk_通字符拼接", {zk::tuple({zk::tuple({heap(long_text), ZK_S("中"), zk::integer(5)}), zk::integer(3)})}},
      {"Zelk_通字符拼接", {zk::tuple({zk::tuple({ZK_S("a")}), zk::integer(9)})}},  // a count past the array
      {"Zelk_字符串转无调拼音", {ZK_S("汉字 ab 42")}},
      {"Zelk_字符串转拼音首字母", {ZK_S("汉字 ab 42")}},
      {"Zelk_获取环境变量", {ZK_S("PATH")}},
      {"Zelk_获取环境变量", {ZK_S("ZK_ROOM_TEST_UNSET")}},
      {"Zelk_格式化当前本地日期时间", {ZK_S("%Y-%m-%d %H:%M:%S")}},
      {"Zelk_获取命令行参数", {}},
      {"Zelk_新建引用数组", {zk::null(), zk::integer(40)}},
      {"Zelk_新建未初始化引用数组", {zk::integer(40)}},
      // A character followed by a long run of continuation bytes is one piece.
      {"Zelk_字符串获取字节序数当前字符", {heap("a\xe4" + std::string(300, '\x80')), zk::integer(1)}},
      {"Zelk_字符串获取字节序数当前字符", {ZK_S("汉字"), zk::integer(3)}},
      {"Zelk_同步读取文件", {heap(file)}},
      {"Zelk_同步读取文件字节串", {heap(file)}},
      {"Zelk_同步列出文件夹", {heap(dir)}},
      {"Zelk_尝试读取标准输入行", {}},
      {"Zelk_异步_输入输出多路等待",
       {zk::tuple({zk::tuple({zk::tuple({zk::integer(1), zk::integer(2)}), zk::tuple({zk::integer(2), zk::integer(2)})}),
                   zk::integer(2)}),
        zk::integer(0)}},
      {"Zelk_异步_输入输出多路等待", {zk::integer(7), zk::integer(0)}},  // refused: no watch array
  };
  all.insert(all.end(), platform.begin(), platform.end());
  return all;
}

TEST(Room, EveryRuleCoversWhatItsPrimitiveAllocates) {
  LineOnStdin line;
  size_t n = cases().size();
  for (size_t i = 0; i < n; i++) {
    Case c = cases()[i];
    SCOPED_TRACE(std::string(c.primitive) + " case " + std::to_string(i));
    const zk::Primitive* p = zk::find_primitive(c.primitive);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->room, nullptr) << "the evaluator would make no room";
    uint64_t room = p->room(c.args.data());
    Value* before = Zelk_当前分配指针;
    Value r = zk::invoke(*p, c.args.data());
    EXPECT_LE(uint64_t(Zelk_当前分配指针 - before), room);
    // The measured read is the one returned: the line that the rule read, the file's bytes.
    if (std::string(c.primitive) == "Zelk_尝试读取标准输入行") {
      EXPECT_TRUE(zk::truthy(zk::ptr(r)[0]));
      EXPECT_EQ(zk::str_len(zk::ptr(r)[1]), strlen("一行输入"));
    }
    if (std::string(c.primitive) == "Zelk_同步读取文件" && zk::is_string(c.args[0]) &&
        std::string(zk::str_bytes(c.args[0]), zk::str_len(c.args[0])) == (fixture() / "项0").string()) {
      EXPECT_EQ(zk::str_len(r), 5000u);
    }
    if (std::string(c.primitive) == "Zelk_同步列出文件夹") {
      EXPECT_EQ(zk::as_int(zk::ptr(r)[1]), 42);
    }
  }
}

// Every primitive with a rule is among the cases above, and in the stress build each one that
// running code calls without the room its rule asks stops, however small its input: a missing
// make-room shows with any test input, not only with one past the allocation bound.
TEST(Room, EveryRuledPrimitiveChecksItsRoomInTheStressBuild) {
  std::set<std::string> covered;
  for (const Case& c : cases()) covered.insert(c.primitive);
  for (const zk::Primitive& p : zk::primitives()) {
    if (p.room) {
      EXPECT_TRUE(covered.count(p.name)) << p.name << " has a room rule and no case here";
    }
  }
  if (!zk::kStress) GTEST_SKIP() << "the room check exists in the stress build";
  std::set<std::string> tried;
  for (const Case& c : cases()) {
    if (!tried.insert(c.primitive).second) continue;
    const zk::Primitive* p = zk::find_primitive(c.primitive);
    uint64_t room = p->room(c.args.data());
    ASSERT_GT(room, 0u) << c.primitive;
    EXPECT_DEATH(
        {
          LineOnStdin line;
          zk::code_running = true;
          zk::alloc_checkpoint(room - 1);
          zk::invoke(*p, c.args.data());
        },
        "上一个回收点只预留了")
        << c.primitive;
  }
}

TEST(Room, LibraryCodeAndTheEvaluatorReadOneRule) {
  Value args[] = {ZK_S("前缀"), ZK_S("后缀")};
  EXPECT_EQ(zk::room<&Zelk_字符串拼接>(args[0], args[1]), zk::find_primitive("Zelk_字符串拼接")->room(args));
  // A string past the runtime's limit asks for no room: the primitive stops with its own error.
  EXPECT_EQ(zk::new_string_slots(zk::kMaxStringLength + 1), 0u);
  // A primitive whose allocation is bounded declares none.
  EXPECT_EQ(zk::find_primitive("Zelk_字符串相等")->room, nullptr);
}

}  // namespace
