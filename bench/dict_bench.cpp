// The string dictionary at 10 000 entries: inserting every key, and looking each one up. Lookup
// walks the entry list from the front, so it is linear by design: the figure to watch is the time
// per lookup, half a list walk on average.
//   build/bench/zk_bench --benchmark_filter=Dict
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "runtime/host.hpp"
#include "runtime/kit.hpp"
#include "runtime/number.hpp"
#include "runtime/string.hpp"
#include "标准库/数据结构/可选值.hpp"
#include "标准库/数据结构/多态列.hpp"
#include "标准库/数据结构/多态列工具.hpp"
#include "标准库/数据结构/字典术.hpp"

namespace 典基准 {

// i ↦ the key "键i"
ZK_FN(键, 1, 0) {
  ZK_BEGIN
  {
    Value n = Zelk_整数转字符串(ARG(0));
    ZK_RETURN(Zelk_字符串拼接(ZK_S("键"), n));
  }
  ZK_END
}

// A fold step: the dictionary with the key inserted.
ZK_FN(插入一, 2, 0) {
  ZK_BEGIN
  ZK_TAIL(字典术::串典插入, ARG(1), ARG(0), ARG(0));
  ZK_END
}

// A fold step with the dictionary applied first: the count so far, plus one when the key is there.
ZK_FN(查找一, 3, 0) {
  ZK_BEGIN
  ZK_CALL(字典术::串典查找, ARG(0), ARG(1));
  ZK_RETURN(zk::integer(zk::as_int(ARG(2)) + (可选值::is_some(RESULT) ? 1 : 0)));
  ZK_END
}

template <class D>
Value fn() {
  return zk::tuple({zk::code_value(zk::first_link<D>())});
}

}  // namespace 典基准

namespace {

using namespace 典基准;
using zk::host::call;

const int64_t kEntries = getenv("ZK_DICT_N") ? atoll(getenv("ZK_DICT_N")) : 10000;

// The keys "键0" … in a handle.
Value* keys() {
  Value* k = zk::host::handle(*call(多态列工具::整数范围, {zk::integer(0), zk::integer(kEntries)}).value);
  *k = *call(多态列::态射, {*k, fn<键_定义>()}).value;
  return k;
}

void Dict串典插入(benchmark::State& st) {
  zk::host::Scope scope;
  Value* k = keys();
  for (auto _ : st) {
    zk::host::Scope each;
    zk::host::Outcome o = call(多态列::从左折叠, {fn<插入一_定义>(), 字典术::空串典, *k});
    if (o.accident) st.SkipWithError("插入 raised an accident");
  }
  st.counters["per_insert"] = benchmark::Counter(double(kEntries) * double(st.iterations()),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Dict串典查找(benchmark::State& st) {
  zk::host::Scope scope;
  Value* k = keys();
  Value* d = zk::host::handle(*call(多态列::从左折叠, {fn<插入一_定义>(), 字典术::空串典, *k}).value);
  Value* step = zk::host::handle(*call(fn<查找一_定义>(), {*d}).value);
  for (auto _ : st) {
    zk::host::Scope each;
    zk::host::Outcome o = call(多态列::从左折叠, {*step, zk::integer(0), *k});
    if (o.accident || zk::as_int(*o.value) != kEntries) st.SkipWithError("a key was not found");
  }
  st.counters["per_lookup"] = benchmark::Counter(double(kEntries) * double(st.iterations()),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(Dict串典插入)->Unit(benchmark::kMillisecond);
BENCHMARK(Dict串典查找)->Unit(benchmark::kMillisecond);

}  // namespace
