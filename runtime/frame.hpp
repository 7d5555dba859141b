// The frame stack, code entries and the calling convention.
//
// A frame is a run of slots on the frame stack, which grows upwards from Zelk栈开始:
//
//   0 调用者     frame value of the caller, whose slots all lie below this frame
//   1 返回代码   code value to resume the caller with
//   2 返回序数   resume ordinal to give the caller
//   3 结果       result of the call this frame made last (written by the callee's return)
//   4 恢复序数   where the body resumes: 1 on entry, then the ordinal of the call just finished
//   5 闭包       the closure applied, whose element 0 is the code entered
//   6 参数       the argument
//   7…          temporaries; a callee's frame starts right after them
//
// Every slot from the stack's start up to the top frame's last slot is a collector root, so a
// value survives a call only in a frame slot. A non-tail call checks its new frame against
// Zelk栈垃圾回收阈值 (80 % of the stack) and stops with "Zelk栈已溢出，请增大栈空间后重试" at or
// above it; the fifth above the threshold is larger than any frame. A tail call reuses a frame
// that was already checked.
#pragma once
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <atomic>

#include "heap.hpp"
#include "value.hpp"

// A code entry receives its frame and hands the next entry and frame to the dispatch loop; a null
// code ends the loop. Nothing returns through native frames.
// A body hands it on by returning it: one dropped loses the call, return or raise that made it.
struct [[nodiscard]] Next {
  Next (*code)(Value* frame);
  Value* frame;
};
using CodeEntry = Next (*)(Value* frame);

extern "C" {
extern Value* Zelk栈开始;
extern Value* Zelk栈结束;
extern Value* Zelk栈垃圾回收阈值;
extern Value* Zelk_栈指针;

extern int 全局参数数量;
extern char** 全局参数值;
extern uint64_t 初始堆大小值;
extern uint64_t 栈大小;
}

namespace zk {

// The frame stack's size in slots when no variable sets it (512 MiB).
constexpr uint64_t kDefaultStack = 33554432;

enum Slot : unsigned {
  kCaller = 0,
  kReturnCode = 1,
  kReturnOrdinal = 2,
  kResult = 3,
  kResume = 4,
  kClosure = 5,
  kArg = 6,
  kTemps = 7,
};

// Frame sizes, in slots.
constexpr unsigned kRootFrame = kResume + 1;  // a root frame: no closure or argument
constexpr unsigned kHeader = kTemps;          // the slots every entered frame has, before temporaries
// The frame of a successive application to n arguments: the header, then arguments 2 to n.
constexpr unsigned apply_frame(unsigned n) { return kArg + n; }

inline Value code_value(CodeEntry c) { return Value{uint64_t(reinterpret_cast<uintptr_t>(c)), K函数}; }
inline CodeEntry as_code(Value v) { return reinterpret_cast<CodeEntry>(uintptr_t(v.payload)); }

// The code entry running now, kept by the stress build's dispatch loop to name a definition that
// breaks the allocation bound.
extern CodeEntry current_code;
// The checking builds' count of the dispatch loop's steps, which a watch on the running thread
// reads: a body that runs for long without a call, return or make-room stops naming itself.
extern std::atomic<uint64_t> dispatch_steps;
// Starts that watch, once (the checking builds only; ZK_CHECK_BODY_SECONDS, 10 by default, of
// the thread's processor time without a step).
void watch_running_bodies();
[[noreturn, gnu::cold]] void running_too_long(double seconds);

// A C++ exception thrown through a body: the report naming the entry that was running.
[[noreturn, gnu::cold]] void exception_escaped(CodeEntry code);

// The dispatch loop. No body may let a C++ exception out (nothing above it could catch it while
// its frames are on the frame stack); one that does stops here with its name. n still holds the
// entry that threw, since the throw left its assignment undone.
inline void run(Next n) {
  try {
    if constexpr (kStress) {
      bool outer = code_running;
      code_running = true;
      alloc_checkpoint();
      while (n.code) {
        current_code = n.code;
        dispatch_steps.store(dispatch_steps.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        n = n.code(n.frame);
      }
      code_running = outer;
      alloc_checkpoint();
    } else {
      while (n.code) n = n.code(n.frame);
    }
  } catch (...) {
    exception_escaped(n.code);
  }
}

[[noreturn, gnu::cold]] void bad_ordinal(Value* F);
// A closure with fewer elements than the code it holds reads (one built from another's code).
[[noreturn, gnu::cold]] void closure_too_small(Value* F);
[[noreturn, gnu::cold]] void not_a_function(uint64_t payload, uint64_t tag);
[[noreturn, gnu::cold]] void stack_overflow();
// Returns G, so that callers need keep nothing across it.
[[gnu::cold]] Value* collect_before_call(Value* G, uint64_t live);
// Collects before entering the closure in G[kClosure] with its header live, then enters it.
[[gnu::cold, gnu::noinline]] Next enter_slow(Value* G);

// The check before every call: collect when past the threshold (always, in the stress build), and
// never let a frame reach the last fifth of the frame stack.
inline Value* before_call(Value* G, uint64_t live) {
  if (__builtin_expect(kStress || Zelk_当前分配指针 > Zelk_当前堆垃圾回收阈值 || G >= Zelk栈垃圾回收阈值, 0))
    return collect_before_call(G, live);
  return G;
}

inline void check_closure(Value f) {
  uint64_t t = f.tag, p = f.payload;
  if (__builtin_expect((t & 0xF) != K元组 || (t >> 16) == 0, 0)) not_a_function(p, t);
  if (__builtin_expect((reinterpret_cast<const Value*>(p)[0].tag & 0xF) != K函数, 0)) not_a_function(p, t);
}

inline CodeEntry closure_code(Value f) {
  check_closure(f);
  return as_code(ptr(f)[0]);
}

// Writes a value into a frame slot as one 16-byte store. A value is often held in two registers
// and would be stored as two words, while the body that reads the slot next, a few instructions
// later, may load it whole: a load that spans two pending stores waits for both to reach the
// cache instead of taking its data from them.
inline void put(Value* slot, Value v) {
#if defined(__SSE2__)
  _mm_storeu_si128(reinterpret_cast<__m128i*>(slot), _mm_set_epi64x(int64_t(v.tag), int64_t(v.payload)));
#else
  *slot = v;
#endif
}

// Enters closure f with argument a in frame G, whose slots 0-2 are already linked. The code is
// read from the closure in the frame after the collection check, so nothing is kept across it.
template <bool kTail = false>
inline Next enter(Value* G, Value f, Value a) {
  check_closure(f);
  G[kResult] = null();
  G[kResume] = integer(1);
  if constexpr (kTail) {
    // A tail loop into its own body reads the argument's payload at once, which a plain store
    // hands over sooner.
    G[kClosure] = f;
    G[kArg] = a;
  } else {
    put(&G[kClosure], f);
    put(&G[kArg], a);
  }
  // The slow path is a tail call of its own, so the fast path saves no registers. A tail call
  // reuses a frame that was checked when it was entered, so only the heap is checked then.
  if (__builtin_expect(kStress || Zelk_当前分配指针 > Zelk_当前堆垃圾回收阈值 || (!kTail && G >= Zelk栈垃圾回收阈值), 0))
    return enter_slow(G);
  return Next{as_code(ptr(f)[0]), G};
}

// A deep recursion walks the frame stack faster than the hardware's prefetcher follows it, up on
// its calls and down on its returns: each call asks for the line this many slots above its frame,
// each return for the line as far below its caller's (the frame stack has mapped memory below its
// start for that, so that a shallow return's request does not walk the page tables in vain).
constexpr unsigned kFramesAhead = 128;
inline void frames_ahead(const Value* p) { __builtin_prefetch(p + kFramesAhead, 1); }
inline void frames_below(const Value* p) { __builtin_prefetch(p - kFramesAhead, 1); }

// Links frame G to its caller F, which resumes at self with the given ordinal.
inline void link(Value* G, Value* F, CodeEntry self, uint64_t ordinal) {
  frames_ahead(G);
  G[kCaller] = frame_value(F);
  G[kReturnCode] = code_value(self);
  put(&G[kReturnOrdinal], integer(int64_t(ordinal)));
}

// A root frame: its own caller, returning to exit (a code entry that leaves the dispatch loop).
inline void root_frame(Value* R, CodeEntry exit) {
  R[kCaller] = frame_value(R);
  R[kReturnCode] = code_value(exit);
  R[kReturnOrdinal] = integer(1);
  R[kResult] = null();
  R[kResume] = integer(1);
}

// A new frame G for native code (start-up, the harness, module initialisation): linked to its
// caller, no result yet, entered at ordinal 1.
inline void new_frame(Value* G, Value* caller, CodeEntry resume, uint64_t ordinal) {
  link(G, caller, resume, ordinal);
  G[kResult] = null();
  G[kResume] = integer(1);
}

// Successive application of a closure to several arguments, in a frame of its own: slots 5 and 6
// hold the closure and the first argument, the temporaries the remaining arguments.
template <unsigned N>
Next apply_n(Value* F);

template <unsigned N>
Next apply_n(Value* F) {
  static_assert(N >= 2);
  uint64_t ord = F[kResume].payload;
  if (ord == 1) {
    Value* G = F + apply_frame(N);
    link(G, F, &apply_n<N>, 2);
    return enter(G, F[kClosure], F[kArg]);
  }
  if (ord < 2 || ord > N) bad_ordinal(F);
  Value f = F[kResult];
  if (ord == N) {
    // The last application is a tail call.
    Value a = F[kTemps + N - 2];
    return enter<true>(F, f, a);
  }
  Value* G = F + apply_frame(N);
  link(G, F, &apply_n<N>, ord + 1);
  return enter(G, f, F[kTemps + ord - 2]);
}

// A call from frame F (frame size fs) of f to args, resuming F at ordinal ord.
template <size_t N>
inline Next call(Value* F, uint64_t fs, CodeEntry self, uint64_t ord, Value f, const Value (&args)[N]) {
  static_assert(N >= 1);
  Value* G = F + fs;
  link(G, F, self, ord);
  if constexpr (N == 1) {
    return enter(G, f, args[0]);
  } else {
    G[kResult] = null();
    G[kResume] = integer(1);
    G[kClosure] = f;
    for (size_t i = 0; i < N; i++) G[kArg + i] = args[i];
    before_call(G, apply_frame(N));
    return Next{&apply_n<N>, G};
  }
}

// A call that reuses frame F.
template <size_t N>
inline Next tail(Value* F, Value f, const Value (&args)[N]) {
  static_assert(N >= 1);
  if constexpr (N == 1) {
    return enter<true>(F, f, args[0]);
  } else {
    F[kResult] = null();
    F[kResume] = integer(1);
    F[kClosure] = f;
    for (size_t i = 0; i < N; i++) F[kArg + i] = args[i];
    // The applications' frame grows past the slots that were checked.
    before_call(F, apply_frame(N));
    return Next{&apply_n<N>, F};
  }
}

// Entering a known code entry directly, with slot 5 holding the closure it expects.
inline Next call_known(Value* F, uint64_t fs, CodeEntry self, uint64_t ord, CodeEntry callee, Value closure,
                       Value arg) {
  Value* G = F + fs;
  link(G, F, self, ord);
  G[kResult] = null();
  G[kResume] = integer(1);
  put(&G[kClosure], closure);
  put(&G[kArg], arg);
  before_call(G, kHeader);
  return Next{callee, G};
}

// Returns also collect when past the threshold: a recursion that builds its result while it
// unwinds makes no calls, and must not run past the heap's end. The caller's live slots all lie
// below the returning frame (the root frame is its own caller).
[[gnu::cold, gnu::noinline]] Next ret_slow(Value* F, Value* C);

inline Next ret(Value* F, Value r) {
  Value* C = ptr(F[kCaller]);
  frames_below(C);
  put(&C[kResult], r);
  C[kResume] = F[kReturnOrdinal];
  if (__builtin_expect(kStress || Zelk_当前分配指针 > Zelk_当前堆垃圾回收阈值, 0)) return ret_slow(F, C);
  return Next{as_code(F[kReturnCode]), C};
}

// A collection point: makes room for n slots before a large allocation, collecting (and growing
// the heap beyond the usual rule if need be) with everything below top live. Every heap pointer
// read before it is stale after it. Definitions use ZK_GC_ROOM.
void ensure_room(Value* top, uint64_t n);

}  // namespace zk
