// The kernel's set of watched descriptors, for a scheduler whose wait costs what is ready rather
// than what waits: each descriptor is registered once with the readiness it is watched for, and a
// wait returns only the ready ones. Only where the system has such a set (epoll on Linux);
// elsewhere available() is false and the scheduler polls its whole wait list each time.
//
// A registration outlives the waits it served, so that a task that waits again for the same
// readiness costs no call; it goes when an event finds nobody waiting, and when the descriptor is
// closed through closing() (the TCP close does). One closed otherwise is dropped by the kernel
// without a word; lost() finds those.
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

// The interest fd is registered with (1 readable, 2 writable, 3 both), 0 for none.
int registered(int fd);

// Registers fd for interest (nonzero), or takes it out of the set (0). 0, or the errno: EBADF for
// a closed descriptor, EPERM for one the set cannot watch (a regular file, always ready).
int watch(int fd, int interest);

// What a close of fd calls first: fd leaves the set.
void closing(int fd);

// Every descriptor leaves the set.
void clear();

// Waits up to timeout ms (-1: no limit) and appends the ready descriptors to out. 0, or the
// negated errno.
int wait(int timeout, std::vector<Event>& out);

// Appends the registered descriptors that the set no longer holds (closed since), as invalid
// (bit 4), and forgets them.
void lost(std::vector<Event>& out);

}  // namespace zk::readiness
