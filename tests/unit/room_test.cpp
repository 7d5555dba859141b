// The room rules that data-sized primitives declare beside themselves: each must cover what the
// primitive then allocates, for the arguments a caller makes room for, and the evaluator must
// find it through the primitive's registration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/bytes.hpp"
#include "runtime/heap.hpp"
#include "runtime/osenv.hpp"
#include "runtime/primitive.hpp"
#include "runtime/reference.hpp"
#include "runtime/string.hpp"

namespace {

Value heap(const std::string& s) { return Zelk_创建堆字节串(s.data(), s.size()); }

TEST(Room, EveryRuleCoversWhatItsPrimitiveAllocates) {
  const std::string long_text(1000, 'x');
  struct Case {
    const char* primitive;
    std::vector<Value> args;
  };
  // Built afresh for each case: the heap strings must not be counted as the primitive's.
  auto cases = [&] {
    return std::vector<Case>{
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
    };
  };
  size_t n = cases().size();
  for (size_t i = 0; i < n; i++) {
    Case c = cases()[i];
    SCOPED_TRACE(std::string(c.primitive) + " case " + std::to_string(i));
    const zk::Primitive* p = zk::find_primitive(c.primitive);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->room, nullptr) << "the evaluator would make no room";
    uint64_t room = p->room(c.args.data());
    Value* before = Zelk_当前分配指针;
    zk::invoke(*p, c.args.data());
    EXPECT_LE(uint64_t(Zelk_当前分配指针 - before), room);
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
