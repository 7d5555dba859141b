// List search and the dictionary: what their results share with their arguments, and the frames
// their scans take, which the case tables cannot see.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/host.hpp"
#include "runtime/kit.hpp"
#include "runtime/number.hpp"
#include "标准库/数据结构/列表搜索.hpp"
#include "标准库/数据结构/可选值.hpp"
#include "标准库/数据结构/多态列.hpp"
#include "标准库/数据结构/多态列工具.hpp"
#include "标准库/数据结构/字典术.hpp"

using zk::host::call;

namespace 字典测试 {

std::vector<uintptr_t> g_frames;

// Integer keys equal, recording the frame each comparison ran in.
ZK_FN(记帧等, 2, 0) {
  ZK_BEGIN
  g_frames.push_back(uintptr_t(F));
  ZK_RETURN(zk::boolean(ARG(0).payload == ARG(1).payload));
  ZK_END
}

// i ↦ (the decimal text of i, i)
ZK_FN(条目, 1, 0) {
  ZK_BEGIN
  {
    Value k = Zelk_整数转字符串(ARG(0));
    ZK_RETURN(zk::tuple({k, ARG(0)}));
  }
  ZK_END
}

ZK_FN(加一, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(zk::integer(zk::as_int(ARG(0)) + 1));
  ZK_END
}

template <class D>
Value fn() {
  return zk::tuple({zk::code_value(zk::first_link<D>())});
}

}  // namespace 字典测试

namespace {

using namespace 字典测试;
using 多态列::head;
using 多态列::tail;

Value ok(zk::host::Outcome o) {
  EXPECT_FALSE(o.accident) << zk::host::text(*o.value);
  return *o.value;
}

Value key(const std::string& s) { return Zelk_创建堆字节串(s.data(), s.size()); }

// Entries (k, v) for the few keys given, values 0, 1, 2 ...
Value entries(const std::vector<std::string>& keys) {
  Value l = 多态列::kNil;
  for (size_t i = keys.size(); i-- > 0;) l = 多态列::cell(zk::tuple({key(keys[i]), zk::integer(int64_t(i))}), l);
  return l;
}

bool same(Value a, Value b) { return a.payload == b.payload && a.tag == b.tag; }

TEST(ListSearch, DeleteCopiesTheEntriesBeforeTheMatchAndSharesTheRest) {
  zk::host::Scope scope;
  Value* l = zk::host::handle(entries({"a", "b", "c", "d"}));
  Value* r = zk::host::handle(ok(call(列表搜索::列表删除, {*l, ZK_S("c")})));
  Value b = tail(*l), c = tail(b), d = tail(c);
  // Behind the match: the very tail of the argument.
  EXPECT_TRUE(same(tail(tail(*r)), d));
  // In front of it: new cells holding new pairs of the same key and value.
  for (Value x = *r, y = *l; !same(x, d); x = tail(x), y = tail(y)) {
    EXPECT_NE(x.payload, y.payload);
    EXPECT_NE(head(x).payload, head(y).payload);
    EXPECT_TRUE(zk::is_tuple(head(x), 2));
    EXPECT_TRUE(same(zk::ptr(head(x))[0], zk::ptr(head(y))[0]));
    EXPECT_TRUE(same(zk::ptr(head(x))[1], zk::ptr(head(y))[1]));
  }
  // The argument is unchanged.
  EXPECT_TRUE(same(tail(c), d));
  // A match at the front is the tail itself. (A call may move everything: handles are read only
  // after it.)
  Value front = ok(call(列表搜索::列表删除, {*l, ZK_S("a")}));
  EXPECT_TRUE(same(front, tail(*l)));
}

TEST(ListSearch, ScansOfLongListsTakeNoFrames) {
  zk::host::Scope scope;
  // Fewer in the stress build, where each call that builds an entry collects.
  const int64_t n = zk::kStress ? 3000 : 300000;
  Value* l = zk::host::handle(ok(call(多态列工具::整数范围, {zk::integer(0), zk::integer(n)})));
  *l = ok(call(多态列::态射, {*l, fn<条目_定义>()}));
  Value* k = zk::host::handle(key(std::to_string(n - 1)));
  EXPECT_EQ(zk::as_int(ok(call(列表搜索::列表读取, {*l, *k}))), n - 1);
  Value found = ok(call(列表搜索::列表查找, {*l, *k}));
  ASSERT_TRUE(可选值::is_some(found));
  // Deleting the last entry copies all the others.
  Value* r = zk::host::handle(ok(call(列表搜索::列表删除, {*l, *k})));
  int64_t len = 0;
  for (Value x = *r; 多态列::is_cell(x); x = tail(x)) len++;
  EXPECT_EQ(len, n - 1);
}

TEST(ListSearch, TheCallersEqualityRunsInOneFrame) {
  zk::host::Scope scope;
  Value l = 多态列::kNil;
  for (int i = 6; i-- > 0;) l = 多态列::cell(zk::tuple({zk::integer(i), zk::integer(i * 10)}), l);
  Value* lh = zk::host::handle(l);
  g_frames.clear();
  Value r = ok(call(列表搜索::通用列表查找, {fn<记帧等_定义>(), *lh, zk::integer(5)}));
  ASSERT_TRUE(可选值::is_some(r));
  EXPECT_EQ(zk::as_int(zk::ptr(r)[0]), 50);
  ASSERT_EQ(g_frames.size(), 6u);
  for (uintptr_t f : g_frames) EXPECT_EQ(f, g_frames[0]);
}

TEST(Dictionary, ChangesShareWhatTheyKeep) {
  zk::host::Scope scope;
  Value* l = zk::host::handle(entries({"a", "b"}));
  Value* d = zk::host::handle(字典术::dict(*l));

  // Deleting an absent key where it may be gives back the very dictionary.
  Value kept = ok(call(字典术::串典删除如果存在, {*d, ZK_S("z")}));
  EXPECT_TRUE(same(kept, *d));

  // Insertion puts one new cell in front of the old list.
  Value i = ok(call(字典术::串典插入, {*d, ZK_S("c"), zk::integer(7)}));
  EXPECT_TRUE(same(tail(字典术::entries(i)), *l));

  // 串典操作 of an absent key: a new list of the same pairs.
  Value o = ok(call(字典术::串典操作, {*d, ZK_S("z"), fn<加一_定义>()}));
  Value x = 字典术::entries(o);
  EXPECT_NE(x.payload, l->payload);
  EXPECT_TRUE(same(head(x), head(*l)));
  EXPECT_TRUE(same(head(tail(x)), head(tail(*l))));

  // With the key: that entry is a new pair, the others stay themselves.
  o = ok(call(字典术::串典操作, {*d, ZK_S("b"), fn<加一_定义>()}));
  x = 字典术::entries(o);
  EXPECT_TRUE(same(head(x), head(*l)));
  EXPECT_EQ(zk::as_int(zk::ptr(head(tail(x)))[1]), 2);
  EXPECT_EQ(zk::as_int(zk::ptr(head(tail(*l)))[1]), 1);
}

}  // namespace
