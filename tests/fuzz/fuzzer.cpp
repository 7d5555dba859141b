// The fuzzer's entry points for one target, chosen at build time (ZK_FUZZ_TARGET).
#include <cstdio>
#include <cstdlib>
#include <new>
#include <unordered_set>

#include "targets.hpp"

#ifdef ZK_FUZZ_TRACK_ALLOCATIONS
// The evaluator's reader keeps its trees for the life of the process, as the evaluator needs. Run
// millions of times in one process that would fill the memory, so every block allocated while an
// input runs and still live afterwards is freed once the input is done.
namespace {

template <class T>
struct SystemAllocator {
  using value_type = T;
  SystemAllocator() = default;
  template <class U>
  SystemAllocator(const SystemAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(malloc(n * sizeof(T))); }
  void deallocate(T* p, size_t) { free(p); }
  bool operator==(const SystemAllocator&) const { return true; }
};

bool g_tracking = false;
std::unordered_set<void*, std::hash<void*>, std::equal_to<void*>, SystemAllocator<void*>>* g_live;

void* take_or_null(size_t n) noexcept {
  void* p = malloc(n ? n : 1);
  if (p && g_tracking) g_live->insert(p);
  return p;
}
void* take(size_t n) {
  void* p = take_or_null(n);
  if (!p) throw std::bad_alloc();
  return p;
}
void give(void* p) {
  if (g_tracking && p) g_live->erase(p);
  free(p);
}

struct Tracked {
  Tracked() {
    if (!g_live) g_live = new (malloc(sizeof *g_live)) std::remove_pointer_t<decltype(g_live)>();
    g_tracking = true;
  }
  ~Tracked() {
    g_tracking = false;
    for (void* p : *g_live) free(p);
    g_live->clear();
  }
};

}  // namespace

void* operator new(size_t n) { return take(n); }
void* operator new[](size_t n) { return take(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return take_or_null(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return take_or_null(n); }
void operator delete(void* p, const std::nothrow_t&) noexcept { give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { give(p); }
void operator delete(void* p) noexcept { give(p); }
void operator delete[](void* p) noexcept { give(p); }
void operator delete(void* p, size_t) noexcept { give(p); }
void operator delete[](void* p, size_t) noexcept { give(p); }
#else
namespace {
struct Tracked {};
}  // namespace
#endif

static zkfuzz::Target g_target;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zkfuzz::setup();
  const zkfuzz::Entry* e = zkfuzz::find_target(ZK_FUZZ_TARGET);
  if (!e) {
    fprintf(stderr, "no fuzz target %s\n", ZK_FUZZ_TARGET);
    exit(1);
  }
  g_target = e->run;
  // Whatever the target builds once for the whole process (the evaluator's name tables) is built
  // here, before any input is tracked, by an input that leaves nothing else behind.
  static const uint8_t warm[] = "\0未知";
  g_target(warm, sizeof warm - 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  [[maybe_unused]] Tracked t;
  g_target(data, size);
  return 0;
}
