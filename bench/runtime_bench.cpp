// Tail calls, non-tail recursion and collection throughput.
#include <benchmark/benchmark.h>

#include "runtime/host.hpp"
#include "runtime/kit.hpp"

namespace 基准 {

ZK_PROGRAM("基准/入口");

// 循环 n: counts n down by tail calls of a one-argument closure.
ZK_FN(循环, 1, 0) {
  ZK_BEGIN
  if (zk::as_int(ARG(0)) == 0) ZK_RETURN(zk::integer(0));
  ZK_TAIL(循环, zk::integer(zk::as_int(ARG(0)) - 1));
  ZK_END
}

// Returns n by adding 1 on the way back from each level: 3 gives 0 + 1 + 1 + 1. The addition after
// the call keeps every caller's frame live until the bottom is reached.
ZK_FN(深, 1, 0) {
  ZK_BEGIN
  if (zk::as_int(ARG(0)) == 0) ZK_RETURN(zk::integer(0));
  ZK_CALL(深, zk::integer(zk::as_int(ARG(0)) - 1));
  ZK_RETURN(zk::integer(zk::as_int(RESULT) + 1));
  ZK_END
}

}  // namespace 基准

static void TailCall(benchmark::State& st) {
  const int64_t n = 10'000'000;
  for (auto _ : st) {
    zk::host::Scope scope;  // every run starts from the same frame
    zk::host::call(基准::循环, {zk::integer(n)});
  }
  // The inverted rate is elapsed time divided by total calls: ten million calls in 0.05 s would
  // show as 5 ns.
  st.counters["ns_per_call"] = benchmark::Counter(double(n) * st.iterations(),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(TailCall)->Unit(benchmark::kMillisecond);

static void NonTailRecursion(benchmark::State& st) {
  const int64_t n = 1'000'000;
  for (auto _ : st) {
    zk::host::Scope scope;
    zk::host::call(基准::深, {zk::integer(n)});
  }
  st.counters["ns_per_level"] = benchmark::Counter(double(n) * st.iterations(),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(NonTailRecursion)->Unit(benchmark::kMillisecond);

// A linked list of tuples with 64 MiB of live data, collected again and again.
static void CollectionCopy(benchmark::State& st) {
  zk::host::Scope scope;
  Value* list = zk::host::handle(zk::null());
  // A cell is three 16-byte values, so 64 MiB holds 4194304 / 3 = 1398101 cells.
  const int64_t cells = 64 * 1048576 / 16 / 3;
  // Space for the whole list is requested once here, as the building loop makes no request of its
  // own.
  zk::ensure_room(list + 1, uint64_t(cells) * 3);
  // Each tuple points to the one before it, so the single handle keeps the whole chain reachable.
  for (int64_t i = 0; i < cells; i++) *list = zk::tuple({zk::integer(i), *list, zk::null()});
  double copied = 0;
  for (auto _ : st) {
    Zelk_函数调用前垃圾回收(zk::frame_value(list + 1), zk::integer(0));
    // Straight after a collection, the distance from the heap's start to the allocation pointer is
    // what survived, counted in 16-byte values.
    copied += double(Zelk_当前分配指针 - 当前堆) * 16;
  }
  st.counters["bytes_copied_per_s"] = benchmark::Counter(copied, benchmark::Counter::kIsRate);
}
BENCHMARK(CollectionCopy)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  static char name[] = "zk_bench";
  static char* zargv[] = {name, nullptr};
  // The runtime gets only the program name; the real arguments go to the benchmark library.
  // Modules are initialised before any benchmark calls into them.
  zk::host::start(1, zargv);
  if (!zk::host::init_modules(zk::module_count())) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
