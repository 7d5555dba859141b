// Non-blocking TCP over the BSD socket interface. Each primitive closes what it opened on every
// failure path and frees its scratch memory before it returns; descriptors it hands out belong
// to the caller.
#include "runtime/socket.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/heap.hpp"
#include "runtime/readiness.hpp"
#include "runtime/primitive.hpp"
#include "runtime/string.hpp"

// ---- Platform layer ----
//
// Where the socket option SO_NOSIGPIPE exists it is set on every socket; elsewhere (Linux) the
// flag MSG_NOSIGNAL on every send does the same work. Both are set where both exist.
namespace {
namespace platform {

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

int suppress_sigpipe(int fd) {
#ifdef SO_NOSIGPIPE
  int one = 1;
  return setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#else
  (void)fd;
  return 0;
#endif
}

#if !defined(MSG_NOSIGNAL) && !defined(SO_NOSIGPIPE)
#error "no way to keep a send to a closed peer from raising SIGPIPE"
#endif

}  // namespace platform
}  // namespace

// Each flag word is read first and the new bit or-ed in, so that flags already set survive. On
// failure fd stays open, and closing it is the caller's work.
extern "C" int 设置套接字非阻塞且执行时关闭(int fd) {
  int fl = fcntl(fd, F_GETFL);
  if (fl < 0 || fcntl(fd, F_SETFL, fl | O_NONBLOCK) < 0) return -1;
  int fd_flags = fcntl(fd, F_GETFD);
  if (fd_flags < 0 || fcntl(fd, F_SETFD, fd_flags | FD_CLOEXEC) < 0) return -1;
  if (platform::suppress_sigpipe(fd) < 0) return -1;
  return 0;
}

namespace {

// Shifts resolver codes away from negated errno values, so that one integer carries both: code -2
// travels as -20002, and status_text adds the base back.
constexpr int64_t kResolverBase = 20000;

Value status_int(int64_t s) { return zk::prim_integer(s); }

Value pair(int64_t status, Value v) { return zk::tuple({status_int(status), v}); }

Value failed(int e, Value v) { return pair(-int64_t(e), v); }

// The descriptor held by a connection value, or -1 when the value cannot be one.
int descriptor(Value c) {
  int64_t n = zk::as_int(c);
  // The range is tested before narrowing: 4294967299 cast to int would become descriptor 3.
  if (zk::kind(c) != zk::K整数 || n < 0 || n > INT_MAX) return -1;
  return int(n);
}

// The host's bytes as the resolver's node name. False when the value is not a string, or holds a
// NUL byte (which the resolver would read as the end of a shorter name).
bool host_name(Value host, const char** name, size_t* len) {
  if (!zk::is_string(host)) return false;
  *name = zk::str_bytes(host);
  *len = zk::str_len(host);
  return std::memchr(*name, 0, *len) == nullptr;
}

// Resolves host:port for a TCP stream. Returns 0 or the resolver's code.
int resolve(const char* node, int64_t port, bool passive, addrinfo** out) {
  // Holds the five digits of 65535 and the NUL; callers check the port with valid_port first.
  char service[8];
  std::snprintf(service, sizeof service, "%d", int(port));
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_flags = passive ? AI_PASSIVE : 0;
  // Both IPv4 and IPv6 addresses may come back; the callers try them in list order.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  *out = nullptr;
  return getaddrinfo(node, service, &hints, out);
}

// A prepared socket for the address, or -1 with errno saying why (nothing left open).
int open_socket(const addrinfo* a) {
  int fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
  if (fd < 0) return -1;
  if (设置套接字非阻塞且执行时关闭(fd) < 0) {
    // close may overwrite errno, and the caller needs the reason the set-up failed.
    int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

// Closes fd keeping errno as it was.
void close_keeping_errno(int fd) {
  int e = errno;
  close(fd);
  errno = e;
}

bool valid_port(int64_t port) { return port >= 0 && port <= 65535; }

int64_t now_ms() {
  // The monotonic clock does not jump when the system time is set, so a deadline built on it
  // holds.
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The value of every empty outcome: the static "" for strings, a new empty heap string for
// byte strings.
Value empty_text(bool bytes) { return bytes ? Zelk_创建堆字节串(nullptr, 0) : ZK_S(""); }

// The read of both primitives, for 0 < n within their limits.
Value read_into(Value c, uint64_t n, bool bytes) {
  // The same limit that read_some passes to recv, so the buffer is at least as large as the read.
  // Maximums up to 65536 use the stack; a maximum of 5000000 allocates 1048576 bytes.
  uint64_t want = zk::socket::read_limit(n);
  // A small read needs no allocation of its own.
  char local[65536];
  char* buf = local;
  if (want > sizeof local) {
    buf = static_cast<char*>(std::malloc(want));
    if (!buf) return failed(ENOMEM, empty_text(bytes));
  }
  uint64_t got = 0;
  int64_t s = zk::socket::read_some(c, n, buf, &got);
  Value r = s == 0 ? pair(0, Zelk_创建堆字节串(buf, got)) : pair(s, empty_text(bytes));
  if (buf != local) std::free(buf);
  return r;
}

// rc must come straight from the system call, since errno is read here.
Value null_result(int rc) { return rc == 0 ? pair(0, zk::null()) : failed(errno, zk::null()); }

}  // namespace

extern "C" {

Value Zelk_传输控制协议_监听(Value host, Value port, Value backlog) {
  const Value none = zk::integer(-1);
  int64_t p = zk::as_int(port), b = zk::as_int(backlog);
  if (b < 0 || b > INT_MAX || !valid_port(p) || !zk::is_string(host)) return failed(EINVAL, none);
  const char* name;
  size_t len;
  if (!host_name(host, &name, &len)) return pair(EAI_NONAME - kResolverBase, none);
  addrinfo* list;
  // An empty host becomes a null node, which together with AI_PASSIVE resolves to the wildcard
  // address.
  int g = resolve(len == 0 ? nullptr : name, p, true, &list);
  if (g != 0) return pair(int64_t(g) - kResolverBase, none);
  // Reported only if the list has no entry; otherwise each failed address replaces it, and the
  // caller sees the reason of the last one.
  int last = EADDRNOTAVAIL;
  for (addrinfo* a = list; a; a = a->ai_next) {
    int fd = open_socket(a);
    if (fd < 0) {
      last = errno;
      continue;
    }
    int one = 1;
    // SO_REUSEADDR has to be set before bind to count; it lets a restarted server take its port
    // while old connections are still in TIME_WAIT.
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0 || bind(fd, a->ai_addr, a->ai_addrlen) < 0 ||
        listen(fd, int(b)) < 0) {
      last = errno;
      close(fd);
      continue;
    }
    freeaddrinfo(list);
    return pair(0, zk::integer(fd));
  }
  freeaddrinfo(list);
  return failed(last, none);
}

Value Zelk_传输控制协议_开始连接(Value host, Value port) {
  int64_t fd;
  int64_t s = zk::socket::start_connect(host, port, &fd);
  return pair(s, zk::integer(fd));
}

Value Zelk_传输控制协议_完成连接(Value c) { return pair(zk::socket::finish_connect(c), c); }

Value Zelk_传输控制协议_接受(Value l) {
  const Value none = zk::integer(-1);
  int fd = descriptor(l);
  if (fd < 0) return failed(EBADF, none);
  int n;
  do {
    n = accept(fd, nullptr, nullptr);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    // No connection is waiting in the queue: status 1, try again after a readiness wait.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return pair(1, none);
    return failed(errno, none);
  }
  // On Linux an accepted socket does not inherit O_NONBLOCK from its listener, so it is prepared
  // like a new one.
  if (设置套接字非阻塞且执行时关闭(n) < 0) {
    close_keeping_errno(n);
    return failed(errno, none);
  }
  return pair(0, zk::integer(n));
}

Value Zelk_传输控制协议_读取(Value c, Value n) {
  // The payload is compared as unsigned, so a negative maximum counts as huge and is refused here
  // too.
  if (n.payload >= 4294967295ull) return failed(EINVAL, empty_text(false));
  // Zero must not reach recv: a read of 0 bytes returns 0, which read_some reports as status 2,
  // closed by the peer. The descriptor is not looked at in this case.
  if (n.payload == 0) return pair(0, empty_text(false));
  return read_into(c, n.payload, false);
}

Value Zelk_传输控制协议_读取字节串(Value c, Value n) {
  if (n.payload > 4294967295ull) return failed(EINVAL, empty_text(true));
  if (n.payload == 0) return pair(0, empty_text(true));
  return read_into(c, n.payload, true);
}

Value write_from(Value c, Value s, Value i) {
  uint64_t sent;
  int64_t st = zk::socket::write_from(c, s, zk::as_int(i), &sent);
  return pair(st, zk::integer(int64_t(sent)));
}

Value Zelk_传输控制协议_从字节序数写入(Value c, Value s, Value i) { return write_from(c, s, i); }

Value Zelk_传输控制协议_从字节序数写入字节串(Value c, Value s, Value i) { return write_from(c, s, i); }

Value Zelk_传输控制协议_等待(Value c, Value interest, Value timeout) {
  int64_t bits;
  int64_t s = zk::socket::wait(c, zk::as_int(interest), zk::as_int(timeout), &bits);
  return pair(s, zk::integer(bits));
}

Value Zelk_传输控制协议_获取本地端口(Value c) {
  const Value none = zk::integer(-1);
  int fd = descriptor(c);
  if (fd < 0) return failed(EBADF, none);
  sockaddr_storage a;
  static_assert(sizeof a >= 128);
  socklen_t len = sizeof a;
  std::memset(&a, 0, sizeof a);
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) < 0) return failed(errno, none);
  // The port is stored in network byte order, hence ntohs. After listening on port 0 this gives
  // the port the system picked.
  if (a.ss_family == AF_INET) return pair(0, zk::integer(ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port)));
  if (a.ss_family == AF_INET6) return pair(0, zk::integer(ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port)));
  return failed(EAFNOSUPPORT, none);
}

Value Zelk_传输控制协议_设置无延迟(Value c, Value on) {
  int fd = descriptor(c);
  if (fd < 0) return failed(EBADF, zk::null());
  int v = on.payload != 0 ? 1 : 0;
  return null_result(setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v));
}

Value Zelk_传输控制协议_关闭写入(Value c) {
  int fd = descriptor(c);
  if (fd < 0) return failed(EBADF, zk::null());
  // Closes only the sending half: the peer reads end of stream, while this side can still receive.
  return null_result(shutdown(fd, SHUT_WR));
}

Value Zelk_传输控制协议_关闭(Value c) {
  int fd = descriptor(c);
  if (fd < 0) return failed(EBADF, zk::null());
  // Must precede close: afterwards the number may already belong to a new socket, and the table
  // would hold the old interest for it.
  zk::readiness::closing(fd);
  // Not repeated on EINTR: Linux has released the descriptor by then, and a second close could hit
  // another one.
  return null_result(close(fd));
}

Value Zelk_传输控制协议_错误消息(Value status) {
  const char* text = zk::socket::status_text(zk::as_int(status));
  // A text is short; one that is not stays within the room the library makes for it.
  return Zelk_创建堆字节串(text, strnlen(text, 1024));
}

}  // extern "C"

int64_t zk::socket::read_some(Value c, uint64_t n, char* buf, uint64_t* got) {
  int fd = descriptor(c);
  if (fd < 0) return -EBADF;
  ssize_t k;
  do {
    k = recv(fd, buf, read_limit(n), 0);
  } while (k < 0 && errno == EINTR);
  if (k > 0) {
    *got = uint64_t(k);
    return 0;
  }
  // As n is above 0, a count of 0 means the peer ended its stream, not an empty request. *got is
  // left unwritten on every status but 0.
  if (k == 0) return 2;
  if (errno == EAGAIN || errno == EWOULDBLOCK) return 1;
  return -int64_t(errno);
}

// Takes the first address that connects or starts to connect. Only an immediate failure moves on
// to the next one; a refusal that arrives later is reported by finish_connect. Unlike listening,
// an empty host is refused with -EINVAL.
int64_t zk::socket::start_connect(Value host, Value port, int64_t* fd) {
  *fd = -1;
  int64_t p = zk::as_int(port);
  if (!zk::is_string(host) || zk::str_len(host) == 0 || !valid_port(p)) return -EINVAL;
  const char* name;
  size_t len;
  if (!host_name(host, &name, &len)) return EAI_NONAME - kResolverBase;
  addrinfo* list;
  int g = resolve(name, p, false, &list);
  if (g != 0) return int64_t(g) - kResolverBase;
  int last = ECONNREFUSED;
  for (addrinfo* a = list; a; a = a->ai_next) {
    int s = open_socket(a);
    if (s < 0) {
      last = errno;
      continue;
    }
    if (connect(s, a->ai_addr, a->ai_addrlen) == 0) {
      freeaddrinfo(list);
      *fd = s;
      return 0;
    }
    // The connect goes on in the background, also after EINTR, so the socket is kept and not
    // connected again. Its outcome is fetched with finish_connect.
    if (errno == EINPROGRESS || errno == EALREADY || errno == EINTR) {
      freeaddrinfo(list);
      *fd = s;
      return 1;
    }
    last = errno;
    close(s);
  }
  freeaddrinfo(list);
  return -int64_t(last);
}

int64_t zk::socket::finish_connect(Value c) {
  int fd = descriptor(c);
  if (fd < 0) return -EBADF;
  int err = 0;
  socklen_t len = sizeof err;
  // Reading SO_ERROR also clears it, so a failure is reported once; the caller has to keep the
  // status. An err of 0 gives status 0, connected.
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0) return -int64_t(errno);
  if (err == EINPROGRESS || err == EALREADY) return 1;
  return -int64_t(err);
}

int64_t zk::socket::write_from(Value c, Value s, int64_t at, uint64_t* sent) {
  *sent = 0;
  uint64_t len;
  const unsigned char* p = zk::bytes_of(s, &len);
  // The sign is tested before the cast to unsigned. An offset equal to the length is valid and
  // returns 0 with nothing sent, before the descriptor is checked.
  if (at < 0 || uint64_t(at) > len) return -EINVAL;
  if (uint64_t(at) == len) return 0;
  int fd = descriptor(c);
  if (fd < 0) return -EBADF;
  ssize_t k;
  do {
    // The kernel may take only part. With 10 bytes and offset 4 it is offered 6; if it takes 5,
    // *sent is 5 and the caller goes on from offset 9.
    k = send(fd, p + at, len - uint64_t(at), platform::kSendFlags);
  } while (k < 0 && errno == EINTR);
  if (k >= 0) {
    *sent = uint64_t(k);
    return 0;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK) return 1;
  return -int64_t(errno);
}

int64_t zk::socket::wait(Value c, int64_t want, int64_t t, int64_t* bits) {
  *bits = 0;
  if (want < 1 || want > 3 || t < -1 || t > INT_MAX) return -EINVAL;
  int fd = descriptor(c);
  if (fd < 0) return -EBADF;
  pollfd p;
  p.fd = fd;
  // Interest 1 asks for POLLIN, 2 for POLLOUT and 3 for both; errors and hang-ups are reported by
  // poll without being asked for.
  p.events = short(((want & 1) ? POLLIN : 0) | (want >= 2 ? POLLOUT : 0));
  p.revents = 0;
  // A signal does not lengthen the wait: the time left is what is waited for again.
  int64_t deadline = t >= 0 ? now_ms() + t : 0;
  int r;
  for (;;) {
    int left = -1;
    if (t >= 0) {
      int64_t d = deadline - now_ms();
      // d is at most t, which was checked against INT_MAX, so the cast fits. Once the deadline has
      // passed, 0 makes a last poll that does not block.
      left = d > 0 ? int(d) : 0;
    }
    r = poll(&p, 1, left);
    if (r >= 0 || errno != EINTR) break;
  }
  if (r < 0) return -int64_t(errno);
  if (r == 0) return 0;
  // poll itself succeeds on a closed descriptor and only flags it, so the flag is turned into the
  // status a failed call would give.
  if (p.revents & POLLNVAL) return -EBADF;
  *bits = ((p.revents & (POLLIN | POLLPRI)) ? 1 : 0) | ((p.revents & POLLOUT) ? 2 : 0) |
          ((p.revents & POLLERR) ? 4 : 0) | ((p.revents & POLLHUP) ? 8 : 0);
  return 0;
}

const char* zk::socket::status_text(int64_t s) {
  const char* text;
  if (s >= -20100 && s <= -19900) {
    text = gai_strerror(int(s + kResolverBase));
  } else {
    // Negating as unsigned is defined even for the smallest int64_t. Whatever does not fit an int
    // afterwards gets the text of EINVAL; -111 looks up errno 111.
    uint64_t e = s < 0 ? 0 - uint64_t(s) : uint64_t(s);
    text = strerror(e < 2147483648ull ? int(e) : EINVAL);
  }
  return text ? text : "未知传输控制协议错误";
}

ZK_PRIMITIVE(Zelk_传输控制协议_监听);
ZK_PRIMITIVE(Zelk_传输控制协议_开始连接);
ZK_PRIMITIVE(Zelk_传输控制协议_完成连接);
ZK_PRIMITIVE(Zelk_传输控制协议_接受);
ZK_PRIMITIVE(Zelk_传输控制协议_读取);
ZK_PRIMITIVE(Zelk_传输控制协议_读取字节串);
ZK_PRIMITIVE(Zelk_传输控制协议_从字节序数写入);
ZK_PRIMITIVE(Zelk_传输控制协议_从字节序数写入字节串);
ZK_PRIMITIVE(Zelk_传输控制协议_等待);
ZK_PRIMITIVE(Zelk_传输控制协议_获取本地端口);
ZK_PRIMITIVE(Zelk_传输控制协议_设置无延迟);
ZK_PRIMITIVE(Zelk_传输控制协议_关闭写入);
ZK_PRIMITIVE(Zelk_传输控制协议_关闭);
ZK_PRIMITIVE(Zelk_传输控制协议_错误消息);
