// Number and byte-string primitives: what the evaluator's tables cannot see (tag words, NaN bits,
// slot counts, limits that need strings of gigabytes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "runtime/bytes.hpp"
#include "runtime/module.hpp"
#include "runtime/heap.hpp"
#include "runtime/host.hpp"
#include "runtime/number.hpp"
#include "标准库/数据结构/整数操作.hpp"
#include "标准库/数据结构/爻术.hpp"

namespace {

uint64_t bits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

// Primitives copy the sign into the tag; library arithmetic writes the plain tag 2.
TEST(Number, IntegerResultTags) {
  Value neg = Zelk_整数加(zk::integer(-5), zk::integer(2));
  EXPECT_EQ(neg.payload, uint64_t(-3));
  EXPECT_EQ(neg.tag, 0xFFFFFFFFFFFFFF02ull);
  EXPECT_EQ(Zelk_整数乘(zk::integer(-4), zk::integer(-2)).tag, 2u);
  EXPECT_EQ(Zelk_整数除(zk::integer(INT64_MIN), zk::integer(-1)).tag, 0xFFFFFFFFFFFFFF02ull);
  EXPECT_EQ(Zelk_小数转整数(zk::real(-1e300)).tag, 0xFFFFFFFFFFFFFF02ull);

  zk::host::Scope s;
  auto r = zk::host::call(整数操作::减, {zk::integer(1), zk::integer(9)});
  ASSERT_FALSE(r.accident);
  EXPECT_EQ(r.value->payload, uint64_t(-8));
  EXPECT_EQ(r.value->tag, 2u);
}

// The boolean module and the comparisons built on it make tag-0 booleans; 等 and 大于 make kind 5.
TEST(Number, BooleanTags) {
  zk::host::Scope s;
  struct Case {
    Value* f;
    std::initializer_list<Value> args;
    Value want;
  } cases[] = {
      {&整数操作::等, {zk::integer(3), zk::integer(3)}, {1, 5}},
      {&整数操作::大于, {zk::integer(-1), zk::integer(0)}, {0, 5}},
      {&整数操作::等零, {zk::integer(0)}, {1, 5}},
      {&整数操作::不等于, {zk::integer(3), zk::integer(4)}, {1, 0}},
      {&整数操作::小于, {zk::integer(INT64_MIN), zk::integer(0)}, {1, 0}},
      {&爻术::非, {zk::boolean(true)}, {0, 0}},
      {&爻术::且, {zk::boolean(true), zk::阳}, {1, 0}},
      {&爻术::爻相等, {zk::boolean(false), zk::阴}, {1, 0}},
  };
  for (const Case& c : cases) {
    auto r = zk::host::call(*c.f, c.args);
    ASSERT_FALSE(r.accident);
    EXPECT_EQ(r.value->payload, c.want.payload);
    EXPECT_EQ(r.value->tag, c.want.tag);
  }
}

// An invalid operation gives the positive default NaN here too; a NaN of either sign is "nan".
TEST(Number, NaNLikeArm) {
  EXPECT_EQ(Zelk_小数除(zk::real(0.0), zk::real(0.0)).payload, 0x7FF8000000000000ull);
  EXPECT_EQ(Zelk_小数减(zk::real(INFINITY), zk::real(INFINITY)).payload, 0x7FF8000000000000ull);
  EXPECT_EQ(Zelk_小数乘(zk::real(0.0), zk::real(-INFINITY)).payload, 0x7FF8000000000000ull);
  // A NaN operand goes through unchanged.
  Value quiet{0x7FF8000000000123ull, 3};
  EXPECT_EQ(Zelk_小数加(quiet, zk::real(1.0)).payload, 0x7FF8000000000123ull);

  zk::host::Scope s;
  Value neg_nan{bits(-std::nan("")) | 0x8000000000000000ull, 3};
  EXPECT_EQ(zk::host::text(*zk::host::handle(Zelk_小数转字符串(neg_nan))), "nan");
  EXPECT_EQ(zk::as_int(Zelk_小数转整数(neg_nan)), 0);
}

// Each module's table: its path, its definitions in order, and which cells share one closure.
// Names in one group hold the same closure; every other closure of the module is its own, and the
// constants carry their constructor tag words.
TEST(Number, ModuleTables) {
  struct Case {
    int order;
    const char* path;
    const char* names;
    std::vector<std::vector<std::string>> shared;
    std::vector<std::pair<std::string, uint64_t>> constants;
  } cases[] = {
      {15, "标准库/数学运算/大小", "大小 大于关系 小于关系 等于关系", {},
       {{"大小", 0x1000D}, {"大于关系", 0x1000D}, {"小于关系", 0x2000D}, {"等于关系", 0x3000D}}},
      {16, "标准库/数学运算/转换", "整数转小数 小数转整数", {}, {}},
      {17, "标准库/数学运算/随机", "获取随机整数 获取随机小数", {}, {}},
      {19, "标准库/数据结构/字节串", "字节串 空字节串 字节串长度 字节串取字节 字符串转字节串 单字节串 拼接字节串", {},
       {{"字节串", 0x1000D}}},
      {20, "标准库/数据结构/小数操作", "加 乘 除以 减 小数表示 表示 理解小数", {}, {}},
      {21, "标准库/数据结构/爻术", "非 且 或者 爻表示 爻相等", {}, {}},
      {22, "标准库/数据结构/整数操作",
       "等 整数相等 等于 大于 不等于 小于 加 乘 除以 表示 整数表示 减 等零 理解整数 整数最大值",
       {{"等", "整数相等", "等于"}, {"表示", "整数表示"}}, {}},
  };
  for (const Case& c : cases) {
    const zk::Module* m = zk::module_at(c.order);
    ASSERT_NE(m, nullptr) << c.order;
    EXPECT_STREQ(m->path, c.path);
    std::string names;
    for (size_t i = 0; i < m->ndefs; i++) names += (i ? " " : "") + std::string(m->defs[i].name);
    EXPECT_EQ(names, c.names);

    auto group = [&](const std::string& n) -> int {
      for (size_t g = 0; g < c.shared.size(); g++)
        if (std::find(c.shared[g].begin(), c.shared[g].end(), n) != c.shared[g].end()) return int(g);
      return -1;
    };
    for (size_t i = 0; i < m->ndefs; i++) {
      const zk::Definition& d = m->defs[i];
      Value v = *d.cell;
      auto k = std::find_if(c.constants.begin(), c.constants.end(), [&](auto& p) { return p.first == d.name; });
      if (k != c.constants.end()) {
        EXPECT_EQ(v.payload, 0u) << d.name;
        EXPECT_EQ(v.tag, k->second) << d.name;
        continue;
      }
      ASSERT_EQ(v.tag, 0x10001u) << d.name << ": a 1-tuple closure";
      for (size_t j = 0; j < i; j++) {
        Value w = *m->defs[j].cell;
        if (w.tag != 0x10001u) continue;
        bool same = group(d.name) >= 0 && group(d.name) == group(m->defs[j].name);
        EXPECT_EQ(v.payload == w.payload, same) << d.name << " / " << m->defs[j].name;
      }
    }
  }
}

// Random numbers come from the system generator: r mod n with n unsigned, r itself for n = 0.
TEST(Number, RandomRanges) {
  std::srand(7);
  int64_t r = std::rand();
  std::srand(7);
  EXPECT_EQ(zk::as_int(Zelk_获取随机整数(zk::integer(1000))), r % 1000);

  bool seen[10] = {};
  for (int i = 0; i < 20000; i++) {
    int64_t v = zk::as_int(Zelk_获取随机整数(zk::integer(10)));
    ASSERT_TRUE(v >= 0 && v < 10) << v;
    seen[v] = true;
  }
  for (bool s : seen) EXPECT_TRUE(s);

  // Bounds that no draw reaches give the raw draw: 0, any negative bound, and 2^40.
  for (int64_t bound : {int64_t(0), int64_t(-1), INT64_MIN, int64_t(1) << 40}) {
    int64_t high = 0;
    for (int i = 0; i < 1000; i++) {
      int64_t v = zk::as_int(Zelk_获取随机整数(zk::integer(bound)));
      ASSERT_TRUE(v >= 0 && v <= 2147483647) << v;
      high = std::max(high, v);
    }
    EXPECT_GE(high, int64_t(1) << 30) << bound;
  }

  double lo = 1, hi = 0;
  for (int i = 0; i < 10000; i++) {
    double d = zk::as_double(Zelk_获取随机小数());
    ASSERT_TRUE(d >= 0.0 && d <= 1.0) << d;
    lo = std::min(lo, d);
    hi = std::max(hi, d);
  }
  EXPECT_LT(lo, 0.01);
  EXPECT_GT(hi, 0.99);
}

// The string layout: header tag, slot count, NUL and zero padding.
TEST(Bytes, JoinLayout) {
  struct {
    const char* a;
    size_t la;
    const char* b;
    size_t lb;
    uint64_t slots;
  } cases[] = {
      {"", 0, "", 0, 2},
      {"0123456", 7, "89abcde", 7, 2},
      {"0123456", 7, "89abcdef", 8, 2},
      {"01234567", 8, "89abcdef", 8, 3},
      {"a\0b", 3, "", 0, 2},
  };
  for (auto c : cases) {
    Value* before = Zelk_当前分配指针;
    Value r = Zelk_字节串_拼接(zk::static_string(c.a, c.la), zk::static_string(c.b, c.lb));
    uint64_t len = c.la + c.lb;
    EXPECT_EQ(uint64_t(Zelk_当前分配指针 - before), c.slots);
    EXPECT_EQ(r.payload, uint64_t(before));
    EXPECT_EQ(r.tag, (len + 1) * 65536 + 10);
    EXPECT_EQ(before[0].payload, 0u);
    EXPECT_EQ(before[0].tag, (len + 1) * 65536 + 11);
    const char* p = reinterpret_cast<const char*>(before + 1);
    EXPECT_EQ(std::memcmp(p, c.a, c.la), 0);
    EXPECT_EQ(std::memcmp(p + c.la, c.b, c.lb), 0);
    for (uint64_t i = len; i < (c.slots - 1) * 16; i++) EXPECT_EQ(p[i], 0) << i;
  }
  Value* before = Zelk_当前分配指针;
  Value e = Zelk_字节串_空();
  EXPECT_EQ(Zelk_当前分配指针 - before, 2);
  EXPECT_EQ(e.tag, 0x1000Au);
  EXPECT_EQ(before[0].tag, 0x1000Bu);
  Value one = Zelk_字节串_单字节(zk::integer(0));
  EXPECT_EQ(one.tag, 0x2000Au);
  EXPECT_EQ(zk::ptr(one)[0].tag, 0x2000Bu);
}

// Join limits: checked from the lengths alone, before a byte is read (the operands here claim
// gigabytes over a few real bytes).
TEST(Bytes, JoinLimits) {
  static const char few[16] = "abc";
  auto claim = [](uint64_t len) { return Value{uint64_t(few), (len + 1) * 65536 + 4}; };
  // Totals of 2^32 and more.
  EXPECT_EXIT(Zelk_字节串_拼接(claim(4294967294ull), claim(2)), testing::ExitedWithCode(1),
              "^拼接字节串：结果长度超过运行时上限\n$");
  EXPECT_EXIT(Zelk_字节串_拼接(claim(4294967294ull), claim(4294967294ull)), testing::ExitedWithCode(1),
              "^拼接字节串：结果长度超过运行时上限\n$");
  // A total of exactly 4294967295 passes the first test and fails the second.
  EXPECT_EXIT(Zelk_字节串_拼接(claim(4294967290ull), claim(5)), testing::ExitedWithCode(1),
              "^字节串长度超过运行时上限\n$");
}

}  // namespace
