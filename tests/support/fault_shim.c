// A library preloaded into a program under test that makes one system call fail on the files
// whose path holds a given text:
//
//   LD_PRELOAD=libzk_fault_shim.so ZK_FAULT=fdatasync ZK_FAULT_PATH=.zk-tmp program ...
//
// ZK_FAULT names the call: write, close, rename, fchmod, fchown, fsetxattr or fdatasync; rename
// fails when its source holds the text, the others on descriptors opened on such a path.
// ZK_FAULT_ERRNO is the error (a number, EIO by default); 0 makes the call do nothing and
// succeed. close closes the descriptor before it fails, as the system does. With ZK_FAULT_SIGNAL
// (a number) the call raises that signal instead, then goes on as usual if the process lives.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static char marked[4096];

static const char* fault(void) { return getenv("ZK_FAULT"); }

static int faulting(const char* call) {
  const char* f = fault();
  if (f == NULL || strcmp(f, call) != 0) return 0;
  const char* sig = getenv("ZK_FAULT_SIGNAL");
  if (sig == NULL) return 1;
  raise(atoi(sig));
  return 0;
}

static int fault_errno(void) {
  const char* e = getenv("ZK_FAULT_ERRNO");
  return e ? atoi(e) : EIO;
}

static int matches(const char* path) {
  const char* p = getenv("ZK_FAULT_PATH");
  return path != NULL && p != NULL && strstr(path, p) != NULL;
}

static int mark(int fd, const char* path) {
  if (fd >= 0 && fd < (int)sizeof marked) marked[fd] = (char)matches(path);
  return fd;
}

static int is_marked(int fd) { return fd >= 0 && fd < (int)sizeof marked && marked[fd]; }

#define REAL(name, type) ((type)dlsym(RTLD_NEXT, name))

static mode_t mode_of(int flags, va_list ap) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(ap, int) : 0;
}

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t m = mode_of(flags, ap);
  va_end(ap);
  return mark(REAL("open", int (*)(const char*, int, ...))(path, flags, m), path);
}

int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t m = mode_of(flags, ap);
  va_end(ap);
  return mark(REAL("open64", int (*)(const char*, int, ...))(path, flags, m), path);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t m = mode_of(flags, ap);
  va_end(ap);
  return mark(REAL("openat", int (*)(int, const char*, int, ...))(dir, path, flags, m), path);
}

static int fail_with(void) {
  int e = fault_errno();
  if (e == 0) return 0;
  errno = e;
  return -1;
}

ssize_t write(int fd, const void* b, size_t n) {
  if (is_marked(fd) && faulting("write")) {
    int e = fault_errno();
    if (e == 0) return (ssize_t)n;
    errno = e;
    return -1;
  }
  return REAL("write", ssize_t (*)(int, const void*, size_t))(fd, b, n);
}

int close(int fd) {
  int failing = is_marked(fd) && faulting("close");
  if (fd >= 0 && fd < (int)sizeof marked) marked[fd] = 0;
  int r = REAL("close", int (*)(int))(fd);
  return failing && r == 0 ? fail_with() : r;
}

int rename(const char* from, const char* to) {
  if (matches(from) && faulting("rename")) return fail_with();
  return REAL("rename", int (*)(const char*, const char*))(from, to);
}

int fchmod(int fd, mode_t m) {
  if (is_marked(fd) && faulting("fchmod")) return fail_with();
  return REAL("fchmod", int (*)(int, mode_t))(fd, m);
}

int fchown(int fd, uid_t u, gid_t g) {
  if (is_marked(fd) && faulting("fchown")) return fail_with();
  return REAL("fchown", int (*)(int, uid_t, gid_t))(fd, u, g);
}

int fsetxattr(int fd, const char* name, const void* v, size_t n, int flags) {
  if (is_marked(fd) && faulting("fsetxattr")) return fail_with();
  return REAL("fsetxattr", int (*)(int, const char*, const void*, size_t, int))(fd, name, v, n, flags);
}

int fdatasync(int fd) {
  if (is_marked(fd) && faulting("fdatasync")) return fail_with();
  return REAL("fdatasync", int (*)(int))(fd);
}
