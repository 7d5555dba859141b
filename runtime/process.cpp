// Child processes. No shell is involved anywhere: the argument vector goes to posix_spawnp as it
// is, and every change to the child's descriptors is a file action of the spawn.
#include "runtime/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/heap.hpp"
#include "runtime/primitive.hpp"

extern char** environ;

namespace {

// The argument vector: the program, the argument strings in place, a null pointer. The strings
// stay where they are because a primitive never collects.
char** build_argv(Value program, Value args) {
  if (!zk::is_string(program)) 报错并中止("子进程程序名不是字符串");
  if (zk::kind(args) != zk::K元组 || zk::count(args) != 2 || zk::kind(zk::ptr(args)[1]) != zk::K整数)
    报错并中止("子进程参数不是字符串数组");
  Value array = zk::ptr(args)[0];
  uint64_t n = zk::ptr(args)[1].payload;
  if (n > 2305843009213693949ull) 报错并中止("子进程参数过多");
  if (n > 0 && (zk::kind(array) != zk::K元组 || zk::count(array) < n)) 报错并中止("子进程参数不是字符串数组");
  char** argv = static_cast<char**>(malloc((n + 2) * sizeof(char*)));
  if (!argv) 报错并中止("无法分配子进程参数数组");
  argv[0] = const_cast<char*>(zk::str_bytes(program));
  for (uint64_t i = 0; i < n; i++) {
    Value a = zk::ptr(array)[i];
    if (!zk::is_string(a)) {
      free(argv);
      报错并中止("子进程参数不是字符串数组");
    }
    argv[i + 1] = const_cast<char*>(zk::str_bytes(a));
  }
  argv[n + 1] = nullptr;
  return argv;
}

// Whatever the caller has written is on its way before a child writes to the same streams.
void flush_before_spawn() {
  fflush(stdout);
  fflush(stderr);
}

void report_spawn_failure(const char* program, int e) {
  fprintf(stderr, "派生子进程失败： %s: %s\n", program, strerror(e));
}

// waitpid, repeated while a signal interrupts it. False on failure, with errno in *e.
bool wait_child(pid_t pid, int* w, int* e) {
  for (;;) {
    if (waitpid(pid, w, 0) >= 0) return true;
    if (errno != EINTR) {
      *e = errno;
      return false;
    }
  }
}

}  // namespace

namespace zk::process {

int64_t decode_status(int w) {
  if ((w & 0x7F) == 0x7F) return 1;      // stopped
  if (w & 0x7F) return (w & 0x7F) | 0x80;  // killed by a signal
  return (w >> 8) & 0xFF;
}

bool succeeded(int w) { return (w & 0xFF7F) == 0; }

// Appends n bytes, keeping a NUL after them. Returns 0 or ENOMEM.
static int append(Buffer& b, const char* p, size_t n) {
  if (b.len > UINT64_MAX - n - 1) return ENOMEM;
  uint64_t need = b.len + n + 1;
  if (need > b.cap) {
    uint64_t cap = b.cap;
    while (cap < need) {
      if (cap > uint64_t(INT64_MAX) / 2) {
        cap = need;
        break;
      }
      cap *= 2;
    }
    char* q = static_cast<char*>(realloc(b.p, cap));
    if (!q) return ENOMEM;
    b.p = q;
    b.cap = cap;
  }
  memcpy(b.p + b.len, p, n);
  b.len += n;
  b.p[b.len] = 0;
  return 0;
}

// Reads fd until it would block or ends. Returns 0 or the I/O error.
static int drain(pollfd& entry, Buffer& b) {
  char scratch[16384];
  for (;;) {
    ssize_t n = read(entry.fd, scratch, sizeof scratch);
    if (n > 0) {
      if (int e = append(b, scratch, size_t(n))) return e;
      continue;
    }
    if (n == 0) {
      close(entry.fd);
      entry.fd = -1;
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return errno;
  }
}

void release(Captured& c) {
  free(c.out.p);
  free(c.err.p);
  c.out.p = c.err.p = nullptr;
}

void capture(Value program, Value args, Captured& c) {
  char** argv = build_argv(program, args);
  c.out = {static_cast<char*>(malloc(1)), 0, 1};
  c.err = {static_cast<char*>(malloc(1)), 0, 1};
  if (!c.out.p || !c.err.p) {
    free(argv);
    release(c);
    报错并中止("无法分配子进程输出缓冲区");
  }
  c.out.p[0] = c.err.p[0] = 0;
  flush_before_spawn();
  pid_t pid;
  int out, err;
  int e = 派生进程(argv[0], argv, true, &pid, &out, &err);
  free(argv);
  if (e) {
    report_spawn_failure(zk::str_bytes(program), e);
    release(c);
    报错并中止("派生子进程失败");
  }
  // Both pipes in one loop: a child that fills one of them while the other is being read
  // would otherwise block for ever.
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  Buffer* bufs[2] = {&c.out, &c.err};
  int io = 0;
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      io = errno;
    } else {
      for (int i = 0; i < 2 && !io; i++) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        if (fds[i].revents & POLLNVAL) {
          for (pollfd& f : fds)
            if (f.fd >= 0) close(f.fd);
          fds[0].fd = fds[1].fd = -1;
          io = EBADF;
        } else if (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) {
          io = drain(fds[i], *bufs[i]);
        }
      }
    }
    if (io) {
      for (pollfd& f : fds)
        if (f.fd >= 0) close(f.fd);
      break;
    }
  }
  int w = 0, werr = 0;
  c.success = wait_child(pid, &w, &werr) && succeeded(w);
  if (io || werr) {
    fprintf(stderr, "子进程输入输出失败： %s\n", strerror(io ? io : werr));
    release(c);
    报错并中止("子进程执行失败");
  }
}

uint64_t captured_slots(const Captured& c) {
  return 3 + (1 + (c.out.len + 16) / 16) + (1 + (c.err.len + 16) / 16);
}

Value captured_value(Captured& c) {
  if (c.out.len > 4294967294ull || c.err.len > 4294967294ull) {
    release(c);
    报错并中止("字节串长度超过运行时上限");
  }
  Value out = Zelk_创建堆字节串(c.out.p, c.out.len);
  Value err = Zelk_创建堆字节串(c.err.p, c.err.len);
  bool ok = c.success;
  release(c);
  return zk::tuple({zk::boolean(ok), out, err});
}

}  // namespace zk::process

extern "C" {

int 创建捕获管道(int fds[2]) {
  if (pipe(fds) != 0) {
    fds[0] = fds[1] = -1;
    return errno;
  }
  int e = 0;
  // When this process runs with a standard descriptor closed, the pipe takes its number, and the
  // child's file actions (open /dev/null on 0, dup onto 1 and 2, then close the pipe's ends) would
  // close the very descriptor they had just set up. Ends above 2 cannot collide with them.
  for (int i = 0; i < 2 && !e; i++) {
    if (fds[i] > 2) continue;
    int moved = fcntl(fds[i], F_DUPFD, 3);
    if (moved < 0) {
      e = errno;
    } else {
      close(fds[i]);
      fds[i] = moved;
    }
  }
  for (int i = 0; i < 2 && !e; i++) {
    int fl = fcntl(fds[i], F_GETFD);
    if (fl < 0 || fcntl(fds[i], F_SETFD, fl | FD_CLOEXEC) < 0) e = errno;
  }
  if (!e) {
    int fl = fcntl(fds[0], F_GETFL);
    if (fl < 0 || fcntl(fds[0], F_SETFL, fl | O_NONBLOCK) < 0) e = errno;
  }
  if (e) {
    close(fds[0]);
    close(fds[1]);
    fds[0] = fds[1] = -1;
  }
  return e;
}

int 派生进程(const char* program, char* const argv[], bool capture, pid_t* pid, int* out, int* err) {
  *out = *err = -1;
  posix_spawn_file_actions_t fa;
  if (!capture) {
    int e = posix_spawn_file_actions_init(&fa);
    if (e) return e;
    e = posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (!e) e = posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (!e) e = posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (!e) e = posix_spawnp(pid, program, &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    return e;
  }
  int o[2], r[2];
  int e = 创建捕获管道(o);
  if (e) return e;
  e = 创建捕获管道(r);
  if (e) {
    close(o[0]);
    close(o[1]);
    return e;
  }
  e = posix_spawn_file_actions_init(&fa);
  if (!e) {
    e = posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (!e) e = posix_spawn_file_actions_adddup2(&fa, o[1], 1);
    if (!e) e = posix_spawn_file_actions_addclose(&fa, o[0]);
    if (!e && o[1] != 1) e = posix_spawn_file_actions_addclose(&fa, o[1]);
    if (!e) e = posix_spawn_file_actions_adddup2(&fa, r[1], 2);
    if (!e) e = posix_spawn_file_actions_addclose(&fa, r[0]);
    if (!e && r[1] != 2) e = posix_spawn_file_actions_addclose(&fa, r[1]);
    if (!e) e = posix_spawnp(pid, program, &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
  }
  close(o[1]);
  close(r[1]);
  if (e) {
    close(o[0]);
    close(r[0]);
    return e;
  }
  *out = o[0];
  *err = r[0];
  return 0;
}

Value Zelk_同步运行子进程(Value program, Value args) {
  char** argv = build_argv(program, args);
  flush_before_spawn();
  pid_t pid;
  int out, err;
  int e = 派生进程(argv[0], argv, false, &pid, &out, &err);
  free(argv);
  if (e) {
    report_spawn_failure(zk::str_bytes(program), e);
    return zk::boolean(false);
  }
  int w = 0, we = 0;
  if (!wait_child(pid, &w, &we)) {
    if (we) fprintf(stderr, "等待子进程失败： %s\n", strerror(we));
    return zk::boolean(false);
  }
  return zk::boolean(zk::process::succeeded(w));
}

Value Zelk_同步运行子进程并获取输出(Value program, Value args) {
  zk::process::Captured c;
  zk::process::capture(program, args, c);
  return zk::process::captured_value(c);
}

}  // extern "C"

// Starts the program with the caller's standard streams, standard input from /dev/null when
// asked; frees the vector. Returns the error number, 0 on success.
static int spawn_with_own_streams(Value program, Value args, bool null_input, pid_t* pid) {
  char** argv = build_argv(program, args);
  flush_before_spawn();
  posix_spawn_file_actions_t fa;
  int e = posix_spawn_file_actions_init(&fa);
  if (!e) {
    if (null_input) e = posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (!e) e = posix_spawnp(pid, argv[0], &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
  }
  free(argv);
  return e;
}

extern "C" {

Value Zelk_同步运行子进程并传递输出(Value program, Value args) {
  pid_t pid;
  int e = spawn_with_own_streams(program, args, true, &pid);
  if (e) {
    report_spawn_failure(zk::str_bytes(program), e);
    return zk::prim_integer(e);
  }
  int w = 0, we = 0;
  if (!wait_child(pid, &w, &we)) {
    if (!we) return zk::prim_integer(1);
    fprintf(stderr, "等待子进程失败： %s\n", strerror(we));
    return zk::prim_integer(we);
  }
  return zk::prim_integer(zk::process::decode_status(w));
}

Value Zelk_同步运行子进程并继承标准流(Value program, Value args) {
  pid_t pid;
  int e = spawn_with_own_streams(program, args, false, &pid);
  if (e) {
    report_spawn_failure(zk::str_bytes(program), e);
    return zk::prim_integer(127);
  }
  int w = 0, we = 0;
  if (!wait_child(pid, &w, &we)) {
    if (we) fprintf(stderr, "等待子进程失败： %s\n", strerror(we));
    return zk::prim_integer(1);
  }
  return zk::prim_integer(zk::process::decode_status(w));
}

}  // extern "C"

ZK_PRIMITIVE(Zelk_同步运行子进程);
ZK_PRIMITIVE(Zelk_同步运行子进程并获取输出);
ZK_PRIMITIVE(Zelk_同步运行子进程并传递输出);
ZK_PRIMITIVE(Zelk_同步运行子进程并继承标准流);
