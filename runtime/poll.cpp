// The one wait of the task scheduler: poll over the descriptors that tasks wait on.
#include "poll.hpp"

#include <poll.h>

#include <cerrno>
#include <cstdlib>

#include "heap.hpp"
#include "primitive.hpp"

namespace {

Value failed(int e) {
  return zk::tuple({zk::prim_integer(-int64_t(e)), zk::tuple({zk::tuple_of(nullptr, 0), zk::integer(0)})});
}

bool is_pair(Value v) { return zk::kind(v) == zk::K元组 && zk::count(v) == 2; }

bool int_in(Value v, int64_t lo, int64_t hi) {
  return zk::kind(v) == zk::K整数 && zk::as_int(v) >= lo && zk::as_int(v) <= hi;
}

int64_t event_bits(short r) {
  int64_t e = 0;
  if (r & (POLLIN | POLLPRI)) e |= 1;
  if (r & POLLOUT) e |= 2;
  if (r & (POLLERR | POLLNVAL)) e |= 4;
  if (r & POLLHUP) e |= 8;
  return e;
}

// The system memory of one wait: a pollfd record per distinct descriptor, the record of each
// element, and an open-addressing table from descriptor to record (size a power of two, at least
// twice the elements, so a probe always ends at an empty entry).
struct Records {
  pollfd* fds = nullptr;
  uint32_t* of = nullptr;
  uint32_t* table = nullptr;  // record index + 1, 0 for empty
  uint64_t mask = 0;
  nfds_t used = 0;

  bool make(uint64_t n) {
    uint64_t size = 2;
    while (size < 2 * n) size *= 2;
    mask = size - 1;
    fds = static_cast<pollfd*>(calloc(n, sizeof(pollfd)));
    of = static_cast<uint32_t*>(calloc(n, sizeof(uint32_t)));
    table = static_cast<uint32_t*>(calloc(size, sizeof(uint32_t)));
    return fds && of && table;
  }
  ~Records() {
    free(fds);
    free(of);
    free(table);
  }
  // The record of descriptor fd, made on its first use.
  uint32_t record(int fd) {
    uint64_t h = (uint64_t(uint32_t(fd)) * 0x9E3779B97F4A7C15ull) >> 20;
    for (;; h++) {
      uint32_t& e = table[h & mask];
      if (e == 0) {
        fds[used].fd = fd;
        e = uint32_t(++used);
        return e - 1;
      }
      if (fds[e - 1].fd == fd) return e - 1;
    }
  }
};

short requested(int64_t interest) { return short(((interest & 1) ? POLLIN : 0) | (interest >= 2 ? POLLOUT : 0)); }

}  // namespace

// Waits on one descriptor share its record, so the records never outnumber the open descriptors
// and poll's own limit (RLIMIT_NOFILE records) does not bound the number of waiting tasks. Each
// element then gets what its own record would have reported: the readiness it asked for, and the
// error and hang-up bits always.
extern "C" Value Zelk_异步_输入输出多路等待(Value watch, Value timeout) {
  zk::take_room(zk::poll_room(watch));
  if (!int_in(timeout, -1, 2147483647)) return failed(EINVAL);
  // A watch value that is not a counted array of pairs is an invalid argument like an element
  // out of range: reported, never followed.
  if (!is_pair(watch) || zk::kind(zk::ptr(watch)[1]) != zk::K整数) return failed(EINVAL);
  Value array = zk::ptr(watch)[0];
  uint64_t n = zk::ptr(watch)[1].payload;
  if (n > 2147483647) return failed(EINVAL);
  if (n > 0 && (zk::kind(array) != zk::K元组 || zk::count(array) < n)) return failed(EINVAL);
  Records r;
  if (n > 0 && !r.make(n)) return failed(ENOMEM);
  for (uint64_t i = 0; i < n; i++) {
    Value item = zk::ptr(array)[i];
    if (!is_pair(item) || !int_in(zk::ptr(item)[0], 0, 2147483647) || !int_in(zk::ptr(item)[1], 1, 3))
      return failed(EINVAL);
    r.of[i] = r.record(int(zk::as_int(zk::ptr(item)[0])));
    r.fds[r.of[i]].events |= requested(zk::as_int(zk::ptr(item)[1]));
  }
  int t = int(zk::as_int(timeout));
  while (poll(r.fds, r.used, t) < 0) {
    if (errno != EINTR) return failed(errno);
  }
  Value events = zk::tuple_of(nullptr, 0);
  if (n > 0) {
    Value* p = zk::alloc(n);
    for (uint64_t i = 0; i < n; i++) {
      Value item = zk::ptr(array)[i];
      short own = requested(zk::as_int(zk::ptr(item)[1])) | POLLERR | POLLHUP | POLLNVAL;
      p[i] = zk::integer(event_bits(short(r.fds[r.of[i]].revents & own)));
    }
    events = zk::tuple_of(p, uint32_t(n));
  }
  return zk::tuple({zk::integer(0), zk::tuple({events, zk::integer(int64_t(n))})});
}

ZK_PRIMITIVE(Zelk_异步_输入输出多路等待);
