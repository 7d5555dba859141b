// The runtime core: values, the collector, calls, start-up, exceptions and references.
#include <gtest/gtest.h>

#include <regex>

#include "runtime/host.hpp"
#include "runtime/kit.hpp"
#include "runtime/osenv.hpp"
#include "runtime/reference.hpp"
#include "support/proc.hpp"
#include "标准库/控制/惰性求值.hpp"
#include "标准库/数据结构/多态列.hpp"
#include "标准库/数据结构/函数操作.hpp"
#include "标准库/语言核心/异常.hpp"
#include "标准库/语言核心/引用.hpp"
#include "标准库/语言核心/续延.hpp"

using zk::host::call;
using zk::host::dump;

namespace 测试 {

ZK_PROGRAM("测试/核心");

ZK_FN(加, 2, 0) {
  ZK_BEGIN
  ZK_RETURN(zk::integer(zk::as_int(ARG(0)) + zk::as_int(ARG(1))));
  ZK_END
}

// 数到 n: a tail-recursive loop that also checks it stays in the frame it started in.
Value* g_loop_frame;
bool g_loop_moved;
ZK_FN(数到, 1, 0) {
  ZK_BEGIN
  if (!g_loop_frame) g_loop_frame = F;
  if (F != g_loop_frame) g_loop_moved = true;
  if (zk::as_int(ARG(0)) == 0) ZK_RETURN(zk::integer(7));
  ZK_TAIL(数到, zk::integer(zk::as_int(ARG(0)) - 1));
  ZK_END
}

// 倒数 n: a loop of tail calls that enters a new closure of the same body at each step, the count
// left in the closure and what was counted in a fresh tuple, so that every step reads what the
// step before wrote and collections fall between the steps.
ZK_CLOSURE_FN(倒数环, 1, 0) {
  ZK_BEGIN
  if (F != g_loop_frame) g_loop_moved = true;
  {
    int64_t left = zk::as_int(CAPT(1)), done = zk::as_int(zk::ptr(ARG(0))[0]);
    if (left == 0) ZK_RETURN(zk::integer(done));
    Value counted = zk::tuple({zk::integer(done + 1), zk::null(), zk::null(), zk::null()});
    ZK_TAIL(ZK_CLOSURE(倒数环, zk::integer(left - 1)), counted);
  }
  ZK_END
}

ZK_FN(倒数, 1, 0) {
  ZK_BEGIN
  g_loop_frame = F;
  ZK_TAIL(ZK_CLOSURE(倒数环, ARG(0)), zk::tuple({zk::integer(0)}));
  ZK_END
}

// 自调 n: a body with native state that enters itself again, by known calls and tail calls in
// turn, and counts the entries at which that state was not fresh. (Reading it after the call,
// where it is fresh too, is what the check pass rejects.)
int g_stale_native;
ZK_FN(自调, 1, 0) {
  ZK_NATIVE(int, seen);
  ZK_BEGIN
  if (seen != 0) g_stale_native++;
  seen = 1;
  if (zk::as_int(ARG(0)) == 0) ZK_RETURN(zk::integer(0));
  if (zk::as_int(ARG(0)) % 2) ZK_TAIL(自调, zk::integer(zk::as_int(ARG(0)) - 1));
  ZK_CALL_KNOWN(自调, ZK_SELF, zk::integer(zk::as_int(ARG(0)) - 1));
  ZK_RETURN(zk::integer(zk::as_int(RESULT) + 1));
  ZK_END
}

ZK_FN(抛, 1, 0) {
  ZK_BEGIN
  ZK_RAISE("x");
  ZK_END
}

ZK_FN(常五, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(zk::integer(5));
  ZK_END
}

// 抛出参数 e: raises its argument.
ZK_FN(抛出参数, 1, 0) {
  ZK_BEGIN
  ZK_TAIL(异常::抛出异常, ARG(0));
  ZK_END
}

// 接住 e: the handler that answers ("接住", e).
ZK_FN(接住, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(zk::tuple({ZK_S("接住"), ARG(0)}));
  ZK_END
}

// 再抛 e: a handler that raises again, with "再" as message.
ZK_FN(再抛, 1, 0) {
  ZK_BEGIN
  ZK_RAISE("再");
  ZK_END
}

// 内层 _: 尝试运行 抛 接住 nested in an outer 尝试运行 whose handler must not run.
ZK_FN(内层, 1, 0) {
  ZK_BEGIN
  ZK_TAIL(异常::尝试运行, 抛, 接住);
  ZK_END
}

// 内层再抛 _: the inner handler raises; the outer catches.
ZK_FN(内层再抛, 1, 0) {
  ZK_BEGIN
  ZK_TAIL(异常::尝试运行, 抛, 再抛);
  ZK_END
}

// 逃出循环 k: loops counting up from 0 and leaves through k at 7, with a handler installed
// inside the loop that the escape must undo.
ZK_FN(循环体, 2, 0) {
  ZK_BEGIN
  if (zk::as_int(ARG(1)) == 7) ZK_TAIL(ARG(0), zk::integer(7));
  ZK_TAIL(循环体, ARG(0), zk::integer(zk::as_int(ARG(1)) + 1));
  ZK_END
}
ZK_FN(逃出循环, 1, 0) {
  ZK_BEGIN
  Zelk_设置当前异常处理器(zk::tuple({zk::code_value(&抛_定义::body)}));
  ZK_CALL(循环体, ARG(0), zk::integer(0));
  ZK_RETURN(zk::integer(-1));
  ZK_END
}

// 造表 n: a list of n integers, by non-tail recursion, allocating a cell per level.
ZK_FN(造表, 1, 0) {
  ZK_BEGIN
  if (zk::as_int(ARG(0)) == 0) ZK_RETURN(zk::ctor_const(1));
  ZK_CALL(造表, zk::integer(zk::as_int(ARG(0)) - 1));
  ZK_RETURN(zk::ctor(2, {ARG(0), RESULT}));
  ZK_END
}

// The one-line forms: each must be the five-line body it stands for.
ZK_WRAP(拼接, Zelk_字符串拼接);      // two parameters in order; room made first
ZK_WRAP(此刻, Zelk_获取当前纳秒时间);  // no parameter: one argument, ignored
ZK_FN_RETURN(成对, 2, zk::tuple({ARG(1), ARG(0)}));
ZK_FN_TAIL(倒加, 2, 加, ARG(1), zk::integer(zk::as_int(ARG(0)) * 10));

}  // namespace 测试

namespace {

Value list_of(std::initializer_list<int64_t> xs) {
  std::vector<int64_t> v(xs);
  Value l = zk::ctor_const(1);
  for (size_t i = v.size(); i-- > 0;) l = zk::ctor(2, {zk::integer(v[i]), l});
  return l;
}

void collect_now() {
  // A collection with nothing but the handles and the roots live.
  Value* top = zk::host::handle(zk::null());
  Zelk_函数调用前垃圾回收(zk::frame_value(top + 1), zk::integer(0));
}

TEST(Values, HeapStringLayout) {
  struct Case {
    size_t len;
    uint64_t slots;
  } cases[] = {{0, 2}, {1, 2}, {15, 2}, {16, 3}, {31, 3}, {32, 4}};
  for (auto c : cases) {
    std::string bytes(c.len, 'a');
    Value* before = Zelk_当前分配指针;
    Value s = Zelk_创建堆字节串(bytes.data(), c.len);
    EXPECT_EQ(uint64_t(Zelk_当前分配指针 - before), c.slots) << c.len;
    EXPECT_EQ(s.tag, (c.len + 1) * 65536 + 10) << c.len;
    EXPECT_EQ(zk::ptr(s)[0].tag, (c.len + 1) * 65536 + 11) << c.len;
    EXPECT_EQ(zk::ptr(s)[0].payload, 0u);
    EXPECT_EQ(zk::str_bytes(s)[c.len], 0);
    EXPECT_EQ(std::string(zk::str_bytes(s), c.len), bytes);
  }
  EXPECT_EQ(ZK_S("").tag, 0x10004u);
  EXPECT_EQ(ZK_S("123456789012345678901234").tag, 0x190004u);
}

TEST(Values, Dump) {
  zk::host::Scope scope;
  EXPECT_EQ(dump(list_of({1})), "<构造器(2)：元组(2): [整数：1, <构造器(1)：元组(0): []>]>");
  std::string seven = dump(list_of({1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(seven,
            "<构造器(2)：元组(2): [整数：1, <构造器(2)：元组(2): [整数：2, <构造器(2)：元组(2): [整数：3, "
            "<构造器(2)：元组(2): [整数：4, <构造器(2)：元组(2): [整数：5, <构造器(2)：...>]>]>]>]>]>");
  struct Case {
    Value v;
    const char* text;
  } cases[] = {
      {zk::null(), "（空值）"},
      {zk::integer(-3), "整数：-3"},
      {zk::real(2.5), "小数：2.500000"},
      {ZK_S("abc"), "静态字节串（长度：3）"},
      {zk::boolean(true), "爻：阳"},
      {zk::boolean(false), "爻：阴"},
      {zk::阳, "（空值）"},
      {Value{0, 12}, "未知类型：12"},
      {zk::ctor_const(2), "<构造器(2)：元组(0): []>"},
      {zk::tuple({zk::integer(1), zk::integer(2)}), "元组(2): [整数：1, 整数：2]"},
  };
  for (auto& c : cases) EXPECT_EQ(dump(c.v), c.text);
  EXPECT_EQ(dump(Zelk_创建堆字节串("ab", 2)), "堆字节串（长度：2）");
  // The address kinds show the payload in the platform's %p form; a string header its length.
  char addr[32];
  snprintf(addr, sizeof addr, "%p", (void*)0x1230);
  struct AddrCase {
    unsigned kind;
    const char* label;
  } addr_cases[] = {{6, "函数指针："}, {7, "静态对象指针："}, {8, "栈指针："}, {9, "转移地址："}};
  for (auto& c : addr_cases) EXPECT_EQ(dump(Value{0x1230, c.kind}), std::string(c.label) + addr);
  EXPECT_EQ(dump(Value{0, 4 * 65536 + 11}), "字节串头（长度：3）");
  EXPECT_EQ(dump(Value{0, 15}), "未知类型：15");
}

TEST(Values, PrintGeneric) {
  EXPECT_EXIT(
      {
        Zelk_打印通用值(ZK_S("x"), zk::integer(5));
        exit(0);
      },
      testing::ExitedWithCode(0), "^\\[Zelk通用值打印\\] x: 整数：5\n$");
  // A label that is not a string (a constant constructor has payload 0 and a nonzero count) is
  // shown as its dump, never read as bytes.
  EXPECT_EXIT(
      {
        Zelk_打印通用值(zk::ctor_const(2), zk::integer(5));
        Zelk_打印通用值(zk::prim_integer(-1), zk::integer(6));
        exit(0);
      },
      testing::ExitedWithCode(0),
      "^\\[Zelk通用值打印\\] <构造器\\(2\\)：元组\\(0\\): \\[\\]>: 整数：5\n"
      "\\[Zelk通用值打印\\] 整数：-1: 整数：6\n$");
}

TEST(Values, FatalErrors) {
  EXPECT_EXIT(报错并中止("出错了"), testing::ExitedWithCode(1), "^出错了\n$");
  EXPECT_DEATH(Zelk_运行时报错并中止(ZK_S("不认识的调用序数"), zk::integer(9)), "不认识的调用序数\n整数：9");
}

TEST(Collector, SharedObjectCopiedOnce) {
  zk::host::Scope scope;
  Value t = zk::tuple({zk::integer(1), Zelk_创建堆字节串("0123456789abcdef", 16)});
  Value* a = zk::host::handle(t);
  Value* b = zk::host::handle(t);
  Value* c = zk::host::handle(zk::tuple({t, t}));
  uint64_t n = 垃圾回收次数;
  collect_now();
  EXPECT_EQ(垃圾回收次数, n + 1);
  EXPECT_NE(a->payload, t.payload);
  EXPECT_EQ(a->payload, b->payload);
  EXPECT_EQ(zk::ptr(*c)[0].payload, a->payload);
  EXPECT_EQ(zk::ptr(*c)[1].payload, a->payload);
  EXPECT_EQ(zk::host::text(zk::ptr(*a)[1]), "0123456789abcdef");
  EXPECT_EQ(zk::as_int(zk::ptr(*a)[0]), 1);
  // A closure held by a definition cell (a root), a frame slot and a field is copied once too.
  Value before = 测试::加;
  Value* slot = zk::host::handle(测试::加);
  Value* field = zk::host::handle(zk::tuple({测试::加}));
  collect_now();
  EXPECT_NE(测试::加.payload, before.payload);
  EXPECT_EQ(slot->payload, 测试::加.payload);
  EXPECT_EQ(zk::ptr(*field)[0].payload, 测试::加.payload);
  EXPECT_EQ(测试::加.tag, before.tag);
}

TEST(Collector, StringBytesThatLookLikeValuesAreSkipped) {
  zk::host::Scope scope;
  // Bytes that read as a tuple value pointing into the heap must not be forwarded.
  Value fake[2] = {zk::tuple({zk::integer(1)}), zk::null()};
  std::string bytes(reinterpret_cast<const char*>(fake), sizeof fake);
  Value* s = zk::host::handle(Zelk_创建堆字节串(bytes.data(), bytes.size()));
  collect_now();
  EXPECT_EQ(zk::host::text(*s), bytes);
}

TEST(Collector, StaticDataLeftAlone) {
  static Value statics[2] = {zk::integer(1), zk::integer(2)};
  zk::host::Scope scope;
  Value* h = zk::host::handle(zk::tuple_of(statics, 2));
  Value* c = zk::host::handle(Value{uint64_t(statics), zk::ctor_tag(2, 2)});
  collect_now();
  EXPECT_EQ(zk::ptr(*h), statics);
  EXPECT_EQ(zk::ptr(*c), statics);
}

TEST(Collector, NothingLiveLeavesAnEmptyHeap) {
  EXPECT_EXIT(
      {
        uint64_t size = uint64_t(当前堆结束 - 当前堆);
        垃圾回收根数量 = 0;  // no roots, and no handles below the collection's frame
        Zelk_函数调用前垃圾回收(zk::frame_value(Zelk栈开始), zk::integer(0));
        exit(Zelk_当前分配指针 == 当前堆 && uint64_t(当前堆结束 - 当前堆) == size ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(Collector, HandlesSurviveCollectionsDuringCalls) {
  zk::host::Scope scope;
  Value* kept = zk::host::handle(list_of({4, 5, 6}));
  uint64_t n = 垃圾回收次数;
  // Allocate until collections have run, whatever size earlier tests left the heap at.
  for (int i = 0; i < 64 && 垃圾回收次数 < n + 2; i++) {
    auto r = call(测试::造表, {zk::integer(zk::kStress ? 2000 : 3000000)});
    ASSERT_FALSE(r.accident);
  }
  EXPECT_GE(垃圾回收次数, n + 2);
  EXPECT_EQ(dump(*kept), dump(list_of({4, 5, 6})));
}

TEST(Calls, PartialApplication) {
  zk::host::Scope scope;
  auto add3 = call(测试::加, {zk::integer(3)});
  ASSERT_FALSE(add3.accident);
  EXPECT_EQ(zk::kind(*add3.value), zk::K元组);
  auto a = call(*add3.value, {zk::integer(4)});
  auto b = call(*add3.value, {zk::integer(10)});
  EXPECT_EQ(zk::as_int(*a.value), 7);
  EXPECT_EQ(zk::as_int(*b.value), 13);
  EXPECT_EQ(zk::as_int(*call(测试::加, {zk::integer(1), zk::integer(2)}).value), 3);
}

TEST(Calls, TailLoopOfAMillionStaysInOneFrame) {
  测试::g_loop_frame = nullptr;
  测试::g_loop_moved = false;
  auto r = call(测试::数到, {zk::integer(zk::kStress ? 20000 : 1000000)});
  EXPECT_EQ(zk::as_int(*r.value), 7);
  EXPECT_FALSE(测试::g_loop_moved);
}

TEST(Calls, TailLoopThroughNewClosuresAcrossCollections) {
  测试::g_loop_moved = false;
  uint64_t before = 垃圾回收次数;
  const int64_t n = zk::kStress ? 20000 : 3000000;
  auto r = call(测试::倒数, {zk::integer(n)});
  ASSERT_FALSE(r.accident);
  EXPECT_EQ(zk::as_int(*r.value), n);
  EXPECT_FALSE(测试::g_loop_moved);
  EXPECT_GT(垃圾回收次数, before);
}

TEST(Calls, NativeStateIsFreshWhenABodyEntersItself) {
  测试::g_stale_native = 0;
  auto r = call(测试::自调, {zk::integer(1000)});
  ASSERT_FALSE(r.accident);
  EXPECT_EQ(zk::as_int(*r.value), 500);
  EXPECT_EQ(测试::g_stale_native, 0);
}

TEST(Calls, CoreDefinitions) {
  zk::host::Scope scope;
  EXPECT_EQ(zk::as_int(*call(惰性求值::行, {测试::常五}).value), 5);
  // 柯里化 f 1 2 hands f the pair (1, 2).
  auto p = call(函数操作::柯里化, {测试::接住, zk::integer(1), zk::integer(2)});
  EXPECT_EQ(dump(zk::ptr(*p.value)[1]), "元组(2): [整数：1, 整数：2]");
  auto q = call(函数操作::逆柯里化, {测试::加, zk::tuple({zk::integer(30), zk::integer(12)})});
  EXPECT_EQ(zk::as_int(*q.value), 42);
}

TEST(Calls, OneLineDefinitions) {
  zk::host::Scope scope;
  // Past any small allocation: the stress build stops a concatenation its body made no room for.
  const std::string big(3000, 'x');
  Value a = *zk::host::handle(Zelk_创建堆字节串(big.data(), big.size()));
  auto half = call(测试::拼接, {a});
  ASSERT_FALSE(half.accident);
  auto whole = call(*half.value, {ZK_S("尾")});
  ASSERT_FALSE(whole.accident);
  EXPECT_EQ(std::string(zk::str_bytes(*whole.value), zk::str_len(*whole.value)), big + "尾");

  auto now = call(测试::此刻, {zk::null()});
  ASSERT_FALSE(now.accident);
  EXPECT_GT(zk::as_int(*now.value), 0);
  EXPECT_EQ(dump(*call(测试::成对, {zk::integer(1), zk::integer(2)}).value), "元组(2): [整数：2, 整数：1]");
  EXPECT_EQ(zk::as_int(*call(测试::倒加, {zk::integer(4), zk::integer(3)}).value), 43);
}

TEST(References, ReadWriteAndSharing) {
  zk::host::Scope scope;
  Value* r = call(引用::新引用, {zk::integer(1)}).value;
  call(引用::写引用, {*r, zk::integer(5)});
  EXPECT_EQ(zk::as_int(*call(引用::读引用, {*r}).value), 5);
  EXPECT_EQ(r->tag, 0x10001u);
  // Every element of an array made from a reference holds that same reference.
  Value* a = call(引用::新数组引用, {*r, zk::integer(2)}).value;
  Value e0 = *call(引用::读数组引用, {*a, zk::integer(0)}).value;
  call(引用::写引用, {e0, zk::integer(9)});
  Value e1 = *call(引用::读数组引用, {*a, zk::integer(1)}).value;
  EXPECT_EQ(zk::as_int(*call(引用::读引用, {e1}).value), 9);
  Value* empty = call(引用::新数组引用, {zk::null(), zk::integer(0)}).value;
  EXPECT_EQ(empty->tag, 1u);
  EXPECT_EQ(empty->payload, 0u);
  Value* u = call(引用::新混合数组引用, {zk::integer(3)}).value;
  EXPECT_EQ(zk::kind(*call(引用::读混合数组引用, {*u, zk::integer(2)}).value), zk::K空值);
  call(引用::写数组引用, {*u, zk::integer(2), ZK_S("z")});
  EXPECT_EQ(zk::host::text(*call(引用::读混合数组引用, {*u, zk::integer(2)}).value), "z");
  EXPECT_EQ(引用::混合数组引用类.tag, 0x1000Du);
  EXPECT_EQ(call(引用::引用类, {zk::null()}).value->tag, 0x1010Du);
}

// A closure rebuilt with fewer elements than its code reads stops on entry: a link of a curried
// chain ([code, arguments so far]) and the last link, the body.
TEST(Closures, TooFewElementsStopOnEntry) {
  zk::host::Scope scope;
  Value* link2 = call(多态列::从左折叠, {zk::null()}).value;               // [link 2, f]
  Value* body = call(多态列::从左折叠, {zk::null(), zk::null()}).value;  // [body, f, init]
  for (Value* genuine : {link2, body}) {
    Value forged = zk::tuple({zk::ptr(*genuine)[0]});
    EXPECT_DEATH(call(forged, {zk::null()}), "闭包的元素少于其代码所读的");
  }
}

TEST(References, BadIndexesStopBeforeTouchingMemory) {
  Value a = Zelk_新建引用数组(zk::null(), zk::integer(2));
  EXPECT_DEATH(Zelk_读取引用数组(a, zk::integer(2)), "数组索引越界");
  EXPECT_DEATH(Zelk_写入引用数组(zk::null(), zk::integer(-1), a), "数组索引越界");
  EXPECT_DEATH(Zelk_新建引用数组(zk::null(), zk::integer(-1)), "数组长度无效");
  EXPECT_DEATH(Zelk_读取引用(zk::integer(3)), "不是引用");
}

TEST(Exceptions, TryRunning) {
  zk::host::Scope scope;
  Value& h0 = *zk::host::handle(当前异常处理器);
  auto ok = call(异常::尝试运行, {测试::常五, 测试::接住});
  EXPECT_EQ(zk::as_int(*ok.value), 5);
  EXPECT_EQ(当前异常处理器.payload, h0.payload);
  auto caught = call(异常::尝试运行, {测试::抛, 测试::接住});
  EXPECT_EQ(zk::host::text(zk::ptr(*caught.value)[0]), "接住");
  EXPECT_EQ(zk::host::text(zk::ptr(*caught.value)[1]), "x");
  EXPECT_EQ(当前异常处理器.payload, h0.payload);
}

TEST(Exceptions, NestingAndHandlersThatRaise) {
  zk::host::Scope scope;
  // The inner handler answers; the outer one is not called.
  auto inner = call(异常::尝试运行, {测试::内层, 测试::再抛});
  ASSERT_FALSE(inner.accident);
  EXPECT_EQ(zk::host::text(zk::ptr(*inner.value)[1]), "x");
  // A handler that raises hands its exception to the enclosing one.
  auto outer = call(异常::尝试运行, {测试::内层再抛, 测试::接住});
  ASSERT_FALSE(outer.accident);
  EXPECT_EQ(zk::host::text(zk::ptr(*outer.value)[1]), "再");
  // With nothing enclosing, the accident reaches the harness.
  auto none = call(异常::尝试运行, {测试::抛, 测试::再抛});
  ASSERT_TRUE(none.accident);
  EXPECT_EQ(zk::host::text(*none.value), "再");
}

TEST(Exceptions, EscapeOutOfALoopRestoresTheHandler) {
  zk::host::Scope scope;
  Value& h0 = *zk::host::handle(当前异常处理器);
  auto r = call(续延::以当前续延调用, {测试::逃出循环});
  ASSERT_FALSE(r.accident);
  EXPECT_EQ(zk::as_int(*r.value), 7);
  EXPECT_EQ(当前异常处理器.payload, h0.payload);
  EXPECT_EQ(zk::as_int(*call(续延::以当前续延调用, {测试::常五}).value), 5);
}

TEST(Exceptions, ContinuationTableGrowsByDoubling) {
  zk::host::Scope scope;
  for (int i = 0; i < 40; i++) call(异常::尝试运行, {测试::常五, 测试::接住});
  // After each new number n the table has 16, 32, 64 ... entries: the first size above n.
  for (int i = 0; i < 80; i++) {
    uint64_t n = uint64_t(zk::as_int(Zelk_获取下个续延异常编号()));
    EXPECT_EQ(n, 上个续延异常编号);
    uint64_t size = 16;
    while (size <= n) size *= 2;
    EXPECT_EQ(续延异常表大小, size) << n;
  }
}

TEST(Exceptions, EscapeTableHoldsOnlyFramesOfTheStack) {
  // An escape to n makes the recorded frame return: anything else would jump through garbage.
  for (Value bad : {zk::integer(5), Value{uint64_t(Zelk栈结束), zk::K栈}, Value{uint64_t(Zelk栈开始) + 8, zk::K栈},
                    zk::tuple_of(Zelk栈开始, 1)})
    EXPECT_DEATH(Zelk_设置续延异常处理器(Zelk_获取下个续延异常编号(), bad), "续延异常处理器不是栈上的帧");
}

TEST(Exceptions, FailedMatchReportsAndRaises) {
  zk::host::Scope scope;
  EXPECT_EXIT(
      {
        auto r = call(函数操作::逆柯里化, {测试::加, zk::integer(3)});
        fprintf(stderr, "%s|%s", r.accident ? "accident" : "value", zk::host::text(*r.value).c_str());
        exit(0);
      },
      testing::ExitedWithCode(0),
      "^\\[Zelk通用值打印\\] 模式匹配失败式: 整数：3\naccident\\|模式匹配错误，缺少分支：");
}

// ---- The process as a whole ----

zktest::Run prog(const char* scenario, std::map<std::string, const char*> env = {},
                 std::vector<std::string> args = {}) {
  env["ZKT"] = scenario;
  for (const char* v : {"ZK_GC_INITIAL_HEAP_SIZE_MB", "ZK_GC_MAX_HEAP_SIZE_MB", "ZK_GC_INITIAL_STACK_SIZE_MB",
                        "ZK_GC_DEBUG_FLAG"})
    env.emplace(v, nullptr);
  std::vector<std::string> argv{ZK_TESTPROG};
  argv.insert(argv.end(), args.begin(), args.end());
  return zktest::run(argv, env);
}

TEST(Startup, SizeMessages) {
  struct Case {
    const char* var;
    const char* value;
    const char* err;
  } cases[] = {
      {"ZK_GC_INITIAL_HEAP_SIZE_MB", "512", "Zelk初始堆已设为 512.00 MB\n"},
      {"ZK_GC_INITIAL_HEAP_SIZE_MB", "256", ""},
      {"ZK_GC_MAX_HEAP_SIZE_MB", "64", "Zelk最大堆已设为 64.00 MB\n"},
      {"ZK_GC_MAX_HEAP_SIZE_MB", "32768", ""},
      {"ZK_GC_INITIAL_STACK_SIZE_MB", "1", "Zelk初始栈已设为 16 MB\n"},
      {"ZK_GC_INITIAL_STACK_SIZE_MB", "64", "Zelk初始栈已设为 1024 MB\n"},
      {"ZK_GC_INITIAL_STACK_SIZE_MB", "32", ""},
  };
  for (auto& c : cases) {
    auto r = prog("noop", {{c.var, c.value}});
    EXPECT_EQ(r.status, 0) << c.var << "=" << c.value;
    EXPECT_EQ(r.err, c.err) << c.var << "=" << c.value;
  }
  auto quiet = prog("noop");
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out, "");
  // All three, in the order of the start-up steps.
  auto all = prog("noop", {{"ZK_GC_INITIAL_HEAP_SIZE_MB", "512"},
                           {"ZK_GC_MAX_HEAP_SIZE_MB", "1024"},
                           {"ZK_GC_INITIAL_STACK_SIZE_MB", "64"}});
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(all.err, "Zelk初始堆已设为 512.00 MB\nZelk最大堆已设为 1024.00 MB\nZelk初始栈已设为 1024 MB\n");
}

#if !defined(__SANITIZE_ADDRESS__)
TEST(Startup, HeapThatCannotBeHadStopsBeforeTheStack) {
  // Under a 2 GB address-space limit an 8 GiB heap cannot be mapped; the stack step never comes.
  auto r = zktest::run({"/bin/sh", "-c", "ulimit -v 2000000; exec \"$0\"", ZK_TESTPROG},
                       {{"ZKT", "noop"},
                        {"ZK_GC_INITIAL_HEAP_SIZE_MB", "8192"},
                        {"ZK_GC_MAX_HEAP_SIZE_MB", nullptr},
                        {"ZK_GC_INITIAL_STACK_SIZE_MB", "1"},
                        {"ZK_GC_DEBUG_FLAG", nullptr}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Zelk初始堆已设为 8192.00 MB\n无法初始化主堆\n");
}
#endif

TEST(Startup, BadSizesStopBeforeAnyMemoryIsUsed) {
  for (const char* var : {"ZK_GC_INITIAL_HEAP_SIZE_MB", "ZK_GC_MAX_HEAP_SIZE_MB", "ZK_GC_INITIAL_STACK_SIZE_MB"}) {
    for (const char* value : {"0", "-5", "abc", "", "12abc", "99999999999999999999"}) {
      auto r = prog("noop", {{var, value}});
      EXPECT_EQ(r.status, 1) << var << "=" << value;
      EXPECT_NE(r.err.find(std::string("环境变量 ") + var), std::string::npos) << r.err;
    }
  }
  auto stack = prog("noop", {{"ZK_GC_INITIAL_STACK_SIZE_MB", "2048"}});
  EXPECT_EQ(stack.status, 1);
}

TEST(Startup, ProfilingArgument) {
  auto first = prog("args", {}, {"@Zelk:启用性能分析=1", "构建"});
  EXPECT_EQ(zktest::lines(first.out), (std::vector<std::string>{ZK_TESTPROG, "构建"}));
  auto second = prog("args", {}, {"构建", "@Zelk:启用性能分析=1"});
  EXPECT_EQ(zktest::lines(second.out), (std::vector<std::string>{ZK_TESTPROG, "@Zelk:启用性能分析=1"}));
  auto none = prog("args", {}, {"a", "b"});
  EXPECT_EQ(zktest::lines(none.out), (std::vector<std::string>{ZK_TESTPROG, "a", "b"}));
}

TEST(Collector, DebugReport) {
  for (const char* off : {"11", "true", ""}) {
    auto r = prog("gc", {{"ZK_GC_DEBUG_FLAG", off}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "") << off;
  }
  auto on = prog("gc", {{"ZK_GC_DEBUG_FLAG", "1"}});
  EXPECT_EQ(on.status, 0);
  auto ls = zktest::lines(on.err);
  // Two collections, or one per call and return as well in the stress build.
  if (zk::kStress)
    ASSERT_GE(ls.size(), 2u) << on.err;
  else
    ASSERT_EQ(ls.size(), 2u) << on.err;
  EXPECT_EQ(ls[0].rfind("第 1 次垃圾回收，当前堆偏移 ", 0), 0u) << ls[0];
  EXPECT_NE(ls[0].find("。垃圾回收完成："), std::string::npos) << ls[0];
  EXPECT_NE(ls[0].find("个存活槽位，原共 "), std::string::npos);
  EXPECT_NE(ls[0].find("大小 16777216；旧堆 "), std::string::npos);
  EXPECT_EQ(ls[1].rfind("第 2 次垃圾回收", 0), 0u);
  // Every line in full: the count and offset, the slots copied and the old offset, the new and the
  // old heap's bounds and sizes. Each collection's old heap is the one the previous one made, and
  // it starts from what that one copied.
  const std::regex line(
      "第 (\\d+) 次垃圾回收，当前堆偏移 (\\d+)。垃圾回收完成：(\\d+) 个存活槽位，原共 (\\d+) 个槽位（每槽十六字节）。"
      "新堆 0x([0-9a-f]+) 至 0x([0-9a-f]+)，大小 (\\d+)；旧堆 0x([0-9a-f]+) 至 0x([0-9a-f]+)，大小 (\\d+)。");
  auto num = [](const std::ssub_match& m, int base = 10) { return std::stoull(m.str(), nullptr, base); };
  uint64_t prev_new_start = 0, prev_new_end = 0, prev_copied = 0;
  for (size_t i = 0; i < ls.size(); i++) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(ls[i], m, line)) << ls[i];
    EXPECT_EQ(num(m[1]), i + 1);
    EXPECT_EQ(num(m[2]), num(m[4])) << ls[i];
    EXPECT_LE(num(m[3]), num(m[4])) << ls[i];
    EXPECT_EQ(num(m[7]), 16777216u);
    EXPECT_EQ(num(m[10]), 16777216u);
    EXPECT_EQ(num(m[6], 16) - num(m[5], 16), 16777216u * 16) << ls[i];
    EXPECT_EQ(num(m[9], 16) - num(m[8], 16), 16777216u * 16) << ls[i];
    if (i > 0) {
      EXPECT_EQ(num(m[8], 16), prev_new_start) << ls[i];
      EXPECT_EQ(num(m[9], 16), prev_new_end) << ls[i];
      EXPECT_GE(num(m[2]), prev_copied) << ls[i];
    }
    prev_new_start = num(m[5], 16);
    prev_new_end = num(m[6], 16);
    prev_copied = num(m[3]);
  }
  // Nothing is allocated between the two collections of the normal build.
  if (!zk::kStress) {
    std::smatch a, b;
    ASSERT_TRUE(std::regex_match(ls[0], a, line) && std::regex_match(ls[1], b, line));
    EXPECT_EQ(num(b[2]), num(a[3]));
    EXPECT_EQ(num(b[3]), num(a[3]));
  }
}

TEST(Collector, HeapGrowth) {
  // The size after each of two collections: the first decides, the second doubles.
  auto grown = prog("grow");
  EXPECT_EQ(grown.status, 0) << grown.err;
  EXPECT_EQ(grown.out, "16777216\n33554432\n");
  auto capped = prog("grow", {{"ZK_GC_MAX_HEAP_SIZE_MB", "256"}});
  EXPECT_EQ(capped.status, 0) << capped.err;
  EXPECT_EQ(capped.out, "16777216\n16777216\n");
  // A maximum below the default initial size caps the first heap too.
  auto small = prog("grow", {{"ZK_GC_MAX_HEAP_SIZE_MB", "64"}});
  EXPECT_EQ(small.status, 0) << small.err;
  EXPECT_EQ(small.out, "4194304\n4194304\n");
}

// The checking builds turn the two classic collector-safety faults into reports. A stale pointer
// faults however many collections it was kept across: two of the same size used to hand its
// block back as the new heap.
TEST(Failures, StalePointerAndUnboundedAllocationStopInTheCheckingBuilds) {
  auto unbounded = prog("unbounded-allocation");
#if !defined(__SANITIZE_ADDRESS__)
  if (!zk::kStress) {
    // The normal build has no bound on allocation (what a stale read does there is undefined).
    EXPECT_EQ(unbounded.status, 0);
    GTEST_SKIP() << "the checks exist in the stress and sanitizer builds";
  }
#endif
  for (const char* scenario : {"stale-1", "stale-2", "stale-3", "stale-growth"}) {
    auto stale = prog(scenario);
    EXPECT_EQ(stale.out, "") << scenario;
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_NE(stale.status, 0) << scenario;
    EXPECT_NE(stale.err.find("use-after-poison"), std::string::npos) << scenario << "\n" << stale.err;
    EXPECT_NE(stale.err.find("正在运行：测试程序::顶层"), std::string::npos) << scenario << "\n" << stale.err;
#else
    EXPECT_EQ(stale.status, 128 + 6) << scenario << "\n" << stale.err;
    EXPECT_NE(stale.err.find("使用了回收点之前读取的堆指针：地址 0x"), std::string::npos) << scenario << "\n" << stale.err;
    EXPECT_NE(stale.err.find("正在运行：测试程序::顶层"), std::string::npos) << scenario << "\n" << stale.err;
#endif
  }
  if (zk::kStress) {
    EXPECT_EQ(unbounded.status, 128 + 6);
    EXPECT_NE(unbounded.err.find("两个回收点之间的分配超过上限"), std::string::npos) << unbounded.err;
    EXPECT_NE(unbounded.err.find("测试程序::顶层"), std::string::npos) << unbounded.err;
    // After a make-room, what it reserved bounds the body's allocation, not the general bound.
    auto cells = prog("room-then-cells");
    EXPECT_EQ(cells.status, 128 + 6) << cells.err;
    EXPECT_NE(cells.err.find("上一个预留点（ZK_GC_ROOM）预留了 4 个槽位（另容 32 个零头）"), std::string::npos)
        << cells.err;
    EXPECT_NE(cells.err.find("正在运行：测试程序::顶层"), std::string::npos) << cells.err;
    // A body that runs without a call, return or make-room, holding its thread: stopped, named,
    // once it has taken the limit's processor time.
    auto spin = prog("spin", {{"ZK_CHECK_BODY_SECONDS", "1"}});
    EXPECT_EQ(spin.status, 128 + 6) << spin.err;
    EXPECT_NE(spin.err.find("定义运行了 1 秒处理器时间，其间没有调用、返回或预留空间。\n正在运行：测试程序::顶层"),
              std::string::npos)
        << spin.err;
    // A data-sized result without room stops however small: a concatenation of two bytes.
    auto concat = prog("concat-without-room");
    EXPECT_EQ(concat.status, 128 + 6);
    EXPECT_NE(concat.err.find("大小取决于数据的结果需要 2 个槽位，上一个回收点只预留了 0 个"), std::string::npos)
        << concat.err;
    EXPECT_NE(concat.err.find("测试程序::顶层"), std::string::npos) << concat.err;
  }
}

TEST(Failures, Fatal) {
  struct Case {
    const char* scenario;
    std::map<std::string, const char*> env;
    int status;
    const char* err_contains;
  } cases[] = {
      {"deep", {{"ZK_GC_INITIAL_STACK_SIZE_MB", "1"}}, 1, "Zelk初始栈已设为 16 MB\nZelk栈已溢出，请增大栈空间后重试\n"},
      {"uncaught", {}, 1, "未捕捉的Zelk异常：\n尝试打印异常值（打印过程也可能失败）：\nx\n"},
      {"uncaught-int", {}, 1, "未捕捉的Zelk异常：\n尝试打印异常值（打印过程也可能失败）：\n整数：5\n"},
      {"heap-overrun", {}, 1, "\n大小取决于数据的分配须先按其大小预留空间：ZK_GC_ROOM(zk::room<&原语>(…))\n"},
      {"room-overrun", {}, 1, "上一个预留点（ZK_GC_ROOM）预留了 2 个槽位，此后已分配 0 个，再请求 "},
      {"throw", {}, 128 + 6, "C++ 异常穿过了定义的代码：坏的输入\n正在运行：测试程序::顶层"},
      {"roots", {}, 1, "垃圾回收根数量超过上限\n"},
      {"dead-escape", {}, 1, "续延已失效"},
      {"bad-ordinal", {}, 128 + 6, "不认识的调用序数\n整数：987654"},
      {"array-bounds", {}, 1, "数组索引越界\n整数：2"},
      {"not-a-function", {}, 128 + 6, "应用的值不是函数闭包\n整数：3"},
  };
  for (auto& c : cases) {
    auto r = prog(c.scenario, c.env);
    EXPECT_EQ(r.status, c.status) << c.scenario << "\n" << r.err;
    EXPECT_NE(r.err.find(c.err_contains), std::string::npos) << c.scenario << "\n" << r.err;
  }
  auto deep = prog("deep", {{"ZK_GC_INITIAL_STACK_SIZE_MB", "1"}});
  EXPECT_EQ(deep.err, "Zelk初始栈已设为 16 MB\nZelk栈已溢出，请增大栈空间后重试\n");
  auto uncaught = prog("uncaught");
  EXPECT_EQ(uncaught.err, "未捕捉的Zelk异常：\n尝试打印异常值（打印过程也可能失败）：\nx\n");
  auto roots = prog("roots");
  EXPECT_EQ(roots.out, "65536\n");
  EXPECT_EQ(roots.err, "垃圾回收根数量超过上限\n");
  // An allocation that passes the heap's end between two collection points: the request and what
  // was left, never the advice to collect earlier.
  auto overrun = prog("heap-overrun");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      overrun.err, m,
      std::regex("\\[运行时栈\\] 两个回收点之间的分配用尽了堆：请求 (\\d+) 个槽位，堆只剩 (\\d+) 个（回收阈值之后共留 (\\d+) 个）。\n"
                 "(上一个预留点.*\n)?"
                 "大小取决于数据的分配须先按其大小预留空间：ZK_GC_ROOM\\(zk::room<&原语>\\(…\\)\\)\n")))
      << overrun.err;
  EXPECT_EQ(std::stoull(m[1].str()), std::stoull(m[2].str()) + 1);
  EXPECT_EQ(std::stoull(m[3].str()), 16777216u - 15099494u);
}

}  // namespace
