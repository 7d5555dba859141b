// The heap's blocks, the copying collector, and the checks of the stress and sanitizer builds.
#include "heap.hpp"

#include <cxxabi.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <elf.h>
#endif

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "frame.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define ZK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZK_ASAN 1
#endif
#endif
#ifdef ZK_ASAN
#include <sanitizer/asan_interface.h>
#endif

extern "C" {
Value* 当前堆;
Value* 当前堆结束;
Value* Zelk_当前分配指针;
Value* Zelk_当前堆垃圾回收阈值;
Value* 新堆;
Value* 新堆结束;
bool 应扩展堆;
uint64_t 最大堆大小 = zk::kDefaultMaxHeap;
bool 垃圾回收调试标记;
uint64_t 垃圾回收次数;
Value* 垃圾回收根[65536];
uint32_t 垃圾回收根数量;
}

static uint64_t g_min_free;

// Heap blocks come straight from the system as zero pages, so that only the pages the program
// touches cost anything. Their page size is the system's choice: asking for huge pages here makes
// every fresh 2 MiB wait for the kernel to find (or compact) and clear one, which on a machine
// that hands freed memory back to its host costs several times the small pages' faults.
static Value* map_heap(uint64_t slots) {
  if (slots > (uint64_t(1) << 59)) return nullptr;
  size_t bytes = slots * sizeof(Value);
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  return static_cast<Value*>(p);
}

static void unmap_heap(Value* start, Value* end) { munmap(start, size_t(end - start) * sizeof(Value)); }

// The block freed by the last collection is kept for the next one of the same size: clearing the
// part that was used is far cheaper than the kernel clearing fresh pages one fault at a time.
namespace {
struct Spare {
  Value* start = nullptr;
  uint64_t slots = 0;
  uint64_t used = 0;  // slots below its last allocation pointer; the rest is still zero
} g_spare;
}  // namespace

// A block that a collection left behind holds only stale copies: the stress build makes it
// inaccessible and the sanitizer build poisons it, so a pointer read before the collection point
// stops at its first use after it.
// The sanitizer poisons only the used part, below the block's last allocation pointer, where any
// pointer into it points: a collection at every call would otherwise write the shadow of a whole
// heap each time.
static void seal_block(Value* b, uint64_t slots, uint64_t used) {
#ifdef ZK_ASAN
  ASAN_POISON_MEMORY_REGION(b, used * sizeof(Value));
#else
  if (zk::kStress) mprotect(b, slots * sizeof(Value), PROT_NONE);
#endif
}

static void unseal_block(Value* b, uint64_t slots, uint64_t used) {
#ifdef ZK_ASAN
  ASAN_UNPOISON_MEMORY_REGION(b, used * sizeof(Value));
#else
  if (zk::kStress) mprotect(b, slots * sizeof(Value), PROT_READ | PROT_WRITE);
#endif
}

// The checking builds never hand a left block back while a stale pointer may still reach it:
// every collection copies into a fresh mapping, and the blocks of the last kKeptSealed
// collections stay sealed at their addresses, their memory returned to the system. Only the
// oldest is unmapped, so a pointer kept across fewer than kKeptSealed collections always meets
// a seal; one kept across more may meet memory mapped there since.
namespace {
constexpr bool kChecking =
#ifdef ZK_ASAN
    true;
#else
    zk::kStress;
#endif
constexpr int kKeptSealed = 16;
struct Range {
  Value* start;
  uint64_t slots;
  uint64_t used;
} g_sealed[kKeptSealed];
int g_sealed_next;  // the ring's oldest entry, replaced next
}  // namespace

// The normal build's memory policy: a process keeps only what it uses now, not its worst moment.
// A collection leaves the left block holding no more than the room its next copy needs; the
// frame stack's pages above a recursion that has unwound go back to the system. Released ranges
// stay mapped, and the kernel hands their pages over zeroed when they are touched again, so
// nothing clears them. The frame stack asks for huge pages beyond its first 2 MiB: a deep
// recursion then takes a fault per 2 MiB and walks its frames with few TLB misses, which measured
// faster than small pages there: its few huge pages are taken once and serve every recursion.
namespace {
constexpr size_t kHugePage = size_t(2) << 20;
// Frames are far smaller than this, and a return that collects still reads its own frame, which
// lies at the collection's live top.
constexpr size_t kStackKept = 2 * kHugePage;

void release_pages(void* start, size_t bytes) {
  if (bytes) madvise(start, bytes, MADV_DONTNEED);
}
}  // namespace

// The left block's pages above the room its next copy needs are moved, full of stale copies, to
// the same place in the new block and cleared there: the program's allocation fills them next,
// and clearing resident pages is far cheaper than the kernel's fault and clear of fresh ones. The
// left block keeps the room for its next copy, about as much as this one copied, when it will be
// reused; the peak stays the old block full beside its copy. Moves start and end at multiples of
// a sixty-fourth of the block, so the mappings they split a block into stay few.
static uint64_t round_to(uint64_t n, uint64_t step) { return (n + step - 1) / step * step; }

static bool move_pages(Value* from, Value* to, size_t bytes) {
  // The source range stays mapped, empty.
  return mremap(from, bytes, bytes, MREMAP_MAYMOVE | MREMAP_FIXED | MREMAP_DONTUNMAP, to) != MAP_FAILED;
}

static void reuse_left_block(Spare& left, Value* to, uint64_t to_slots, uint64_t live, bool left_reused) {
  uint64_t step = round_to(left.slots / 64, kHugePage / sizeof(Value));
  uint64_t from = round_to(live, step);
  uint64_t end = std::min({round_to(left.used, step), left.slots, to_slots});
  if (from < end) {
    size_t bytes = (end - from) * sizeof(Value);
    if (move_pages(left.start + from, to + from, bytes)) {
      std::memset(static_cast<void*>(to + from), 0, bytes);
    } else {
      release_pages(left.start + from, bytes);
    }
    left.used = from;
  }
  // Pages a move brought in above this block's last allocation pointer go back too.
  if (end < left.slots) release_pages(left.start + end, (left.slots - end) * sizeof(Value));
  if (!left_reused) {
    release_pages(left.start, left.used * sizeof(Value));
    left.used = 0;
  }
}

// The frame stack's pages above the highest live top that the collections of a window saw go
// back at the window's end (nothing above a live top is read again before it is written). A
// program that recurses deeply again and again keeps its pages, refaulting them once a window at
// most; one that did so once gives them back.
namespace {
constexpr unsigned kStackWindow = 16;
Value* g_stack_seen;
unsigned g_stack_window;
}  // namespace

static void release_stack_above(Value* top) {
  if (!g_stack_seen || top > g_stack_seen) g_stack_seen = top;
  if (++g_stack_window < kStackWindow) return;
  uintptr_t from = (reinterpret_cast<uintptr_t>(g_stack_seen) + kStackKept + kHugePage - 1) & ~(kHugePage - 1);
  uintptr_t end = reinterpret_cast<uintptr_t>(Zelk栈结束);
  if (from < end) release_pages(reinterpret_cast<void*>(from), end - from);
  g_stack_seen = nullptr;
  g_stack_window = 0;
}

// A program that stays shallow keeps its frames on small pages; a recursion beyond the first huge
// page's worth runs on huge ones. A touched page below the start takes the returns' prefetches
// (kFramesAhead); in the checking builds the allocator's own memory lies there.
namespace {
constexpr size_t kStackPad = 4096;
static_assert(zk::kFramesAhead * sizeof(Value) <= kStackPad);
}  // namespace

Value* zk::map_frame_stack(uint64_t slots) {
  if (kChecking) return static_cast<Value*>(malloc(slots * sizeof(Value)));
  if (slots > (uint64_t(1) << 59)) return nullptr;
  size_t bytes = slots * sizeof(Value);
  void* p = mmap(nullptr, kStackPad + bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                 -1, 0);
  if (p == MAP_FAILED) return nullptr;
  std::memset(p, 0, kStackPad);
  char* start = static_cast<char*>(p) + kStackPad;
#ifdef MADV_HUGEPAGE
  if (bytes > kHugePage) madvise(start + kHugePage, bytes - kHugePage, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<Value*>(start);
}

static bool within(const Value* v, const Range& r) { return r.start && v >= r.start && v < r.start + r.slots; }

bool zk::in_sealed_block(const void* p) {
  const Value* v = static_cast<const Value*>(p);
  for (const Range& r : g_sealed)
    if (within(v, r)) return true;
  return false;
}

static void keep_sealed(Value* b, uint64_t slots, uint64_t used) {
  Range& oldest = g_sealed[g_sealed_next];
  if (oldest.start) {
    unseal_block(oldest.start, oldest.slots, oldest.used);
    unmap_heap(oldest.start, oldest.start + oldest.slots);
  }
  seal_block(b, slots, used);
  madvise(b, slots * sizeof(Value), MADV_DONTNEED);
  oldest = Range{b, slots, used};
  g_sealed_next = (g_sealed_next + 1) % kKeptSealed;
}

#if !defined(ZK_ASAN)
static void stale_report(const void* address);

// A fault in a sealed block is a stale heap pointer: say so, and where, before the process ends.
// The report is made in the handler, which is not async-signal-safe; the process aborts after it.
static void stale_read(int sig, siginfo_t* info, void*) {
  signal(sig, SIG_DFL);
  if (zk::in_sealed_block(info->si_addr)) {
    stale_report(info->si_addr);
    abort();
  }
}
#endif

#ifdef ZK_ASAN
static void sanitizer_death();
#endif

void zk::install_heap_checks() {
#ifdef ZK_ASAN
  __asan_set_death_callback(sanitizer_death);
#else
  if (!zk::kStress) return;
  struct sigaction sa {};
  sa.sa_sigaction = stale_read;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGSEGV, &sa, nullptr);
  sigaction(SIGBUS, &sa, nullptr);
#endif
}

// A block for the next copy, and in *stale the slots at its start that still hold old objects:
// the copy overwrites them as far as it goes, and the collection clears the rest.
static Value* take_block(uint64_t slots, uint64_t* stale) {
  *stale = 0;
  if constexpr (kChecking) return map_heap(slots);
  if (g_spare.start && g_spare.slots == slots) {
    Value* b = g_spare.start;
    *stale = g_spare.used;
    g_spare = Spare{};
    return b;
  }
  if (g_spare.start) unmap_heap(g_spare.start, g_spare.start + g_spare.slots);
  g_spare = Spare{};
  return map_heap(slots);
}

static Value* threshold_of(Value* start, uint64_t slots) {
  return start + uint64_t(double(slots) * 90 / 100);
}

extern "C" bool 创建主堆(uint64_t slots) {
  Value* h = map_heap(slots);
  if (!h) return false;
  当前堆 = h;
  当前堆结束 = h + slots;
  Zelk_当前分配指针 = h;
  Zelk_当前堆垃圾回收阈值 = threshold_of(h, slots);
  return true;
}

extern "C" Value Zelk_登记垃圾回收根(Value cell) {
  if (垃圾回收根数量 >= 65536) 报错并中止("垃圾回收根数量超过上限");
  垃圾回收根[垃圾回收根数量++] = zk::ptr(cell);
  return zk::null();
}

[[noreturn]] static void exhausted_report() {
  fprintf(stderr,
          "[运行时栈] 堆空间已经用尽，且当前尚不能执行垃圾回收。\n"
          "堆开始 %p，堆结束 %p，垃圾回收阈值 %p，分配指针 %p\n"
          "堆大小 %td，堆偏移 %td，回收点大小 %td\n",
          (void*)当前堆, (void*)当前堆结束, (void*)Zelk_当前堆垃圾回收阈值,
          (void*)Zelk_当前分配指针, 当前堆结束 - 当前堆, Zelk_当前分配指针 - 当前堆,
          Zelk_当前堆垃圾回收阈值 - 当前堆);
  报错并中止("主堆空间已经用尽；请降低垃圾回收阈值，使回收更早发生");
}

// The heap is at its maximum and what is live leaves too little of it: a collection cannot help,
// and neither can an earlier one; only a larger maximum can.
// wanted: the slots a make-room asked for, or 0.
[[noreturn]] static void at_maximum_report(uint64_t wanted) {
  fprintf(stderr, "[运行时栈] 堆已是最大大小 %llu 个槽位（每槽十六字节），回收后仍有 %td 个槽位存活，只剩 %td 个可用",
          (unsigned long long)(当前堆结束 - 当前堆), Zelk_当前分配指针 - 当前堆, 当前堆结束 - Zelk_当前分配指针);
  if (wanted) fprintf(stderr, "，需要 %llu 个", (unsigned long long)wanted);
  fprintf(stderr, "。\n");
  报错并中止("主堆已达最大大小，存活的数据装不下；可用环境变量 ZK_GC_MAX_HEAP_SIZE_MB 增大上限（MB）");
}

// Where the last make-room left the allocation pointer, and what it reserved.
Value* zk::room_from;
uint64_t zk::room_made;

// An allocation between two collection points ran past the heap's end. Collection points leave
// the tenth of the heap above the threshold free, so a bounded allocation never gets here: what
// did was sized by the data without room made for it, or with less than it took.
void zk::heap_exhausted(uint64_t n) {
  fprintf(stderr,
          "[运行时栈] 两个回收点之间的分配用尽了堆：请求 %llu 个槽位，堆只剩 %llu 个（回收阈值之后共留 %llu 个）。\n",
          (unsigned long long)n, (unsigned long long)(当前堆结束 - Zelk_当前分配指针),
          (unsigned long long)(当前堆结束 - Zelk_当前堆垃圾回收阈值));
  if (room_from >= 当前堆 && room_from <= 当前堆结束 && room_from <= Zelk_当前分配指针)
    fprintf(stderr, "上一个预留点（ZK_GC_ROOM）预留了 %llu 个槽位，此后已分配 %llu 个，再请求 %llu 个，超过了它预留的。\n",
            (unsigned long long)room_made, (unsigned long long)(Zelk_当前分配指针 - room_from), (unsigned long long)n);
  报错并中止("大小取决于数据的分配须先按其大小预留空间：ZK_GC_ROOM(zk::room<&原语>(…))");
}

uint64_t zk::alloc_left = zk::kUnbounded;
bool zk::bound_by_room;
uint64_t zk::room_left;
bool zk::code_running;

// The running definition's name, for the reports of the stress build's bounds.
namespace {
// Platform layer: the name of the function at address p of the object loaded at base from file,
// read from the file's own symbol table, for a program that exports no symbols (the normal build:
// exporting them costs every start-up). The caller frees it. Only on Linux (ELF).
#if defined(__linux__)
char* symbol_table_name(const void* p, const void* base, const char* file) {
  int fd = open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  void* map = fstat(fd, &st) == 0 ? mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
  close(fd);
  if (map == MAP_FAILED) return nullptr;
  const char* image = static_cast<const char*>(map);
  size_t size = size_t(st.st_size);
  char* found = nullptr;
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(image);
  if (size >= sizeof(Elf64_Ehdr) && memcmp(eh->e_ident, ELFMAG, SELFMAG) == 0 && eh->e_ident[EI_CLASS] == ELFCLASS64 &&
      eh->e_shoff + uint64_t(eh->e_shnum) * sizeof(Elf64_Shdr) <= size) {
    const auto* sh = reinterpret_cast<const Elf64_Shdr*>(image + eh->e_shoff);
    // A position-independent executable's symbols are offsets from its load address.
    uintptr_t at = reinterpret_cast<uintptr_t>(p) - (eh->e_type == ET_DYN ? reinterpret_cast<uintptr_t>(base) : 0);
    for (unsigned i = 0; i < eh->e_shnum && !found; i++) {
      if (sh[i].sh_type != SHT_SYMTAB || sh[i].sh_link >= eh->e_shnum) continue;
      const Elf64_Shdr& strs = sh[sh[i].sh_link];
      if (sh[i].sh_offset + sh[i].sh_size > size || strs.sh_offset + strs.sh_size > size) continue;
      const auto* syms = reinterpret_cast<const Elf64_Sym*>(image + sh[i].sh_offset);
      for (size_t k = 0; k < sh[i].sh_size / sizeof(Elf64_Sym); k++) {
        const Elf64_Sym& s = syms[k];
        if (ELF64_ST_TYPE(s.st_info) != STT_FUNC || at < s.st_value || at >= s.st_value + s.st_size) continue;
        if (s.st_name < strs.sh_size) found = strndup(image + strs.sh_offset + s.st_name, strs.sh_size - s.st_name);
        break;
      }
    }
  }
  munmap(map, size);
  return found;
}
#else
char* symbol_table_name(const void*, const void*, const char*) { return nullptr; }
#endif

struct RunningName {
  char* demangled = nullptr;
  char* raw = nullptr;
  const char* name = "（未知）";
  explicit RunningName(CodeEntry code = zk::current_code) {
    Dl_info info;
    if (!code || !dladdr(reinterpret_cast<void*>(code), &info)) return;
    const char* symbol = info.dli_sname;
    if (!symbol && info.dli_fname) {
      // The main program's path as it was started may be relative to another directory by now.
      bool main_program = info.dli_fbase == dlopen_base();
      raw = symbol_table_name(reinterpret_cast<void*>(code), info.dli_fbase,
                              main_program ? "/proc/self/exe" : info.dli_fname);
      symbol = raw;
    }
    if (!symbol) return;
    int status;
    demangled = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
    name = demangled ? demangled : symbol;
  }
  ~RunningName() {
    free(demangled);
    free(raw);
  }
  // The load address of the main program.
  static const void* dlopen_base() {
    Dl_info self;
    return dladdr(reinterpret_cast<void*>(&zk::alloc_bound_exceeded), &self) ? self.dli_fbase : nullptr;
  }
};
}  // namespace

#if !defined(ZK_ASAN)
// How many collections ago the block holding address was left.
static int collections_ago(const void* address) {
  for (int k = 1; k <= kKeptSealed; k++) {
    const Range& r = g_sealed[(g_sealed_next - k + kKeptSealed) % kKeptSealed];
    if (within(static_cast<const Value*>(address), r)) return k;
  }
  return 0;
}

static void stale_report(const void* address) {
  RunningName running;
  fprintf(stderr,
          "[运行时栈] 使用了回收点之前读取的堆指针：地址 %p 在 %d 次垃圾回收之前留下的旧堆块中。\n"
          "正在运行：%s\n回收点（调用、返回、ZK_GC_ROOM）之后须从帧中重新读取值。\n",
          address, collections_ago(address), running.name);
}
#endif

#ifdef ZK_ASAN
// After the sanitizer's report (a stale read among them), the definition that was running.
static void sanitizer_death() {
  RunningName running;
  fprintf(stderr, "[运行时栈] 正在运行：%s\n", running.name);
}
#endif

void zk::running_too_long(double seconds) {
  RunningName running;
  fprintf(stderr,
          "[运行时栈] 定义运行了 %.0f 秒处理器时间，其间没有调用、返回或预留空间。\n正在运行：%s\n"
          "没有调用的长循环会独占线程（任务调度也因此停下）：把循环写成尾调用，或在其中调用。\n",
          seconds, running.name);
  abort();
}

void zk::exception_escaped(CodeEntry code) {
  RunningName running(code);
  const char* what = "（不是 std::exception）";
  try {
    throw;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  fprintf(stderr, "[运行时栈] C++ 异常穿过了定义的代码：%s\n正在运行：%s\n定义的代码不得抛出 C++ 异常：在原生代码中捕获它，或用 ZK_RAISE 引发事故。\n",
          what, running.name);
  abort();
}

void zk::alloc_bound_exceeded(uint64_t n) {
  RunningName running;
  if (bound_by_room) {
    fprintf(stderr,
            "[运行时栈] 预留之后的分配超过了预留的空间：上一个预留点（ZK_GC_ROOM）预留了 %llu 个槽位"
            "（另容 %llu 个零头），其后已用 %llu 个，再请求 %llu 个。\n正在运行：%s\n"
            "预留点须为其后直到下一个回收点的全部分配预留空间。\n",
            (unsigned long long)room_made, (unsigned long long)kRoomSlack,
            (unsigned long long)(room_made + kRoomSlack - alloc_left), (unsigned long long)n, running.name);
    abort();
  }
  fprintf(stderr,
          "[运行时栈] 两个回收点之间的分配超过上限：已用 %llu 个槽位，再请求 %llu 个，上限 %llu。\n"
          "正在运行：%s\n大小取决于数据的分配之前必须先预留空间（ZK_GC_ROOM）。\n",
          (unsigned long long)(zk::kAllocBound - zk::alloc_left), (unsigned long long)n,
          (unsigned long long)zk::kAllocBound, running.name);
  abort();
}

void zk::room_not_made(uint64_t n) {
  RunningName running;
  fprintf(stderr,
          "[运行时栈] 大小取决于数据的结果需要 %llu 个槽位，上一个回收点只预留了 %llu 个。\n"
          "正在运行：%s\n这样的分配之前必须先预留空间（ZK_GC_ROOM）。\n",
          (unsigned long long)n, (unsigned long long)zk::room_left, running.name);
  abort();
}

void 回收并预留(Value* top, uint64_t min_free) {
  // A collection at the usual size comes first: it often frees the room by itself. Only when it
  // does not does a second one grow the heap beyond the usual rule.
  uint64_t size = uint64_t(当前堆结束 - 当前堆);
  if (min_free < size) Zelk_函数调用前垃圾回收(Value{uint64_t(top), 8}, Value{0, 2});
  if (uint64_t(当前堆结束 - Zelk_当前分配指针) < min_free) {
    g_min_free = min_free;
    Zelk_函数调用前垃圾回收(Value{uint64_t(top), 8}, Value{0, 2});
  }
  g_min_free = 0;
  if (uint64_t(当前堆结束 - Zelk_当前分配指针) < min_free) at_maximum_report(min_free);
  zk::made_room(min_free);
}

namespace {

struct Copier {
  Value* old_start;
  Value* old_end;
  Value* copy;

  static uint64_t size_of(uint64_t tag) {
    switch (tag & 0xF) {
      case zk::K元组: return tag >> 16 & 0xFFFFFFFF;
      case zk::K堆串: return 1 + ((tag >> 16 & 0xFFFFFFFF) + 15) / 16;
      default: return (tag >> 8) & 0xF;
    }
  }

  static bool refers(uint64_t tag) {
    // kinds 1, 10 and 13 point at heap objects
    return (0x2402u >> (tag & 0xF)) & 1;
  }

  [[noreturn, gnu::cold]] void overflow(uint64_t n) {
    fprintf(stderr, "垃圾回收期间新堆空间不足：新堆大小 %td，堆偏移 %td，请求后偏移 %td，请求大小 %llu\n",
            新堆结束 - 新堆, copy - 新堆, (copy - 新堆) + (ptrdiff_t)n, (unsigned long long)n);
    报错并中止("垃圾回收器未为新堆预留足够空间，或对象头标记不正确");
  }

  // 复制垃圾回收根: forwards the value in one slot.
  [[gnu::always_inline]] inline void forward(Value* slot) {
    uint64_t tag = slot->tag;
    if (!refers(tag)) return;
    Value* obj = reinterpret_cast<Value*>(slot->payload);
    if (obj < old_start || obj >= old_end) return;  // static data, null, or already new
    Value* to;
    if ((obj[0].tag & 0xF) == zk::K转移) {
      to = reinterpret_cast<Value*>(obj[0].payload);
    } else {
      uint64_t n = size_of(tag);
      if (n == 0) return;
      if (__builtin_expect(uint64_t(新堆结束 - copy) < n || uint64_t(old_end - obj) < n, 0)) overflow(n);
      to = copy;
      if (n <= 4) {
        for (uint64_t i = 0; i < n; i++) to[i] = obj[i];
      } else {
        std::memcpy(to, obj, n * sizeof(Value));
      }
      copy += n;
      obj[0] = Value{uint64_t(to), zk::K转移};
    }
    slot->payload = uint64_t(to);
    slot->tag = tag & 0x0000FFFFFFFF0F0Full;
  }
};

}  // namespace

// The growth rule: more than 45 % of the new heap live doubles the next one.
static bool grows_next(ptrdiff_t copied, uint64_t N) { return double(copied) / double(N) > 0.45; }

double zk::collection_seconds;

namespace {
double monotonic_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
}  // namespace

extern "C" Value Zelk_函数调用前垃圾回收(Value frame_v, Value live_v) {
  double started = monotonic_seconds();
  Value* frame = zk::ptr(frame_v);
  Zelk_栈指针 = frame;
  if (Zelk_当前分配指针 > 当前堆结束) exhausted_report();
  if (frame >= Zelk栈垃圾回收阈值) 报错并中止("Zelk栈已溢出，请增大栈空间后重试");
  Zelk_栈指针 = frame + live_v.payload;

  垃圾回收次数++;
  if (垃圾回收调试标记) {
    fprintf(stderr, "第 %llu 次垃圾回收，当前堆偏移 %td。", (unsigned long long)垃圾回收次数,
            Zelk_当前分配指针 - 当前堆);
    fflush(stderr);
  }

  uint64_t S = uint64_t(当前堆结束 - 当前堆);
  uint64_t N;
  if (应扩展堆) {
    N = 2 * S < 最大堆大小 ? 2 * S : 最大堆大小;
    应扩展堆 = false;
  } else {
    N = S < 最大堆大小 ? S : 最大堆大小;
  }
  if (g_min_free && N < S + g_min_free) {
    // Live data is at most S slots, so S + min_free always leaves the room asked for.
    N = S + g_min_free < 最大堆大小 ? S + g_min_free : 最大堆大小;
  }
  uint64_t stale;
  新堆 = take_block(N, &stale);
  if (!新堆) 报错并中止("无法分配新的主堆");
  新堆结束 = 新堆 + N;

  Copier c{当前堆, 当前堆结束, 新堆};
  for (uint32_t i = 0; i < 垃圾回收根数量; i++) c.forward(垃圾回收根[i]);
  for (Value* s = Zelk栈开始; s < Zelk_栈指针; s++) c.forward(s);
  for (Value* scan = 新堆; scan < c.copy;) {
    uint64_t tag = scan->tag;
    if ((tag & 0xF) == zk::K串头)
      scan += 1 + ((tag >> 16 & 0xFFFFFFFF) + 15) / 16;
    else
      c.forward(scan++);
  }

  // Copies fill every slot they take, so only the stale slots above the last copy need clearing.
  if (新堆 + stale > c.copy) std::memset(static_cast<void*>(c.copy), 0, size_t(新堆 + stale - c.copy) * sizeof(Value));

  Value* old_start = 当前堆;
  Value* old_end = 当前堆结束;
  ptrdiff_t old_offset = Zelk_当前分配指针 - 当前堆;
  if constexpr (kChecking)
    keep_sealed(当前堆, S, uint64_t(old_offset));
  else
    g_spare = Spare{当前堆, S, uint64_t(old_offset)};
  ptrdiff_t copied = c.copy - 新堆;
  if (!kChecking) {
    // A left block of another size than the next collection's is given up then: keep nothing.
    bool reused = N == S && !(grows_next(copied, N) && N < 最大堆大小);
    reuse_left_block(g_spare, 新堆, N, uint64_t(copied), reused);
    release_stack_above(Zelk_栈指针);
  }
  if (垃圾回收调试标记) {
    fprintf(stderr, "垃圾回收完成：%td 个存活槽位，原共 %td 个槽位（每槽十六字节）。", copied, old_offset);
    fprintf(stderr, "新堆 %p 至 %p，大小 %llu；旧堆 %p 至 %p，大小 %llu。\n", (void*)新堆, (void*)新堆结束,
            (unsigned long long)N, (void*)old_start, (void*)old_end, (unsigned long long)S);
    fflush(stderr);
  }

  当前堆 = 新堆;
  Zelk_当前分配指针 = c.copy;
  Zelk_当前堆垃圾回收阈值 = threshold_of(新堆, N);
  当前堆结束 = 新堆结束;
  新堆 = nullptr;
  新堆结束 = nullptr;
  if (grows_next(copied, N)) 应扩展堆 = true;
  // At the maximum size, a collection that leaves less than a thirty-second of the heap before the
  // next threshold would be followed by another almost at once, each copying nearly the whole
  // heap for little: the program has run out of heap, and says so now instead of spinning.
  // (A make-room checks its own request afterwards.)
  if (N >= 最大堆大小 && !g_min_free && Zelk_当前分配指针 + N / 32 > Zelk_当前堆垃圾回收阈值)
    at_maximum_report(0);
  Zelk_栈指针 = frame;
  zk::alloc_checkpoint();
  zk::collection_seconds += monotonic_seconds() - started;
  return zk::null();
}
