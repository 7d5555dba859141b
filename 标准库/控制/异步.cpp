// Cooperative tasks on the one thread: a FIFO run queue of thunks and a list of descriptor waits.
//
// Nothing is suspended: a task runs its function to the end, or (派生可等待) its step function
// returns a wait step and is run again from its beginning once the descriptor is ready. 等待
// drives the scheduler from inside the waiting code, so thunks run on top of the waiter's frames.
// Two rules keep the state consistent under that re-entry: a thunk leaves the run queue, and the
// queue is written back, before it is applied; the wait list is read and written back with no
// thunk running in between (processing events only enqueues).
//
// Where the system keeps a set of watched descriptors (zk::readiness), a wait costs what is ready,
// not what waits: 输入输出等待项们 holds only the waits registered since the last round, and each
// round moves them into 输入输出等待表 (a list of (sequence number, item) per descriptor, newest
// first), registering each descriptor once with the union of its interests, then takes from the
// set the ready descriptors alone and queues their waits' thunks, the newest registration first
// as a poll would. Elsewhere each round polls the whole wait list (输入输出多路等待).
//
// A descriptor closed by its owner while a wait for it is registered is reported invalid (event
// bit 4), which counts as ready, so the waiting step runs again and meets the closed descriptor
// itself (a TCP operation then fails with -EBADF): the poll says so at once; the set drops a
// closed descriptor silently, so every registered one is checked at least once a second and on
// a wait that found nothing after half a second. No wait is dropped and none blocks for ever;
// but a descriptor number reused before that is watched in the closed one's place, so an owner
// closes a connection once its tasks have finished.
#include "标准库/控制/异步.hpp"

#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <utility>
#include <vector>

#include "runtime/poll.hpp"
#include "runtime/readiness.hpp"
#include "runtime/reference.hpp"
#include "runtime/string.hpp"
#include "标准库/数学运算/数组转换.hpp"
#include "标准库/数据结构/多态列.hpp"
#include "标准库/数据结构/整数操作.hpp"
#include "标准库/语言核心/异常.hpp"

namespace 异步 {

ZK_MODULE("标准库/控制/异步");

using 多态列::cell;
using 多态列::head;
using 多态列::is_cell;
using 多态列::is_nil;
using 多态列::kNil;
using 多态列::tail;

namespace {

inline bool is_list(Value v) { return is_nil(v) || is_cell(v); }
// The run queue's value, (front, back).
inline bool queue_ok(Value q) { return zk::is_tuple(q, 2) && is_list(zk::ptr(q)[0]) && is_list(zk::ptr(q)[1]); }
inline Value read(Value ref) { return Zelk_读取引用(ref); }
inline void write(Value ref, Value v) { Zelk_写入引用(v, ref); }

}  // namespace

ZK_CONSTRUCTOR(异步任务状态, 1, 1);

ZK_CONST(任务待运行, kPending);
ZK_CONST(任务运行中, kRunning);

ZK_CONSTRUCTOR(任务成功, 3, 1);

ZK_CONSTRUCTOR(任务失败, 4, 1);

ZK_CONSTRUCTOR(异步任务, 1, 1);

ZK_CONSTRUCTOR(构造异步任务, 1, 1);

ZK_CONSTRUCTOR(异步步骤, 1, 1);

ZK_FN_RETURN(异步步骤完成, 1, step_done(ARG(0)));
ZK_FN_RETURN(异步步骤等待输入输出, 2, step_wait(ARG(0), ARG(1)));

ZK_NAMES("待调度任务");

ZK_CONST(输入输出等待项, zk::ctor_const(1));

ZK_CONSTRUCTOR(构造输入输出等待项, 1, 3);

ZK_VALUE(调度队列, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_新建引用(zk::tuple({kNil, kNil})));
  ZK_END
}

ZK_VALUE(输入输出等待项们, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_新建引用(kNil));
  ZK_END
}

// The set is opened with the module, so that it is there before any descriptor is counted.
ZK_VALUE(输入输出等待表, 0) {
  ZK_BEGIN
  zk::readiness::available();
  ZK_RETURN(Zelk_新建引用(zk::tuple_of(nullptr, 0)));
  ZK_END
}

namespace {

namespace rd = zk::readiness;

// The waits in the table, the last sequence number given, the last check for lost descriptors
// (ms), and the events found when a registration failed, reported by the next round.
uint64_t 表中等待数 = 0;
int64_t 登记序号 = 0;
int64_t 上次核查 = 0;
std::vector<rd::Event> 延后事件;
constexpr int64_t kCheckEvery = 500;

int64_t now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool int_in(Value v, int64_t lo, int64_t hi) {
  return zk::kind(v) == zk::K整数 && zk::as_int(v) >= lo && zk::as_int(v) <= hi;
}

// The union of the interests of a slot's waits.
int interest_of(Value slot) {
  int u = 0;
  for (Value l = slot; is_cell(l); l = tail(l)) u |= int(zk::as_int(zk::ptr(zk::ptr(head(l))[1])[1]));
  return u;
}

uint64_t length_of(Value slot) {
  uint64_t n = 0;
  for (Value l = slot; is_cell(l); l = tail(l)) n++;
  return n;
}

// Makes the set watch fd for interest u (0: the registration stays for the next wait on fd, if
// one comes before an event finds nobody); a descriptor it cannot watch is reported ready.
void sync(int fd, int u) {
  if (u == 0) return;
  int e = rd::watch(fd, u);
  if (e != 0) 延后事件.push_back({fd, e == EPERM ? int64_t(u) : 4});
}

void check_lost(std::vector<rd::Event>& out) {
  rd::lost(out);
  上次核查 = now_ms();
}

}  // namespace

std::vector<std::pair<int64_t, int64_t>> registered_waits() {
  std::vector<std::pair<int64_t, int64_t>> v;
  for (Value l = read(输入输出等待项们); is_cell(l); l = tail(l))
    v.push_back({zk::as_int(zk::ptr(head(l))[0]), zk::as_int(zk::ptr(head(l))[1])});
  std::vector<std::pair<int64_t, std::pair<int64_t, int64_t>>> table;
  Value t = read(输入输出等待表);
  for (uint32_t fd = 0; fd < zk::count(t); fd++)
    for (Value l = zk::ptr(t)[fd]; is_cell(l); l = tail(l)) {
      const Value* e = zk::ptr(head(l));
      table.push_back({zk::as_int(e[0]), {zk::as_int(zk::ptr(e[1])[0]), zk::as_int(zk::ptr(e[1])[1])}});
    }
  std::sort(table.begin(), table.end(), [](auto& a, auto& b) { return a.first > b.first; });
  for (auto& e : table) v.push_back(e.second);
  return v;
}

void drop_waits() {
  write(输入输出等待项们, kNil);
  Value t = read(输入输出等待表);
  for (uint32_t fd = 0; fd < zk::count(t); fd++) zk::ptr(t)[fd] = kNil;
  rd::clear();
  表中等待数 = 0;
  延后事件.clear();
}

// One round over the set: moves the new waits into the table, waits up to ARG(0) ms (-1: no
// limit) for what is ready and queues the thunks of the waits it satisfies. Returns 0, 1 when no
// wait is registered at all (nothing was waited for), or a negated errno (-EINVAL for a wait item
// out of range, when nothing has changed).
ZK_FN(就绪轮次, 1, 0) {
  ZK_NATIVE(std::vector<rd::Event>, ready);
  ZK_NATIVE(uint64_t, need);
  ZK_NATIVE(int64_t, top);
  ZK_BEGIN
  {
    uint64_t n = 0;
    top = -1;
    for (Value l = read(输入输出等待项们); is_cell(l); l = tail(l), n++) {
      Value item = head(l);
      if (item.tag != kWaitItemTag || !int_in(zk::ptr(item)[0], 0, INT_MAX) || !int_in(zk::ptr(item)[1], 1, 3))
        ZK_RETURN(zk::integer(-EINVAL));
      // A descriptor that is not open is ready at once (invalid), and takes no place in the table.
      if (fcntl(int(zk::as_int(zk::ptr(item)[0])), F_GETFD) >= 0) top = std::max(top, zk::as_int(zk::ptr(item)[0]));
    }
    uint64_t size = zk::count(read(输入输出等待表));
    need = 5 * n + (uint64_t(top + 1) > size ? std::max<uint64_t>(2 * size, uint64_t(top) + 64) : 0) + 4;
  }
  ZK_GC_ROOM(need);
  {
    Value t = read(输入输出等待表);
    uint32_t size = zk::count(t);
    if (uint64_t(top + 1) > size) {
      uint32_t grown = uint32_t(std::max<uint64_t>(2 * uint64_t(size), uint64_t(top) + 64));
      Value* a = zk::alloc(grown);
      for (uint32_t i = 0; i < grown; i++) a[i] = i < size ? zk::ptr(t)[i] : kNil;
      t = zk::tuple_of(a, grown);
      write(输入输出等待表, t);
    }
    // Oldest first, so that sequence numbers follow registration.
    std::vector<Value> items;
    for (Value l = read(输入输出等待项们); is_cell(l); l = tail(l)) items.push_back(head(l));
    std::vector<int> touched;
    Value q = read(调度队列);
    if (!queue_ok(q)) ZK_MATCH_FAIL(q, "就绪轮次 (前列, 后列)");
    Value back = zk::ptr(q)[1];
    bool invalid = false;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      int fd = int(zk::as_int(zk::ptr(*it)[0]));
      if (uint32_t(fd) >= zk::count(t) || fcntl(fd, F_GETFD) < 0) {
        back = cell(zk::ptr(*it)[2], back);
        invalid = true;
        continue;
      }
      Value entry = zk::tuple({zk::integer(++登记序号), *it});
      zk::ptr(t)[fd] = cell(entry, zk::ptr(t)[fd]);
      表中等待数++;
      touched.push_back(fd);
    }
    write(输入输出等待项们, kNil);
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    for (int fd : touched) sync(fd, interest_of(zk::ptr(t)[fd]));
    if (invalid) {
      write(调度队列, zk::tuple({zk::ptr(q)[0], back}));
      ZK_RETURN(zk::integer(0));
    }
    ready.swap(延后事件);
    延后事件.clear();
    if (表中等待数 == 0 && ready.empty()) ZK_RETURN(zk::integer(1));
    // The wait, in parts of at most kCheckEvery ms, between which lost descriptors are looked for.
    int64_t timeout = ready.empty() ? zk::as_int(ARG(0)) : 0;
    int64_t start = now_ms(), deadline = timeout < 0 ? INT64_MAX : start + timeout;
    for (;;) {
      int64_t now = now_ms();
      int part = int(std::min<int64_t>(kCheckEvery, std::max<int64_t>(0, deadline - now)));
      int r = rd::wait(part, ready);
      if (r < 0) ZK_RETURN(zk::integer(r));
      now = now_ms();
      if (now - 上次核查 >= 2 * kCheckEvery || (ready.empty() && now - 上次核查 >= kCheckEvery)) check_lost(ready);
      if (!ready.empty() || now >= deadline) break;
    }
    // One event per descriptor.
    std::sort(ready.begin(), ready.end(), [](auto& a, auto& b) { return a.fd < b.fd; });
    size_t k = 0;
    for (size_t i = 0; i < ready.size(); i++) {
      if (k && ready[k - 1].fd == ready[i].fd)
        ready[k - 1].bits |= ready[i].bits;
      else
        ready[k++] = ready[i];
    }
    ready.resize(k);
    need = 4;
    for (const rd::Event& e : ready)
      if (uint32_t(e.fd) < zk::count(t)) need += 4 * length_of(zk::ptr(t)[e.fd]);
  }
  ZK_GC_ROOM(need);
  {
    Value t = read(输入输出等待表);
    std::vector<std::pair<int64_t, Value>> woke;
    std::vector<Value> kept;
    for (const rd::Event& e : ready) {
      if (uint32_t(e.fd) >= zk::count(t)) {
        rd::watch(e.fd, 0);
        continue;
      }
      kept.clear();
      size_t before = woke.size();
      for (Value l = zk::ptr(t)[e.fd]; is_cell(l); l = tail(l)) {
        const Value* entry = zk::ptr(head(l));
        int64_t interest = zk::as_int(zk::ptr(entry[1])[1]);
        if ((interest & e.bits & 3) || (e.bits & 12)) {
          woke.push_back({zk::as_int(entry[0]), zk::ptr(entry[1])[2]});
          表中等待数--;
        } else {
          kept.push_back(head(l));
        }
      }
      Value slot = kNil;
      for (auto it = kept.rbegin(); it != kept.rend(); ++it) slot = cell(*it, slot);
      zk::ptr(t)[e.fd] = slot;
      // An event that served nobody narrows the registration to what is still waited for.
      if (woke.size() == before) {
        if (kept.empty())
          rd::watch(e.fd, 0);
        else
          sync(e.fd, interest_of(slot));
      }
    }
    std::sort(woke.begin(), woke.end(), [](auto& a, auto& b) { return a.first > b.first; });
    Value q = read(调度队列);
    if (!queue_ok(q)) ZK_MATCH_FAIL(q, "就绪轮次 (前列, 后列)");
    Value back = zk::ptr(q)[1];
    for (auto& w : woke) back = cell(w.second, back);
    write(调度队列, zk::tuple({zk::ptr(q)[0], back}));
  }
  ZK_RETURN(zk::integer(0));
  ZK_END
}

ZK_FN(加入调度队列, 1, 0) {
  ZK_BEGIN
  {
    Value q = read(调度队列);
    if (!queue_ok(q)) ZK_MATCH_FAIL(q, "加入调度队列 (前列, 后列)");
    Value back = cell(ARG(0), zk::ptr(q)[1]);
    write(调度队列, zk::tuple({zk::ptr(q)[0], back}));
  }
  ZK_RETURN(zk::null());
  ZK_END
}

ZK_FN(注册输入输出等待, 3, 0) {
  ZK_BEGIN
  {
    Value item = zk::ctor(1, {ARG(0), ARG(1), ARG(2)});
    write(输入输出等待项们, cell(item, read(输入输出等待项们)));
  }
  ZK_RETURN(zk::null());
  ZK_END
}

// The list is built front to back; its cells are new, so their tails may still be set.
ZK_FN(输入输出关注项们, 1, 0) {
  ZK_NATIVE(uint64_t, n);
  ZK_BEGIN
  for (Value l = ARG(0); !is_nil(l); l = tail(l), n++) {
    if (!is_cell(l)) ZK_MATCH_FAIL(l, "输入输出关注项们 列");
    if (head(l).tag != kWaitItemTag) ZK_MATCH_FAIL(head(l), "输入输出关注项们 输入输出等待项");
  }
  ZK_GC_ROOM(4 * n);
  {
    Value first = kNil;
    Value* last = nullptr;
    for (Value l = ARG(0); !is_nil(l); l = tail(l)) {
      const Value* item = zk::ptr(head(l));
      Value c = cell(zk::tuple({item[0], item[1]}), kNil);
      if (last)
        last[1] = c;
      else
        first = c;
      last = zk::ptr(c);
    }
    ZK_RETURN(first);
  }
  ZK_END
}

// TMP(状态): the wait's status while its events become a list.
ZK_FN(输入输出多路等待, 2, 1) {
  ZK_TEMPS(状态);
  ZK_BEGIN
  ZK_CALL(数组转换::多态列转数组, ARG(0));
  // The primitive builds its result in the heap and never collects.
  ZK_GC_ROOM(zk::room<&Zelk_异步_输入输出多路等待>(RESULT, ARG(1)));
  ZK_CALL(数组转换::数组转对子, Zelk_异步_输入输出多路等待(RESULT, ARG(1)));
  TMP(状态) = zk::ptr(RESULT)[0];
  ZK_CALL(数组转换::数组转多态列, zk::ptr(RESULT)[1]);
  ZK_RETURN(zk::tuple({TMP(状态), RESULT}));
  ZK_END
}

// The lengths are compared before anything is enqueued: a wrong count leaves the queue as it
// was, so no thunk can be queued and still be waiting. The kept items are listed front to back:
// TMP(首) the first cell, TMP(尾) the last; TMP(项), TMP(事) the rest of the two lists.
ZK_FN(处理输入输出事件, 2, 4) {
  ZK_TEMPS(首, 尾, 项, 事);
  ZK_BEGIN
  {
    Value a = ARG(0), b = ARG(1);
    for (;;) {
      if (is_cell(a) && is_cell(b)) {
        if (head(a).tag != kWaitItemTag) ZK_MATCH_FAIL(head(a), "处理输入输出事件 输入输出等待项");
        if (zk::kind(head(b)) != zk::K整数) ZK_MATCH_FAIL(head(b), "处理输入输出事件 事件");
        a = tail(a);
        b = tail(b);
        continue;
      }
      if (!is_list(a)) ZK_MATCH_FAIL(a, "处理输入输出事件 等待项列");
      if (!is_list(b)) ZK_MATCH_FAIL(b, "处理输入输出事件 事件列");
      if (is_nil(a) && is_nil(b)) break;
      ZK_RAISE("输入输出多路等待返回了错误数量的事件");
    }
  }
  TMP(首) = kNil;
  TMP(尾) = kNil;
  TMP(项) = ARG(0);
  TMP(事) = ARG(1);
  while (!is_nil(TMP(项))) {
    if (head(TMP(事)).payload == 0) {
      ZK_GC_ROOM(2);
      Value c = cell(head(TMP(项)), kNil);
      if (is_nil(TMP(尾)))
        TMP(首) = c;
      else
        zk::ptr(TMP(尾))[1] = c;
      TMP(尾) = c;
    } else {
      ZK_CALL(加入调度队列, zk::ptr(head(TMP(项)))[2]);
    }
    TMP(项) = tail(TMP(项));
    TMP(事) = tail(TMP(事));
  }
  ZK_RETURN(TMP(首));
  ZK_END
}

// TMP(项们): the wait list as read before polling.
ZK_FN(推进输入输出, 1, 1) {
  ZK_TEMPS(项们);
  ZK_BEGIN
  if (rd::available()) {
    ZK_CALL(就绪轮次, zk::integer(-1));
    if (zk::as_int(RESULT) == 1) ZK_RETURN(zk::阴);
    if (zk::as_int(RESULT) == 0) ZK_RETURN(zk::阳);
    ZK_CALL(整数操作::表示, RESULT);
    ZK_GC_ROOM(zk::concat_slots(ZK_S("输入输出多路等待失败，状态码："), RESULT));
    ZK_TAIL(异常::发生事故, Zelk_字符串拼接(ZK_S("输入输出多路等待失败，状态码："), RESULT));
  }
  TMP(项们) = read(输入输出等待项们);
  if (is_nil(TMP(项们))) ZK_RETURN(zk::阴);
  ZK_CALL(输入输出关注项们, TMP(项们));
  ZK_CALL(输入输出多路等待, RESULT, zk::integer(-1));
  if (zk::ptr(RESULT)[0].payload != 0) {
    ZK_CALL(整数操作::表示, zk::ptr(RESULT)[0]);
    ZK_GC_ROOM(zk::concat_slots(ZK_S("输入输出多路等待失败，状态码："), RESULT));
    ZK_TAIL(异常::发生事故, Zelk_字符串拼接(ZK_S("输入输出多路等待失败，状态码："), RESULT));
  }
  ZK_CALL(处理输入输出事件, TMP(项们), zk::ptr(RESULT)[1]);
  write(输入输出等待项们, RESULT);
  ZK_RETURN(zk::阳);
  ZK_END
}

// TMP(甲): the queue as read, then the thunk taken from it.
ZK_FN(执行下一个任务, 1, 1) {
  ZK_TEMPS(甲);
  ZK_BEGIN
  for (;;) {
    TMP(甲) = read(调度队列);
    if (!queue_ok(TMP(甲))) ZK_MATCH_FAIL(TMP(甲), "执行下一个任务 (前列, 后列)");
    if (is_cell(zk::ptr(TMP(甲))[0])) {
      {
        Value front = zk::ptr(TMP(甲))[0], back = zk::ptr(TMP(甲))[1];
        TMP(甲) = head(front);
        write(调度队列, zk::tuple({tail(front), back}));
      }
      ZK_CALL(TMP(甲), zk::null());
      ZK_RETURN(zk::阳);
    }
    if (is_nil(zk::ptr(TMP(甲))[1])) {
      ZK_CALL(推进输入输出, zk::null());
      if (!zk::truthy(RESULT)) ZK_RETURN(zk::阴);
      continue;
    }
    ZK_CALL(多态列::反转, zk::ptr(TMP(甲))[1]);
    write(调度队列, zk::tuple({RESULT, kNil}));
  }
  ZK_END
}

// The handler of a task's try: CAPT(1) is the task's state reference.
ZK_CLOSURE_FN(记录任务失败, 1, 0) {
  ZK_BEGIN
  write(CAPT(1), zk::ctor(4, {ARG(0)}));
  ZK_RETURN(zk::null());
  ZK_END
}

// The body of a spawned task's try: CAPT(1) the state reference, CAPT(2) the operation.
ZK_CLOSURE_FN(派生体, 2, 0) {
  ZK_BEGIN
  write(CAPT(1), kRunning);
  ZK_CALL(CAPT(2), zk::null());
  write(CAPT(1), zk::ctor(3, {RESULT}));
  ZK_RETURN(zk::null());
  ZK_END
}

// The thunk of a spawned task, with the same captures as its body.
ZK_CLOSURE_FN(派生任务, 2, 0) {
  ZK_BEGIN
  ZK_TAIL(异常::内建尝试运行, zk::tuple({ZK_CLOSURE(派生体, CAPT(1), CAPT(2)), ZK_CLOSURE(记录任务失败, CAPT(1))}));
  ZK_END
}

// TMP(态): the new task's state reference.
ZK_FN(派生, 1, 1) {
  ZK_TEMPS(态);
  ZK_BEGIN
  TMP(态) = Zelk_新建引用(kPending);
  ZK_CALL(加入调度队列, ZK_CLOSURE(派生任务, TMP(态), ARG(0)));
  ZK_RETURN(zk::ctor(1, {TMP(态)}));
  ZK_END
}

// One attempt of an awaitable task: CAPT(1) the state reference, CAPT(2) the step function,
// CAPT(3) the task's thunk, registered again when the step must wait.
ZK_CLOSURE_FN(可等待体, 3, 0) {
  ZK_BEGIN
  write(CAPT(1), kRunning);
  ZK_CALL(CAPT(2), zk::null());
  if (RESULT.tag == kStepDoneTag) {
    write(CAPT(1), zk::ctor(3, {zk::ptr(RESULT)[0]}));
    ZK_RETURN(zk::null());
  }
  if (RESULT.tag == kStepWaitTag) ZK_TAIL(注册输入输出等待, zk::ptr(RESULT)[0], zk::ptr(RESULT)[1], CAPT(3));
  ZK_MATCH_FAIL(RESULT, "派生可等待 异步步骤");
  ZK_END
}

// The thunk of an awaitable task: CAPT(1) the state reference, CAPT(2) the step function. Every
// attempt runs in a try of its own.
ZK_CLOSURE_FN(可等待任务, 2, 0) {
  ZK_BEGIN
  ZK_TAIL(异常::内建尝试运行,
          zk::tuple({ZK_CLOSURE(可等待体, CAPT(1), CAPT(2), ZK_SELF), ZK_CLOSURE(记录任务失败, CAPT(1))}));
  ZK_END
}

// TMP(态): the new task's state reference.
ZK_FN(派生可等待, 1, 1) {
  ZK_TEMPS(态);
  ZK_BEGIN
  TMP(态) = Zelk_新建引用(kPending);
  ZK_CALL(加入调度队列, ZK_CLOSURE(可等待任务, TMP(态), ARG(0)));
  ZK_RETURN(zk::ctor(1, {TMP(态)}));
  ZK_END
}

ZK_FN_RETURN(立即完成, 1, zk::ctor(1, {Zelk_新建引用(zk::ctor(3, {ARG(0)}))}));

ZK_FN(完成了吗, 1, 0) {
  ZK_BEGIN
  if (ARG(0).tag != kTaskTag) ZK_MATCH_FAIL(ARG(0), "完成了吗 异步任务");
  {
    Value s = read(zk::ptr(ARG(0))[0]);
    if (s.tag == kSucceededTag || s.tag == kFailedTag) ZK_RETURN(zk::阳);
    if (s.tag == kPending.tag || s.tag == kRunning.tag) ZK_RETURN(zk::阴);
    ZK_MATCH_FAIL(s, "完成了吗 异步任务状态");
  }
  ZK_END
}

// When no work is left the state tells the two failures apart: running out of work while the
// task is queued means it cannot be reached; while it runs, that it waits for itself.
ZK_FN(等待, 1, 0) {
  ZK_BEGIN
  if (ARG(0).tag != kTaskTag) ZK_MATCH_FAIL(ARG(0), "等待 异步任务");
  for (;;) {
    {
      Value s = read(zk::ptr(ARG(0))[0]);
      if (s.tag == kSucceededTag) ZK_RETURN(zk::ptr(s)[0]);
      if (s.tag == kFailedTag) ZK_TAIL(异常::发生事故, zk::ptr(s)[0]);
      if (s.tag != kPending.tag && s.tag != kRunning.tag) ZK_MATCH_FAIL(s, "等待 异步任务状态");
    }
    ZK_CALL(执行下一个任务, zk::null());
    if (!zk::truthy(RESULT)) {
      if (read(zk::ptr(ARG(0))[0]).tag == kPending.tag) ZK_RAISE("异步调度停止：任务尚未完成，但已无可运行任务");
      ZK_RAISE("异步任务死锁：正在运行的任务等待自身或形成等待环");
    }
  }
  ZK_END
}

ZK_FN(让出, 1, 0) {
  ZK_BEGIN
  ZK_CALL(执行下一个任务, zk::null());
  ZK_RETURN(zk::null());
  ZK_END
}

// TMP(项们): the wait list as read before polling.
ZK_FN(限时让出, 1, 1) {
  ZK_TEMPS(项们);
  ZK_BEGIN
  {
    Value q = read(调度队列);
    if (!queue_ok(q)) ZK_MATCH_FAIL(q, "限时让出 (前列, 后列)");
    if (!is_nil(zk::ptr(q)[0]) || !is_nil(zk::ptr(q)[1])) ZK_TAIL(让出, zk::null());
  }
  if (rd::available()) {
    if (!int_in(ARG(0), -1, INT_MAX)) ZK_RAISE("限时输入输出等待失败");
    ZK_CALL(就绪轮次, ARG(0));
    if (zk::as_int(RESULT) < 0) ZK_RAISE("限时输入输出等待失败");
    // With no wait registered at all, the time is slept all the same.
    if (zk::as_int(RESULT) == 1) poll(nullptr, 0, int(zk::as_int(ARG(0))));
    ZK_RETURN(zk::null());
  }
  TMP(项们) = read(输入输出等待项们);
  ZK_CALL(输入输出关注项们, TMP(项们));
  ZK_CALL(输入输出多路等待, RESULT, ARG(0));
  if (zk::ptr(RESULT)[0].payload != 0) ZK_RAISE("限时输入输出等待失败");
  ZK_CALL(处理输入输出事件, TMP(项们), zk::ptr(RESULT)[1]);
  write(输入输出等待项们, RESULT);
  ZK_RETURN(zk::null());
  ZK_END
}

ZK_FN(运行, 1, 0) {
  ZK_BEGIN
  ZK_CALL(派生, ARG(0));
  ZK_TAIL(等待, RESULT);
  ZK_END
}

}  // namespace 异步
