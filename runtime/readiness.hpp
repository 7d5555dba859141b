// The kernel's set of watched descriptors, for a scheduler whose wait costs what is ready rather
// than what waits: each descriptor is registered once with the readiness it is watched for, and a
// wait returns only the ready ones. Only where the system has such a set (epoll on Linux);
// elsewhere available() is false and the scheduler polls its whole wait list each time.
#pragma once
#include <cstdint>
#include <vector>

namespace zk::readiness {

// One ready descriptor: its event bits as the poll primitive reports them (1 readable,
// 2 writable, 4 error or invalid, 8 hang-up).
struct Event {
  int fd;
  int64_t bits;
};

// Opens the set (once); false when there is none.
bool available();

// Watches fd for interest (1 readable, 2 writable, 3 both), or stops watching it (0); registered
// says whether the set holds fd now. 0, or the errno: EBADF for a closed descriptor, EPERM for
// one the set cannot watch (a regular file, always ready), ENOENT when the set lost fd (it was
// closed, and perhaps its number reused, since it was registered).
int watch(int fd, int interest, bool registered);

// Waits up to timeout ms (-1: no limit) and appends the ready descriptors to out. 0, or the
// negated errno.
int wait(int timeout, std::vector<Event>& out);

}  // namespace zk::readiness
