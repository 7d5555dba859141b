// Splitting a megabyte of mixed UTF-8 text into a character list and joining it back, each as
// nanoseconds per character, collections included.
#include <benchmark/benchmark.h>

#include <string>

#include "runtime/host.hpp"
#include "runtime/string.hpp"
#include "标准库/数据结构/字符串术.hpp"

namespace {

// Appends whole parts, so no UTF-8 sequence is cut. One round of the seven is 32 bytes and 18
// characters, so 32768 rounds give exactly 1 MiB and 589824 characters.
std::string mixed_text() {
  static const char* parts[] = {"The ", "字符串", "é", "\xf0\x9f\x98\x80", "拼音", "abc ", "42\n"};
  std::string s;
  for (size_t i = 0; s.size() < (1u << 20); i++) s += parts[i % 7];
  return s;
}

uint64_t characters(const std::string& s) {
  return zk::char_count(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

void SplitIntoCharacters(benchmark::State& st) {
  std::string s = mixed_text();
  zk::host::Scope scope;
  // This handle belongs to the outer scope and so outlasts every run, while the inner scope drops
  // each run's result.
  Value* text = zk::host::handle(Zelk_创建堆字节串(s.data(), s.size()));
  for (auto _ : st) {
    zk::host::Scope inner;
    auto r = zk::host::call(字符串术::串转通字符, {*text});
    benchmark::DoNotOptimize(r.value);
  }
  // Divides by characters, not bytes, which differ here because the parts mix sequences of one to
  // four bytes.
  st.counters["ns_per_char"] = benchmark::Counter(double(characters(s)) * double(st.iterations()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(SplitIntoCharacters)->Unit(benchmark::kMillisecond);

void JoinCharacters(benchmark::State& st) {
  std::string s = mixed_text();
  zk::host::Scope scope;
  Value* text = zk::host::handle(Zelk_创建堆字节串(s.data(), s.size()));
  // The split happens once, before the timed loop, so only the join is measured. Its result gets a
  // handle in the outer scope because every run reads the same list.
  Value* list = zk::host::handle(*zk::host::call(字符串术::串转通字符, {*text}).value);
  for (auto _ : st) {
    zk::host::Scope inner;
    auto r = zk::host::call(字符串术::通字符转串, {*list});
    benchmark::DoNotOptimize(r.value);
  }
  st.counters["ns_per_char"] = benchmark::Counter(double(characters(s)) * double(st.iterations()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(JoinCharacters)->Unit(benchmark::kMillisecond);

}  // namespace
