// The application of the process-level runtime tests: what it does is chosen by ZKT.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "runtime/kit.hpp"
#include "runtime/reference.hpp"
#include "runtime/string.hpp"
#include "标准库/语言核心/异常.hpp"
#include "标准库/语言核心/续延.hpp"

namespace 测试程序 {

ZK_PROGRAM("测试/入口");

static std::string scenario() {
  const char* s = getenv("ZKT");
  return s ? s : "noop";
}

// 深 n: a recursion that is not a tail call, n levels deep (n < 0: without end). Its frames are
// large, so the stack fills in a few hundred levels even when every call collects.
ZK_FN(深, 1, 4000) {
  ZK_BEGIN
  if (zk::as_int(ARG(0)) == 0) ZK_RETURN(zk::integer(0));
  ZK_CALL(深, zk::integer(zk::as_int(ARG(0)) - 1));
  ZK_RETURN(zk::integer(zk::as_int(RESULT) + 1));
  ZK_END
}

ZK_FN(恒等, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(ARG(0));
  ZK_END
}

ZK_CONST(存, zk::null());  // keeps an escape continuation or a large object alive between steps

static void collect(Value* top) { Zelk_函数调用前垃圾回收(zk::frame_value(top), zk::integer(0)); }

ZK_VALUE(顶层, 1) {
  ZK_BEGIN
  {
    std::string s = scenario();
    if (s == "noop") ZK_RETURN(zk::null());
    if (s == "args") {
      for (int i = 0; i < 全局参数数量; i++) printf("%s\n", 全局参数值[i]);
      ZK_RETURN(zk::null());
    }
    if (s == "gc") {
      collect(F + FS);
      collect(F + FS);
      ZK_RETURN(zk::null());
    }
    if (s == "grow") {
      // More than 45 % of the heap live (7549748 slots of the default heap) makes the following
      // collection double it.
      uint64_t n = uint64_t(当前堆结束 - 当前堆) * 45 / 100 + 1;
      zk::alloc_checkpoint(n);  // deliberately past the stress build's bound
      存 = zk::tuple_of(zk::alloc(n), uint32_t(n));
      collect(F + FS);
      printf("%td\n", 当前堆结束 - 当前堆);
      collect(F + FS);
      printf("%td\n", 当前堆结束 - 当前堆);
      ZK_RETURN(zk::null());
    }
    if (s == "heap-overrun") {
      zk::alloc_checkpoint(uint64_t(当前堆结束 - Zelk_当前分配指针) + 1);
      zk::alloc(uint64_t(当前堆结束 - Zelk_当前分配指针) + 1);
      ZK_RETURN(zk::null());
    }
    if (s == "roots") {
      // The table holds exactly 65536 roots; the next one is fatal.
      static Value cells[65536];
      uint32_t i = 0;
      while (垃圾回收根数量 < 65536) Zelk_登记垃圾回收根(zk::static_object(&cells[i++]));
      printf("%u\n", 垃圾回收根数量);
      Zelk_登记垃圾回收根(zk::static_object(&cells[i]));
      ZK_RETURN(zk::null());
    }
    if (s == "bad-ordinal") {
      F[zk::kResume] = zk::integer(987654);
      return 顶层_定义::body(F);
    }
    if (s == "not-a-function") ZK_TAIL(zk::integer(3), zk::null());
    if (s == "unbounded-allocation") {
      // A data-sized allocation without making room first.
      for (int i = 0; i < 200; i++) zk::tuple({zk::null(), zk::null(), zk::null(), zk::null(), zk::null(), zk::null()});
      ZK_RETURN(zk::null());
    }
    if (s == "concat-without-room") ZK_RETURN(Zelk_字符串拼接(ZK_S("a"), ZK_S("b")));
    if (s == "throw") throw std::runtime_error("坏的输入");
    if (s == "spin") {
      // A loop without a call, return or make-room.
      for (;;) __asm__ volatile("");
    }
    if (s.rfind("stale-", 0) == 0) {
      // A pointer read before collections and used after them: stale-N after N collections of
      // the same size, stale-growth after one that doubles the heap. The collections are native
      // calls, which the kit does not see.
      TMP(0) = zk::tuple({zk::integer(41)});
      if (s == "stale-growth") {
        uint64_t n = uint64_t(当前堆结束 - 当前堆) * 45 / 100 + 1;
        zk::alloc_checkpoint(n);
        存 = zk::tuple_of(zk::alloc(n), uint32_t(n));
        collect(F + FS);
      }
      Value* stale = zk::ptr(TMP(0));
      uint64_t size = uint64_t(当前堆结束 - 当前堆);
      for (int i = s == "stale-growth" ? 1 : std::stoi(s.substr(6)); i > 0; i--) collect(F + FS);
      if (s == "stale-growth" && uint64_t(当前堆结束 - 当前堆) == size) exit(4);
      printf("%lld\n", (long long)zk::as_int(stale[0]));
      ZK_RETURN(zk::null());
    }
  }
  if (scenario() == "array-bounds") {
    ZK_GC_ROOM(2);
    ZK_RETURN(Zelk_读取引用数组(Zelk_新建引用数组(zk::null(), zk::integer(2)), zk::integer(2)));
  }
  if (scenario() == "room-overrun") {
    // A make-room too small for what follows it: past the heap's end in one allocation.
    ZK_GC_ROOM(2);
    zk::alloc_checkpoint(uint64_t(当前堆结束 - Zelk_当前分配指针) + 1);
    zk::alloc(uint64_t(当前堆结束 - Zelk_当前分配指针) + 1);
    ZK_RETURN(zk::null());
  }
  if (scenario() == "room-then-cells") {
    // Room for 4 slots, then a list of 300 cells: far under the general bound, far over the room.
    ZK_GC_ROOM(4);
    {
      Value l = zk::ctor_const(1);
      for (int i = 0; i < 300; i++) l = zk::ctor(2, {zk::integer(i), l});
      ZK_RETURN(l);
    }
  }
  if (scenario() == "deep") {
    ZK_CALL(深, zk::integer(-1));
  }
  if (scenario() == "uncaught") {
    ZK_CALL(异常::发生事故, ZK_S("x"));
  }
  if (scenario() == "uncaught-int") {
    ZK_CALL(异常::抛出异常, zk::integer(5));
  }
  if (scenario() == "dead-escape") {
    // 以当前续延调用 恒等 returns its continuation; applying it afterwards must not jump.
    ZK_CALL(续延::以当前续延调用, 恒等);
    存 = RESULT;
    ZK_CALL(存, zk::integer(1));
  }
  fprintf(stderr, "未知场景\n");
  exit(3);
  ZK_END
}

}  // namespace 测试程序
