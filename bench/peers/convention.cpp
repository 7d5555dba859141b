// The round of `make bench-peers` (tabulate, map +1, left fold with a curried +, length) written
// straight against the calling convention and nothing else: seven-slot frames on a frame stack,
// each call writing seven slots and comparing the allocation pointer once, each return writing two,
// one frame per element for the three recursions, two single applications per fold step, and one
// dispatch loop. There is no library, no collector (the heap is large enough for all rounds) and
// no check beyond the convention's, and every page is touched before the clock starts, so the time
// it prints is what the convention alone costs for this work on this machine. Like the runtime, it
// asks for the frame-stack lines a call and a return are about to reach.
//
//   zk_convention_round [rounds] [elements] [huge]     prints the sum, the length and the seconds
#include <emmintrin.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

struct V {
  uint64_t p, t;
};
struct Next;
using Code = Next (*)(V*);
struct Next {
  Code code;
  V* frame;
};

enum : uint64_t { kNil = 0x1000d, kCell = 0x2020d, kInt = 2, kFrame = 8, kCode = 6, kTuple = 1 };
enum : unsigned { caller, ret_code, ret_ord, result, resume, closure, arg, temps };
constexpr unsigned kFs = temps;

V* alloc_ptr;
V* threshold;
V* stack_threshold;

// A slot is written as one 16-byte store: the body that reads it next loads it whole, which a
// pair of 8-byte stores would make wait.
inline void put(V* slot, V v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(slot), _mm_set_epi64x(int64_t(v.t), int64_t(v.p)));
}

inline V integer(int64_t x) { return V{uint64_t(x), kInt}; }
inline V* at(V v) { return reinterpret_cast<V*>(v.p); }
inline V tuple(V* p, uint64_t n) { return V{uint64_t(p), n << 16 | kTuple}; }
inline V code(Code c) { return V{uint64_t(reinterpret_cast<uintptr_t>(c)), kCode}; }
inline Code code_of(V v) { return reinterpret_cast<Code>(uintptr_t(v.p)); }
[[noreturn]] void fail(const char* what) {
  fprintf(stderr, "%s\n", what);
  exit(1);
}

inline V cell(V h, V t) {
  V* p = alloc_ptr;
  alloc_ptr += 2;
  p[0] = h;
  p[1] = t;
  return V{uint64_t(p), kCell};
}

constexpr unsigned kAhead = 128;

inline Next ret(V* f, V r) {
  V* c = at(f[caller]);
  __builtin_prefetch(c - kAhead, 1);
  put(&c[result], r);
  put(&c[resume], f[ret_ord]);
  return Next{code_of(f[ret_code]), c};
}

// A call from f (of fs slots) that resumes it at ord, entering `entry` (a closure's code, or a
// known one) with frame g.
inline Next call(V* f, unsigned fs, Code self, uint64_t ord, Code entry, V clo, V a) {
  V* g = f + fs;
  __builtin_prefetch(g + kAhead, 1);
  put(&g[caller], V{uint64_t(f), kFrame});
  put(&g[ret_code], code(self));
  put(&g[ret_ord], integer(int64_t(ord)));
  put(&g[result], V{0, 0});
  put(&g[resume], integer(1));
  put(&g[closure], clo);
  put(&g[arg], a);
  if (alloc_ptr > threshold || g >= stack_threshold) fail("the heap or the frame stack is too small");
  return Next{entry, g};
}

inline Next apply(V* f, unsigned fs, Code self, uint64_t ord, V clo, V a) {
  if ((clo.t & 0xF) != kTuple) fail("not a closure");
  return call(f, fs, self, ord, code_of(at(clo)[0]), clo, a);
}

#define ENTRY_CHECK(f) \
  if ((f)[resume].p != 1) fail("unknown ordinal")

Next identity(V* f) {
  ENTRY_CHECK(f);
  return ret(f, f[arg]);
}

Next add_one(V* f) {
  ENTRY_CHECK(f);
  return ret(f, integer(int64_t(f[arg].p) + 1));
}

Next add_second(V* f) {
  ENTRY_CHECK(f);
  return ret(f, integer(int64_t(at(f[closure])[1].p + f[arg].p)));
}

// The first link of the curried +: a closure holding the first argument.
Next add_first(V* f) {
  ENTRY_CHECK(f);
  V* p = alloc_ptr;
  alloc_ptr += 2;
  p[0] = code(&add_second);
  p[1] = f[arg];
  return ret(f, tuple(p, 2));
}

// Closure: (code, f, count); the argument is the index, then f's result once f has run.
Next tabulate(V* f) {
  switch (f[resume].p) {
    case 1:
      if (f[arg].p == at(f[closure])[2].p) return ret(f, V{0, kNil});
      return apply(f, kFs, &tabulate, 2, at(f[closure])[1], f[arg]);
    case 2: {
      V index = f[arg];
      f[arg] = f[result];
      return call(f, kFs, &tabulate, 3, &tabulate, f[closure], integer(int64_t(index.p) + 1));
    }
    case 3:
      return ret(f, cell(f[arg], f[result]));
    default:
      fail("unknown ordinal");
  }
}

// Closure: (code, f); the argument is the list, then f's result.
Next map(V* f) {
  switch (f[resume].p) {
    case 1:
      if (f[arg].t == kNil) return ret(f, V{0, kNil});
      return apply(f, kFs, &map, 2, at(f[closure])[1], at(f[arg])[0]);
    case 2: {
      V list = f[arg];
      f[arg] = f[result];
      return call(f, kFs, &map, 3, &map, f[closure], at(list)[1]);
    }
    case 3:
      return ret(f, cell(f[arg], f[result]));
    default:
      fail("unknown ordinal");
  }
}

Next length(V* f) {
  switch (f[resume].p) {
    case 1:
      if (f[arg].t == kNil) return ret(f, integer(0));
      return call(f, kFs, &length, 2, &length, f[closure], at(f[arg])[1]);
    case 2:
      return ret(f, integer(int64_t(f[result].p) + 1));
    default:
      fail("unknown ordinal");
  }
}

// Closure: (code, combine); temporaries: the accumulated value and the rest of the list.
constexpr unsigned acc = temps, rest = temps + 1, kFoldFs = temps + 2;
Next fold(V* f) {
  switch (f[resume].p) {
    case 1:
      f[acc] = integer(0);
      f[rest] = f[arg];
      break;
    case 2:
      return apply(f, kFoldFs, &fold, 3, f[result], f[acc]);
    case 3:
      f[acc] = f[result];
      f[rest] = at(f[rest])[1];
      break;
    default:
      fail("unknown ordinal");
  }
  if (f[rest].t == kNil) return ret(f, f[acc]);
  return apply(f, kFoldFs, &fold, 2, at(f[closure])[1], at(f[rest])[0]);
}

V closures[4][3], identity_c[1], add_one_c[1], add_c[1];
int64_t g_rounds;

// Temporaries: rounds left, the mapped list, the sum, the length.
constexpr unsigned left = temps, mapped = temps + 1, sum = temps + 2, len = temps + 3, kTopFs = temps + 4;
Next top(V* f) {
  switch (f[resume].p) {
    case 1:
      f[left] = integer(g_rounds);
      f[sum] = f[len] = integer(0);
      break;
    case 2:
      return call(f, kTopFs, &top, 3, &map, tuple(closures[1], 2), f[result]);
    case 3:
      f[mapped] = f[result];
      return call(f, kTopFs, &top, 4, &fold, tuple(closures[2], 2), f[mapped]);
    case 4:
      f[sum] = f[result];
      return call(f, kTopFs, &top, 5, &length, tuple(closures[3], 1), f[mapped]);
    case 5:
      f[len] = f[result];
      f[left] = integer(int64_t(f[left].p) - 1);
      break;
    default:
      fail("unknown ordinal");
  }
  if (f[left].p == 0) return ret(f, V{0, 0});
  return call(f, kTopFs, &top, 2, &tabulate, tuple(closures[0], 3), integer(0));
}

Next leave(V* f) { return Next{nullptr, f}; }

// The pages follow the runtime's policy (runtime/heap.cpp): the heap takes the system's, the frame
// stack asks for huge pages beyond its first 2 MiB. With `huge` as the third argument the heap asks
// for huge pages too, which shows what the TLB misses of small pages cost this work.
bool g_huge_heap;

V* touched(size_t bytes, bool huge, size_t small_prefix) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) fail("no memory");
  if (huge && bytes > small_prefix) madvise(static_cast<char*>(p) + small_prefix, bytes - small_prefix, MADV_HUGEPAGE);
  memset(p, 0, bytes);
  return static_cast<V*>(p);
}

}  // namespace

int main(int argc, char** argv) {
  g_rounds = argc > 1 ? atoll(argv[1]) : 10;
  int64_t elements = argc > 2 ? atoll(argv[2]) : 1000000;
  g_huge_heap = argc > 3 && strcmp(argv[3], "huge") == 0;
  if (g_rounds < 1 || elements < 1 || (argc > 3 && !g_huge_heap))
    fail("usage: zk_convention_round [rounds] [elements] [huge]");
  // Three cells' worth of slots per element and round (two cells and a closure), and frames for
  // the deepest recursion.
  size_t heap_slots = size_t(g_rounds) * size_t(elements) * 6 + 1024;
  size_t stack_slots = size_t(elements) * kFs + 1024;
  V* heap = touched(heap_slots * sizeof(V), g_huge_heap, 0);
  V* stack = touched((stack_slots + kAhead) * sizeof(V), true, size_t(2) << 20) + kAhead;
  alloc_ptr = heap;
  threshold = heap + heap_slots;
  stack_threshold = stack + stack_slots - 64;

  identity_c[0] = code(&identity);
  add_one_c[0] = code(&add_one);
  add_c[0] = code(&add_first);
  closures[0][0] = code(&tabulate), closures[0][1] = tuple(identity_c, 1), closures[0][2] = integer(elements);
  closures[1][0] = code(&map), closures[1][1] = tuple(add_one_c, 1);
  closures[2][0] = code(&fold), closures[2][1] = tuple(add_c, 1);
  closures[3][0] = code(&length);

  // The root frame is its own caller and returns to leave, which ends the loop.
  V* root = stack;
  root[caller] = V{uint64_t(root), kFrame};
  root[ret_code] = code(&leave);
  root[ret_ord] = root[resume] = integer(1);
  root[result] = V{0, 0};
  V* g = root + kFs;
  g[caller] = V{uint64_t(root), kFrame};
  g[ret_code] = code(&leave);
  g[ret_ord] = g[resume] = integer(1);
  g[result] = V{0, 0};

  timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  for (Next n{&top, g}; n.code;) n = n.code(n.frame);
  clock_gettime(CLOCK_MONOTONIC, &t1);
  printf("%lld %lld %.3f\n", (long long)g[sum].p, (long long)g[len].p,
         double(t1.tv_sec - t0.tv_sec) + double(t1.tv_nsec - t0.tv_nsec) * 1e-9);
}
