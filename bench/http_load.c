/* A small HTTP load generator for 127.0.0.1: zk_http_load PORT REQUESTS CONCURRENCY [PATH]
 *
 * Keeps CONCURRENCY connections in flight, each one request ("GET PATH HTTP/1.1", PATH "/" when
 * none is given, with "Connection: close") read to the end of its response, until REQUESTS
 * responses have come back. Every response must start with "HTTP/1.1 200 OK" and end with the
 * body its Content-Length gives. Prints "请求数 N 用时 S 秒 每秒请求 R p99毫秒 L" (L: the 99th
 * percentile of the time from connect to the response's end) and exits 0, or exits 1 at the
 * first failure. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

static char request[16384];
static size_t request_len;

enum { CONNECTING, SENDING, READING };

struct slot {
  int fd, state;
  size_t sent, got, head, length, body;
  double started;
  char buf[4096];
};

static struct sockaddr_in target;

static int die(const char* what) {
  fprintf(stderr, "zk_http_load: %s: %s\n", what, strerror(errno));
  exit(1);
}

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static void start(struct slot* s) {
  s->fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s->fd < 0) die("socket");
  s->sent = s->got = s->head = s->length = s->body = 0;
  s->started = now();
  s->state = CONNECTING;
  if (connect(s->fd, (struct sockaddr*)&target, sizeof target) == 0) s->state = SENDING;
  else if (errno != EINPROGRESS) die("connect");
}

/* Takes k more bytes of the response; the head is kept (up to the buffer), the body counted.
 * 0 while fine, -1 for a response that cannot be right. */
static int take(struct slot* s, size_t k) {
  if (s->head) {
    s->body += k;
    return 0;
  }
  s->got += k;
  const char* end = memmem(s->buf, s->got, "\r\n\r\n", 4);
  if (!end) return s->got == sizeof s->buf ? -1 : 0;
  s->head = (size_t)(end + 4 - s->buf);
  const char* cl = memmem(s->buf, s->head, "Content-Length: ", 16);
  if (s->got < 17 || memcmp(s->buf, "HTTP/1.1 200 OK\r\n", 17) != 0 || !cl) return -1;
  s->length = (size_t)atol(cl + 16);
  s->body = s->got - s->head;
  return 0;
}

static int cmp(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    fprintf(stderr, "用法：zk_http_load 端口 请求数 并发数 [路径]\n");
    return 2;
  }
  long total = atol(argv[2]), conc = atol(argv[3]);
  if (conc < 1 || total < 1) return 2;
  request_len = (size_t)snprintf(request, sizeof request,
                                 "GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
                                 argc == 5 ? argv[4] : "/");
  if (request_len >= sizeof request) return 2;
  double* latency = calloc((size_t)total, sizeof *latency);
  if (!latency) die("calloc");
  if (conc > total) conc = total;
  target.sin_family = AF_INET;
  target.sin_port = htons((unsigned short)atoi(argv[1]));
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  struct slot* slots = calloc((size_t)conc, sizeof *slots);
  struct pollfd* fds = calloc((size_t)conc, sizeof *fds);
  if (!slots || !fds) die("calloc");
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  long started = 0, done = 0;
  for (long i = 0; i < conc; i++, started++) start(&slots[i]);
  while (done < total) {
    for (long i = 0; i < conc; i++) {
      fds[i].fd = slots[i].fd;
      fds[i].events = slots[i].state == READING ? POLLIN : POLLOUT;
      fds[i].revents = 0;
    }
    if (poll(fds, (nfds_t)conc, 10000) <= 0) die("poll (no progress for 10 s)");
    for (long i = 0; i < conc; i++) {
      struct slot* s = &slots[i];
      if (s->fd < 0 || !fds[i].revents) continue;
      if (s->state == CONNECTING) {
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(s->fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err) {
          errno = err;
          die("connect");
        }
        s->state = SENDING;
      }
      if (s->state == SENDING) {
        ssize_t k = send(s->fd, request + s->sent, request_len - s->sent, MSG_NOSIGNAL);
        if (k < 0 && errno != EAGAIN) die("send");
        if (k > 0) s->sent += (size_t)k;
        if (s->sent == request_len) s->state = READING;
        continue;
      }
      char sink[65536];
      char* into = s->head ? sink : s->buf + s->got;
      size_t room = s->head ? sizeof sink : sizeof s->buf - s->got;
      ssize_t k = recv(s->fd, into, room, 0);
      if (k < 0 && errno == EAGAIN) continue;
      if (k < 0) die("recv");
      if (k > 0) {
        if (take(s, (size_t)k) < 0) {
          fprintf(stderr, "zk_http_load: bad response: %.*s\n", (int)s->got, s->buf);
          return 1;
        }
        continue;
      }
      if (!s->head || s->body != s->length) {
        fprintf(stderr, "zk_http_load: bad response: %.*s\n", (int)s->got, s->buf);
        return 1;
      }
      latency[done] = now() - s->started;
      close(s->fd);
      s->fd = -1;
      done++;
      if (started < total) {
        start(s);
        started++;
      }
    }
    /* A finished slot with nothing left to start is not polled again. */
    for (long i = 0; i < conc; i++)
      if (slots[i].fd < 0) {
        slots[i] = slots[conc - 1];
        conc--;
        i--;
      }
  }
  clock_gettime(CLOCK_MONOTONIC, &t1);
  double secs = (double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) * 1e-9;
  qsort(latency, (size_t)total, sizeof *latency, cmp);
  double p99 = latency[(size_t)((double)(total - 1) * 0.99)];
  printf("请求数 %ld 用时 %.4f 秒 每秒请求 %.0f p99毫秒 %.2f\n", total, secs, (double)total / secs, p99 * 1e3);
  return 0;
}
