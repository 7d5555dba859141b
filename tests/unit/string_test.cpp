// String primitives and toolkit paths that a case table cannot reach: the transliteration
// fallback on a system that has the library, and texts large enough to need collections.
#include <gtest/gtest.h>

#include <string>

#include "runtime/heap.hpp"
#include "runtime/host.hpp"
#include "runtime/string.hpp"
#include "runtime/transliterate.hpp"
#include "标准库/数据结构/字符串术.hpp"

namespace {

Value heap(const std::string& s) { return Zelk_创建堆字节串(s.data(), s.size()); }
std::string text(Value v) { return std::string(zk::str_bytes(v), zk::str_len(v)); }

// Runs f with the transliteration library taken away, as on a system without one.
template <class Fn>
void without_library(Fn f) {
  bool tried = 苹果系统转拼音::已尝试加载;
  void* lib = 苹果系统转拼音::框架;
  苹果系统转拼音::已尝试加载 = true;
  苹果系统转拼音::框架 = nullptr;
  f();
  苹果系统转拼音::已尝试加载 = tried;
  苹果系统转拼音::框架 = lib;
}

TEST(Transliteration, FallbackKeepsAsciiLettersAndDigits) {
  without_library([] {
    struct Case {
      std::string in, out;
    } cases[] = {
        {"Hello 世界 42", "hello42"},
        {"", ""},
        {"a\xc3\xa9" "b", "ab"},            // two-byte sequence skipped whole
        {"a\xf0\x9f\x98\x80" "Z9", "az9"},  // four-byte sequence
        {"x\x80y", "xy"},                   // a stray continuation byte is one byte
        {"ab\xe4", "ab"},                   // a sequence cut short by the end stops there
        {"A-b_C", "abc"},
    };
    for (auto& c : cases) {
      EXPECT_EQ(text(Zelk_字符串转无调拼音(heap(c.in))), c.out) << c.in;
      // Without the library there are no words, so the initials are the same letters.
      EXPECT_EQ(text(Zelk_字符串转拼音首字母(heap(c.in))), c.out) << c.in;
    }
  });
}

TEST(Transliteration, LoadsOnceAndKeepsTheAttempt) {
  Zelk_字符串转无调拼音(ZK_S("a"));
  EXPECT_TRUE(苹果系统转拼音::已尝试加载);
  void* lib = 苹果系统转拼音::框架;
  Zelk_字符串转无调拼音(ZK_S("b"));
  EXPECT_EQ(苹果系统转拼音::框架, lib);
}

// Each character grows into a syllable and a space, well past the first guess of room.
TEST(Transliteration, LongTextGrowsItsBuffer) {
  Zelk_字符串转无调拼音(ZK_S(""));
  if (!苹果系统转拼音::框架) GTEST_SKIP() << "no transliteration library here";
  std::string in, syllables, initials;
  for (int i = 0; i < 3000; i++) in += "装", syllables += "zhuang", initials += "z";
  EXPECT_TRUE(text(Zelk_字符串转无调拼音(heap(in))) == syllables);
  EXPECT_TRUE(text(Zelk_字符串转拼音首字母(heap(in))) == initials);
}

// Some characters transliterate to many letters (this ligature to fourteen, for three bytes), so
// the room that the library makes must follow the result, not the input. The heap is left with
// just a little more room than four letters per input byte would need, and no collection on entry.
TEST(Transliteration, RoomFollowsTheResultNotTheInput) {
  Zelk_字符串转无调拼音(ZK_S(""));
  if (!苹果系统转拼音::框架) GTEST_SKIP() << "no transliteration library here";
  std::string in;
  for (int i = 0; i < 1000; i++) in += "\xef\xb7\xba";  // U+FDFA
  std::string one = text(Zelk_字符串转无调拼音(ZK_S("\xef\xb7\xba")));
  ASSERT_GT(one.size(), 4u * 3);
  EXPECT_EXIT(
      {
        zk::host::Scope scope;
        Value* s = zk::host::handle(heap(in));
        Zelk_当前堆垃圾回收阈值 = 当前堆结束;
        uint64_t leave = zk::string_slots(4 * in.size() + 64) + 8;
        uint64_t free = uint64_t(当前堆结束 - Zelk_当前分配指针);
        if (free > leave) zk::alloc(free - leave);
        auto r = zk::host::call(字符串术::字符串转无调拼音, {*s});
        std::string want;
        for (int i = 0; i < 1000; i++) want += one;
        exit(!r.accident && text(*r.value) == want ? 0 : 2);
      },
      testing::ExitedWithCode(0), "");
}

TEST(StringPrimitives, SplitResultForm) {
  Value r = Zelk_获取通字符(ZK_S("a中b"));
  ASSERT_TRUE(zk::is_tuple(r, 2));
  Value a = zk::ptr(r)[0];
  EXPECT_EQ(a.tag, 3u * 65536 + 1);
  for (int k = 0; k < 3; k++) EXPECT_EQ(zk::kind(zk::ptr(a)[k]), zk::K堆串);
  EXPECT_EQ(zk::as_int(zk::ptr(r)[1]), 3);
  Value e = Zelk_获取通字符(ZK_S(""));
  EXPECT_EQ(zk::ptr(e)[0].payload, 0u);
  EXPECT_EQ(zk::ptr(e)[0].tag, 1u);
  // Slicing and cutting return heap strings even when nothing is left.
  EXPECT_EQ(Zelk_子字符串从字节序数开始(ZK_S("ab"), zk::integer(2)).tag, 0x1000Au);
}

TEST(StringPrimitives, NonStringsReadAsEmpty) {
  EXPECT_EQ(zk::as_int(Zelk_字符串字节长度(zk::integer(12345))), 0);
  // Equality compares the count fields first, so a non-string equals no string, and with equal
  // counts a non-string equals only itself; its payload is never followed.
  EXPECT_FALSE(zk::truthy(Zelk_字符串相等(zk::null(), ZK_S(""))));
  EXPECT_FALSE(zk::truthy(Zelk_字符串相等(zk::integer(5), zk::integer(7))));
  EXPECT_TRUE(zk::truthy(Zelk_字符串相等(zk::integer(5), zk::integer(5))));
  Value two[2] = {ZK_S("x"), ZK_S("y")};
  EXPECT_FALSE(zk::truthy(Zelk_字符串相等(zk::tuple_of(two, 1), ZK_S(""))));
  EXPECT_FALSE(zk::truthy(Zelk_字符串相等(ZK_S("\x01"), zk::tuple_of(two, 2))));
  EXPECT_EQ(zk::as_int(zk::ptr(Zelk_获取通字符(zk::integer(7)))[1]), 0);
  EXPECT_EQ(text(Zelk_通字符拼接(zk::integer(3))), "");
}

// Mixed text of n bytes: ASCII, two-, three- and four-byte characters.
std::string mixed(size_t n) {
  static const char* parts[] = {"a", "中", "é", "\xf0\x9f\x98\x80", " ", "字符串", "Z9"};
  std::string s;
  for (size_t i = 0; s.size() < n; i++) s += parts[i % 7];
  return s;
}

TEST(StringToolkit, LargeTextRoundTripsThroughCharacterLists) {
  zk::host::Scope scope;
  std::string s = mixed(3 << 20);
  Value* str = zk::host::handle(heap(s));
  auto chars = zk::host::call(字符串术::串转通字符, {*str});
  ASSERT_FALSE(chars.accident);
  uint64_t n = 0;
  for (Value l = *chars.value; zk::kind(l) == zk::K构造器 && zk::count(l) == 2; l = zk::ptr(l)[1]) n++;
  EXPECT_EQ(n, zk::char_count(reinterpret_cast<const unsigned char*>(s.data()), s.size()));
  auto back = zk::host::call(字符串术::通字符转串, {*chars.value});
  ASSERT_FALSE(back.accident);
  EXPECT_TRUE(text(*back.value) == s);
  auto len = zk::host::call(字符串术::串长度, {*str});
  EXPECT_EQ(uint64_t(zk::as_int(*len.value)), n);
  auto joined = zk::host::call(字符串术::间合, {ZK_S("，"), *chars.value});
  EXPECT_EQ(zk::str_len(*joined.value), s.size() + 3 * (n - 1));
}

}  // namespace
