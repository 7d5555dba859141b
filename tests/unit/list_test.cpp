// Lists: how the frame stack grows under each operation, which results share their input, and
// operations on lists of a million elements.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "runtime/host.hpp"
#include "runtime/kit.hpp"
#include "标准库/数学运算/具体列.hpp"
#include "标准库/数学运算/数组转换.hpp"
#include "标准库/数据结构/多态列.hpp"
#include "标准库/数据结构/多态列工具.hpp"

using zk::host::call;

namespace 列测试 {

// The frames in which the user functions below ran, in order.
std::vector<uintptr_t> g_frames;

ZK_FN(记帧真, 1, 0) {
  ZK_BEGIN
  g_frames.push_back(uintptr_t(F));
  ZK_RETURN(zk::阳);
  ZK_END
}

ZK_FN(记帧假, 1, 0) {
  ZK_BEGIN
  g_frames.push_back(uintptr_t(F));
  ZK_RETURN(zk::阴);
  ZK_END
}

// Two arguments: answers the second (the accumulated value of a fold).
ZK_FN(记帧二, 2, 0) {
  ZK_BEGIN
  g_frames.push_back(uintptr_t(F));
  ZK_RETURN(ARG(1));
  ZK_END
}

ZK_FN(记帧三, 3, 0) {
  ZK_BEGIN
  g_frames.push_back(uintptr_t(F));
  ZK_RETURN(ARG(2));
  ZK_END
}

ZK_FN(记帧对, 2, 0) {
  ZK_BEGIN
  g_frames.push_back(uintptr_t(F));
  ZK_RETURN(zk::tuple({ARG(0), ARG(1)}));
  ZK_END
}

ZK_FN(加一, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(zk::integer(zk::as_int(ARG(0)) + 1));
  ZK_END
}

ZK_FN(相等, 2, 0) {
  ZK_BEGIN
  ZK_RETURN(zk::boolean(ARG(0).payload == ARG(1).payload));
  ZK_END
}

ZK_FN(相加, 2, 0) {
  ZK_BEGIN
  ZK_RETURN(zk::integer(zk::as_int(ARG(0)) + zk::as_int(ARG(1))));
  ZK_END
}

// (x, s) ↦ (x + s, s + 1)
ZK_FN(加状态, 2, 0) {
  ZK_BEGIN
  ZK_RETURN(zk::tuple({zk::integer(zk::as_int(ARG(0)) + zk::as_int(ARG(1))), zk::integer(zk::as_int(ARG(1)) + 1)}));
  ZK_END
}

template <class D>
Value fn() {
  return zk::tuple({zk::code_value(zk::first_link<D>())});
}

}  // namespace 列测试

namespace {

using namespace 列测试;

Value list_of(std::initializer_list<int64_t> xs) {
  Value l = 多态列::kNil;
  for (auto it = xs.end(); it != xs.begin();) l = 多态列::cell(zk::integer(*--it), l);
  return l;
}

std::vector<int64_t> ints(Value l) {
  std::vector<int64_t> out;
  for (; 多态列::is_cell(l); l = 多态列::tail(l)) out.push_back(zk::as_int(多态列::head(l)));
  EXPECT_TRUE(多态列::is_nil(l));
  return out;
}

Value ok(zk::host::Outcome o) {
  EXPECT_FALSE(o.accident) << zk::host::text(*o.value);
  return *o.value;
}

enum class Frames { One, PerElement };

// "One": every application ran in the same frame. "Per element": each ran in a frame of its own,
// the frames moving steadily up (or, for work done on the way back, down) the stack.
void expect_frames(Frames want, size_t n) {
  ASSERT_EQ(g_frames.size(), n);
  if (want == Frames::One) {
    for (uintptr_t f : g_frames) EXPECT_EQ(f, g_frames[0]);
    return;
  }
  bool up = g_frames[1] > g_frames[0];
  for (size_t i = 1; i < n; i++) {
    if (up)
      EXPECT_GT(g_frames[i], g_frames[i - 1]) << i;
    else
      EXPECT_LT(g_frames[i], g_frames[i - 1]) << i;
  }
}

TEST(Lists, FrameGrowthFollowsEachOperation) {
  const int n = 6;
  struct Case {
    const char* what;
    Frames frames;
    std::function<zk::host::Outcome(Value)> run;
  };
  const Case cases[] = {
      {"态射", Frames::PerElement, [](Value l) { return call(多态列::态射, {l, fn<记帧真_定义>()}); }},
      {"从右折叠", Frames::PerElement,
       [](Value l) { return call(多态列::从右折叠, {fn<记帧二_定义>(), zk::integer(0), l}); }},
      {"从左折叠", Frames::One, [](Value l) { return call(多态列::从左折叠, {fn<记帧二_定义>(), zk::integer(0), l}); }},
      {"滤 keeping", Frames::PerElement, [](Value l) { return call(多态列::滤, {fn<记帧真_定义>(), l}); }},
      {"滤 dropping", Frames::One, [](Value l) { return call(多态列::滤, {fn<记帧假_定义>(), l}); }},
      {"从左态射折叠", Frames::One,
       [](Value l) { return call(多态列::从左态射折叠, {fn<记帧对_定义>(), zk::integer(0), l}); }},
      {"存在吗", Frames::PerElement, [](Value l) { return call(多态列::存在吗, {fn<记帧假_定义>(), l}); }},
      {"全部符合", Frames::PerElement, [](Value l) { return call(多态列::全部符合, {fn<记帧真_定义>(), l}); }},
      {"以起否", Frames::PerElement, [](Value l) { return call(多态列::以起否, {fn<记帧二_定义>(), l, l}); }},
      {"打表", Frames::PerElement,
       [](Value) { return call(多态列::打表, {zk::integer(6), fn<记帧真_定义>()}); }},
      {"态射二", Frames::PerElement, [](Value l) { return call(多态列工具::态射二, {fn<记帧二_定义>(), l, l}); }},
      {"查找元素序数条件", Frames::PerElement,
       [](Value l) { return call(多态列工具::查找元素序数条件, {fn<记帧假_定义>(), l}); }},
      {"条件分类", Frames::PerElement, [](Value l) { return call(多态列工具::条件分类, {l, fn<记帧真_定义>()}); }},
      {"元素分隔", Frames::One, [](Value l) { return call(多态列工具::元素分隔, {fn<记帧假_定义>(), l}); }},
      {"从右折叠带序数", Frames::PerElement,
       [](Value l) { return call(多态列工具::从右折叠带序数, {zk::integer(0), fn<记帧三_定义>(), zk::integer(0), l}); }},
      {"从左折叠带序数", Frames::One,
       [](Value l) { return call(多态列工具::从左折叠带序数, {zk::integer(0), fn<记帧三_定义>(), zk::integer(0), l}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zk::host::Scope scope;
    g_frames.clear();
    ok(c.run(list_of({1, 1, 1, 1, 1, 1})));
    expect_frames(c.frames, n);
  }
}

TEST(Lists, ResultsShareWhatTheyLeaveUnchanged) {
  zk::host::Scope scope;
  Value* a = zk::host::handle(list_of({1, 2}));
  Value* b = zk::host::handle(list_of({3, 4, 5}));

  // 放 0 gives the list itself, 放 k its k-th tail. (A call may move everything: handles are read
  // only after it.)
  uint64_t got = ok(call(多态列::放, {zk::integer(0), *b})).payload;
  EXPECT_EQ(got, b->payload);
  got = ok(call(多态列::放, {zk::integer(2), *b})).payload;
  EXPECT_EQ(got, 多态列::tail(多态列::tail(*b)).payload);

  // 附加 copies the first list and shares the second whole.
  Value* ab = zk::host::handle(ok(call(多态列::附加, {*a, *b})));
  EXPECT_EQ(ints(*ab), (std::vector<int64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(多态列::tail(多态列::tail(*ab)).payload, b->payload);
  EXPECT_NE(ab->payload, a->payload);

  // 更新第N个 shares the suffix after the replaced element.
  Value* u = zk::host::handle(ok(call(多态列工具::更新第N个, {zk::integer(0), fn<加一_定义>(), *b})));
  EXPECT_EQ(ints(*u), (std::vector<int64_t>{4, 4, 5}));
  EXPECT_EQ(多态列::tail(*u).payload, 多态列::tail(*b).payload);

  // 反转 builds new cells; the input is unchanged.
  Value* r = zk::host::handle(ok(call(多态列::反转, {*a})));
  EXPECT_EQ(ints(*r), (std::vector<int64_t>{2, 1}));
  EXPECT_EQ(ints(*a), (std::vector<int64_t>{1, 2}));
}

// A million elements (fewer in the stress build, where every call collects). The operations that
// the simple algorithms would make quadratic must finish here too.
TEST(Lists, LongLists) {
  const int64_t n = zk::kStress ? 3000 : 1000000;
  zk::host::Scope scope;
  Value* l = zk::host::handle(ok(call(多态列工具::整数范围, {zk::integer(0), zk::integer(n)})));

  EXPECT_EQ(zk::as_int(ok(call(多态列::长度, {*l}))), n);
  EXPECT_EQ(zk::as_int(ok(call(多态列::从左折叠, {fn<相加_定义>(), zk::integer(0), *l}))), n * (n - 1) / 2);
  EXPECT_EQ(zk::as_int(ok(call(具体列::求和, {*l}))), n * (n - 1) / 2);

  Value* m = zk::host::handle(ok(call(多态列::态射, {*l, fn<加一_定义>()})));
  {
    std::vector<int64_t> v = ints(*m);
    ASSERT_EQ(int64_t(v.size()), n);
    EXPECT_EQ(v.front(), 1);
    EXPECT_EQ(v.back(), n);
  }

  Value* r = zk::host::handle(ok(call(多态列::反转, {*l})));
  {
    std::vector<int64_t> v = ints(*r);
    ASSERT_EQ(int64_t(v.size()), n);
    for (int64_t i = 0; i < n; i++)
      if (v[size_t(i)] != n - 1 - i) FAIL() << "反转 at " << i;
  }

  Value* suffix = zk::host::handle(ok(call(多态列::放, {zk::integer(n - 3), *l})));
  EXPECT_TRUE(zk::truthy(ok(call(多态列::以终否, {fn<相等_定义>(), *suffix, *l}))));
  EXPECT_FALSE(zk::truthy(ok(call(多态列::以终否, {fn<相等_定义>(), *suffix, *r}))));

  Value* t = zk::host::handle(ok(call(多态列::结尾放, {zk::integer(1), *l})));
  EXPECT_EQ(zk::as_int(ok(call(多态列::长度, {*t}))), n - 1);

  Value* s = zk::host::handle(ok(call(多态列::从左态射折叠, {fn<加状态_定义>(), zk::integer(0), *l})));
  ASSERT_TRUE(zk::is_tuple(*s, 2));
  EXPECT_EQ(zk::as_int(zk::ptr(*s)[1]), n);
  {
    std::vector<int64_t> v = ints(zk::ptr(*s)[0]);
    ASSERT_EQ(int64_t(v.size()), n);
    EXPECT_EQ(v.back(), 2 * (n - 1));
  }

  Value* arr = zk::host::handle(ok(call(数组转换::多态列转数组, {*l})));
  EXPECT_EQ(zk::as_int(zk::ptr(*arr)[1]), n);
  Value* back = zk::host::handle(ok(call(数组转换::数组转多态列, {*arr})));
  EXPECT_EQ(ints(*back), ints(*l));
}

}  // namespace
