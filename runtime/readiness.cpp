#include "readiness.hpp"

#include <cerrno>

#ifdef __linux__
#include <sys/epoll.h>
#include <unistd.h>

namespace zk::readiness {

namespace {
int set = -2;  // -2 before the first try, -1 when there is none
}

bool available() {
  if (set == -2) set = epoll_create1(EPOLL_CLOEXEC);
  return set >= 0;
}

int watch(int fd, int interest, bool registered) {
  if (interest == 0) return epoll_ctl(set, EPOLL_CTL_DEL, fd, nullptr) == 0 ? 0 : errno;
  epoll_event e{};
  e.events = ((interest & 1) ? EPOLLIN | EPOLLPRI : 0) | ((interest & 2) ? EPOLLOUT : 0);
  e.data.fd = fd;
  return epoll_ctl(set, registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &e) == 0 ? 0 : errno;
}

int wait(int timeout, std::vector<Event>& out) {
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

}  // namespace zk::readiness

#else

namespace zk::readiness {
bool available() { return false; }
int watch(int, int, bool) { return ENOSYS; }
int wait(int, std::vector<Event>&) { return -ENOSYS; }
}  // namespace zk::readiness

#endif
