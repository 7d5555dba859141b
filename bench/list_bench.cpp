// List operations on a million integers, per element, collections included.
//   build-*/bench/zk_bench --benchmark_filter=List
#include <benchmark/benchmark.h>
#include <cstdlib>

#include "runtime/host.hpp"
#include "bench/list_fns.hpp"
#include "runtime/kit.hpp"
#include "标准库/数据结构/多态列.hpp"
#include "标准库/数据结构/多态列工具.hpp"

namespace {

// Times four list operations through one harness: each benchmark hands per_element a lambda making
// a single host call, and per_element builds the input before timing starts. The element count is
// read once at program start, 1000000 unless ZK_LIST_N is set, and also scales the reported
// figure.
int64_t kElements = getenv("ZK_LIST_N") ? atoll(getenv("ZK_LIST_N")) : 1000000;

// Runs op on the list 0 .. kElements-1 once per iteration; its result dies with the iteration.
template <class Op>
void per_element(benchmark::State& st, Op op) {
  zk::host::Scope scope;
  Value* l = zk::host::handle(zk::null());
  *l = *zk::host::call(多态列工具::整数范围, {zk::integer(0), zk::integer(kElements)}).value;
  for (auto _ : st) {
    // Handles made during an iteration end here, so results do not pile up across iterations; the
    // input's handle belongs to the outer scope and survives.
    zk::host::Scope each;
    // Reads the list through its handle each time, since a collection may have moved it.
    zk::host::Outcome o = op(*l);
    if (o.accident) st.SkipWithError("the operation raised an accident");
    benchmark::DoNotOptimize(o.value->payload);
  }
  // Inverting the rate gives seconds per element: 10 iterations over 1000000 elements in 0.05 s
  // yield 5e-9, or 5 ns.
  st.counters["ns_per_element"] = benchmark::Counter(double(kElements) * double(st.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void List态射(benchmark::State& st) {
  per_element(st, [](Value l) { return zk::host::call(多态列::态射, {l, 列基准::fn<列基准::加一_定义>()}); });
}
void List从左折叠(benchmark::State& st) {
  // Folds from 0, so elements 0, 1, 2 would give 3.
  per_element(st, [](Value l) {
    return zk::host::call(多态列::从左折叠, {列基准::fn<列基准::相加_定义>(), zk::integer(0), l});
  });
}
void List长度(benchmark::State& st) {
  per_element(st, [](Value l) { return zk::host::call(多态列::长度, {l}); });
}
void List反转(benchmark::State& st) {
  per_element(st, [](Value l) { return zk::host::call(多态列::反转, {l}); });
}

BENCHMARK(List态射)->Unit(benchmark::kMillisecond);
BENCHMARK(List从左折叠)->Unit(benchmark::kMillisecond);
BENCHMARK(List长度)->Unit(benchmark::kMillisecond);
BENCHMARK(List反转)->Unit(benchmark::kMillisecond);

}  // namespace
