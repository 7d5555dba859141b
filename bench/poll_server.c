/* The measure for the example server: a minimal C poll server on 127.0.0.1 that answers every
 * request with the same bytes as examples/服务器, closing each connection after its response.
 * zk_poll_server [PORT]; prints "监听端口：N". */
#define _GNU_SOURCE
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

/* Eight characters of three UTF-8 bytes each and a newline make 25 bytes, the Content-Length
   written out in the header below. A change to this text must change that number too. */
#define BODY "你好，异步世界！\n"
static const char kResponse[] =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 25\r\n"
    "Connection: close\r\n\r\n" BODY;

#define MAX 1024

/* One connection's progress: bytes received while reading, then the offset reached in the response
   once writing is set. */
struct conn {
  size_t got, sent;
  int writing;
  char buf[8192];
};

int main(int argc, char** argv) {
  int l = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  int one = 1;
  setsockopt(l, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  struct sockaddr_in a = {0};
  a.sin_family = AF_INET;
  a.sin_port = htons(argc > 1 ? (unsigned short)atoi(argv[1]) : 0);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  /* After the bind, getsockname overwrites a with the real address, so port 0 becomes the port the
     system chose before it is printed. */
  if (bind(l, (struct sockaddr*)&a, sizeof a) || listen(l, 128) || getsockname(l, (struct sockaddr*)&a, &len)) {
    perror("zk_poll_server");
    return 1;
  }
  printf("监听端口：%d\n", ntohs(a.sin_port));
  fflush(stdout);
  /* The two arrays run in parallel: fds[i] and cs[i] describe the same connection, and slot 0 is
     the listener's. */
  static struct pollfd fds[MAX];
  static struct conn cs[MAX];
  int n = 1;
  fds[0].fd = l;
  fds[0].events = POLLIN;
  for (;;) {
    if (poll(fds, (nfds_t)n, -1) < 0 && errno != EINTR) return 1;
    if (fds[0].revents) {
      int c;
      while (n < MAX && (c = accept4(l, 0, 0, SOCK_NONBLOCK)) >= 0) {
        fds[n].fd = c;
        fds[n].events = POLLIN;
        /* The loop below visits this entry before poll has filled it, so a value left by an
           earlier user of the slot must not count. */
        fds[n].revents = 0;
        memset(&cs[n], 0, sizeof cs[n]);
        n++;
      }
    }
    for (int i = 1; i < n; i++) {
      if (!fds[i].revents) continue;
      struct conn* c = &cs[i];
      int finished = 0;
      if (!c->writing) {
        /* One byte stays free for the terminator that strstr needs, so got reaches at most 8191. */
        ssize_t k = recv(fds[i].fd, c->buf + c->got, sizeof c->buf - 1 - c->got, 0);
        if (k > 0) {
          c->got += (size_t)k;
          c->buf[c->got] = 0;
          if (strstr(c->buf, "\r\n\r\n")) {
            c->writing = 1;
            fds[i].events = POLLOUT;
          } else if (c->got == sizeof c->buf - 1) {
            finished = 1;
          }
        } else if (k == 0 || errno != EAGAIN) {
          finished = 1;
        }
      }
      /* A request that has just ended is answered in the same pass; EAGAIN leaves the rest to a
         later POLLOUT. */
      if (c->writing && !finished) {
        ssize_t k = send(fds[i].fd, kResponse + c->sent, sizeof kResponse - 1 - c->sent, MSG_NOSIGNAL);
        if (k > 0) c->sent += (size_t)k;
        if (c->sent == sizeof kResponse - 1 || (k < 0 && errno != EAGAIN)) finished = 1;
      }
      if (finished) {
        close(fds[i].fd);
        n--;
        fds[i] = fds[n];
        cs[i] = cs[n];
        /* The last entry now fills this slot, so the index steps back to visit it too. */
        i--;
      }
    }
  }
}
