// The calling convention's slow paths.
#include "frame.hpp"

#include <pthread.h>
#include <time.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <mach/mach.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
Value* Zelk栈开始;
Value* Zelk栈结束;
Value* Zelk栈垃圾回收阈值;
Value* Zelk_栈指针;
int 全局参数数量;
char** 全局参数值;
uint64_t 初始堆大小值 = zk::kDefaultInitialHeap;
uint64_t 栈大小 = zk::kDefaultStack;
}

namespace zk {

void bad_ordinal(Value* F) {
  Zelk_栈指针 = F;
  Zelk_运行时报错并中止(ZK_S("不认识的调用序数"), F[kResume]);
}

void closure_too_small(Value* F) {
  Zelk_栈指针 = F;
  Zelk_运行时报错并中止(ZK_S("闭包的元素少于其代码所读的"), F[kClosure]);
}

void not_a_function(uint64_t payload, uint64_t tag) {
  Zelk_运行时报错并中止(ZK_S("应用的值不是函数闭包"), Value{payload, tag});
}

Value* collect_before_call(Value* G, uint64_t live) {
  if (G >= Zelk栈垃圾回收阈值) stack_overflow();
  Zelk_函数调用前垃圾回收(frame_value(G), integer(int64_t(live)));
  return G;
}

void stack_overflow() { 报错并中止("Zelk栈已溢出，请增大栈空间后重试"); }

Next ret_slow(Value* F, Value* C) {
  Value* top = F > C ? F : C + kRootFrame;
  Zelk_函数调用前垃圾回收(frame_value(top), integer(0));
  return Next{as_code(F[kReturnCode]), C};
}

Next enter_slow(Value* G) {
  collect_before_call(G, kHeader);
  return Next{as_code(ptr(G[kClosure])[0]), G};
}

CodeEntry current_code;
std::atomic<uint64_t> dispatch_steps;

// The stress build collects at every make-room too, so that a pointer kept across one is caught.
void ensure_room(Value* top, uint64_t n) {
  if (kStress || uint64_t(当前堆结束 - Zelk_当前分配指针) < n)
    回收并预留(top, n);
  else
    made_room(n);
}

// ---- The running bodies' watch (checking builds) ----
//
// A body that loops without a call never hands its thread back to the dispatch loop, and would
// hold the task scheduler for good. A second thread samples the step count and the running
// thread's processor time once a second; processor time, so that a body blocked in a system call
// (a read of standard input, a wait in poll) is not taken for one that spins.

namespace {

// Platform layer: a thread's processor time in seconds.
#if defined(__APPLE__)
struct ThreadClock {
  mach_port_t port = pthread_mach_thread_np(pthread_self());
  double seconds() const {
    thread_basic_info_data_t info;
    mach_msg_type_number_t n = THREAD_BASIC_INFO_COUNT;
    if (thread_info(port, THREAD_BASIC_INFO, thread_info_t(&info), &n) != KERN_SUCCESS) return 0;
    return info.user_time.seconds + info.user_time.microseconds / 1e6 + info.system_time.seconds +
           info.system_time.microseconds / 1e6;
  }
};
#else
struct ThreadClock {
  clockid_t id{};
  bool ok = pthread_getcpuclockid(pthread_self(), &id) == 0;
  double seconds() const {
    struct timespec t;
    if (!ok || clock_gettime(id, &t) != 0) return 0;
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
  }
};
#endif

double g_limit = 10;

void* watch(void* arg) {
  const ThreadClock* clock = static_cast<const ThreadClock*>(arg);
  uint64_t steps = dispatch_steps.load(std::memory_order_relaxed);
  double since = clock->seconds();
  for (;;) {
    sleep(1);
    uint64_t now_steps = dispatch_steps.load(std::memory_order_relaxed);
    double now = clock->seconds();
    if (now_steps != steps) {
      steps = now_steps;
      since = now;
    } else if (now - since >= g_limit && zk::code_running) {
      running_too_long(g_limit);
    }
  }
  return nullptr;
}

}  // namespace

void watch_running_bodies() {
  if (!kStress) return;
  if (const char* s = getenv("ZK_CHECK_BODY_SECONDS")) {
    char* end;
    double v = strtod(s, &end);
    if (end != s && *end == 0 && v > 0) g_limit = v;
  }
  static ThreadClock clock;
  pthread_t t;
  if (pthread_create(&t, nullptr, watch, &clock) == 0) pthread_detach(t);
}

}  // namespace zk
