/*
 * Keeps one epoll set and, beside it, a table by descriptor of the interest each is held for, so
 * that a watch that changes nothing makes no system call. available() opens the set and has to
 * come before the calls that use it. watch keeps table and kernel in step, wait turns epoll flags
 * into event bits, and lost tests the table against the kernel. Off Linux, stubs report that there
 * is no set.
 */
#include "readiness.hpp"

#include <algorithm>
#include <cerrno>

#ifdef __linux__
#include <sys/epoll.h>
#include <unistd.h>

namespace zk::readiness {

namespace {
int set = -2;                  // -2 before the first try, -1 when there is none
std::vector<uint8_t> interest;  // by descriptor, what the set holds it for

uint8_t& held(int fd) {
  if (size_t(fd) >= interest.size()) interest.resize(std::max<size_t>(size_t(fd) + 1, 2 * interest.size()));
  return interest[size_t(fd)];
}

int control(int op, int fd, int u) {
  epoll_event e{};
  e.events = ((u & 1) ? uint32_t(EPOLLIN | EPOLLPRI) : 0u) | ((u & 2) ? uint32_t(EPOLLOUT) : 0u);
  e.data.fd = fd;
  return epoll_ctl(set, op, fd, &e) == 0 ? 0 : errno;
}
}  // namespace

bool available() {
  if (set == -2) set = epoll_create1(EPOLL_CLOEXEC);
  return set >= 0;
}

int registered(int fd) { return size_t(fd) < interest.size() ? interest[size_t(fd)] : 0; }

int watch(int fd, int u) {
  uint8_t& h = held(fd);
  if (u == h) return 0;
  int e;
  if (u == 0) {
    e = control(EPOLL_CTL_DEL, fd, 0);
  } else {
    // The kernel may disagree with the table: a descriptor number closed and reused gives ENOENT
    // on a modify, and one already in the set gives EEXIST on an add. Each is retried the other
    // way.
    e = control(h ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, u);
    if (e == ENOENT) e = control(EPOLL_CTL_ADD, fd, u);
    if (e == EEXIST) e = control(EPOLL_CTL_MOD, fd, u);
  }
  h = e == 0 ? uint8_t(u) : 0;
  return u == 0 ? 0 : e;
}

void closing(int fd) {
  if (registered(fd)) watch(fd, 0);
}

void clear() {
  for (size_t fd = 0; fd < interest.size(); fd++)
    if (interest[fd]) watch(int(fd), 0);
}

int wait(int timeout, std::vector<Event>& out) {
  // At most 256 events come back per call; registrations are level-triggered, so the rest show up
  // in the next wait.
  epoll_event got[256];
  int n;
  while ((n = epoll_wait(set, got, 256, timeout)) < 0)
    if (errno != EINTR) return -errno;
  for (int i = 0; i < n; i++) {
    uint32_t r = got[i].events;
    int64_t bits = ((r & (EPOLLIN | EPOLLPRI)) ? 1 : 0) | ((r & EPOLLOUT) ? 2 : 0) | ((r & EPOLLERR) ? 4 : 0) |
                   ((r & EPOLLHUP) ? 8 : 0);
    out.push_back({got[i].data.fd, bits});
  }
  return 0;
}

// Registers each held interest again unchanged, one call per descriptor; the call fails for those
// the kernel has dropped.
void lost(std::vector<Event>& out) {
  for (size_t fd = 0; fd < interest.size(); fd++)
    if (interest[fd] && control(EPOLL_CTL_MOD, int(fd), interest[fd]) != 0) {
      interest[fd] = 0;
      out.push_back({int(fd), 4});
    }
}

}  // namespace zk::readiness

#else

namespace zk::readiness {
bool available() { return false; }
int registered(int) { return 0; }
int watch(int, int) { return ENOSYS; }
void closing(int) {}
void clear() {}
int wait(int, std::vector<Event>&) { return -ENOSYS; }
void lost(std::vector<Event>&) {}
}  // namespace zk::readiness

#endif
