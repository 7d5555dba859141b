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

}  // namespace

extern "C" Value Zelk_异步_输入输出多路等待(Value watch, Value timeout) {
  if (!int_in(timeout, -1, 2147483647)) return failed(EINVAL);
  // A watch value that is not a counted array of pairs is an invalid argument like an element
  // out of range: reported, never followed.
  if (!is_pair(watch) || zk::kind(zk::ptr(watch)[1]) != zk::K整数) return failed(EINVAL);
  Value array = zk::ptr(watch)[0];
  uint64_t n = zk::ptr(watch)[1].payload;
  if (n > 2147483647) return failed(EINVAL);
  if (n > 0 && (zk::kind(array) != zk::K元组 || zk::count(array) < n)) return failed(EINVAL);
  pollfd* fds = nullptr;
  if (n > 0) {
    fds = static_cast<pollfd*>(calloc(n, sizeof(pollfd)));
    if (!fds) return failed(ENOMEM);
  }
  for (uint64_t i = 0; i < n; i++) {
    Value item = zk::ptr(array)[i];
    if (!is_pair(item) || !int_in(zk::ptr(item)[0], 0, 2147483647) || !int_in(zk::ptr(item)[1], 1, 3)) {
      free(fds);
      return failed(EINVAL);
    }
    int64_t interest = zk::as_int(zk::ptr(item)[1]);
    fds[i].fd = int(zk::as_int(zk::ptr(item)[0]));
    fds[i].events = short(((interest & 1) ? POLLIN : 0) | (interest >= 2 ? POLLOUT : 0));
  }
  int t = int(zk::as_int(timeout));
  while (poll(fds, nfds_t(n), t) < 0) {
    if (errno != EINTR) {
      int e = errno;
      free(fds);
      return failed(e);
    }
  }
  Value events = zk::tuple_of(nullptr, 0);
  if (n > 0) {
    Value* p = zk::alloc(n);
    for (uint64_t i = 0; i < n; i++) p[i] = zk::integer(event_bits(fds[i].revents));
    events = zk::tuple_of(p, uint32_t(n));
  }
  free(fds);
  return zk::tuple({zk::integer(0), zk::tuple({events, zk::integer(int64_t(n))})});
}

ZK_PRIMITIVE(Zelk_异步_输入输出多路等待);
