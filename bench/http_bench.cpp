// 获取 of a 64 MB body from a local server, against curl -s -o /dev/null of the same URL.
//
//   make && build/bench/zk_bench --benchmark_filter=HttpGet
//
// The server is a thread of this process on 127.0.0.1 that answers every connection with the
// same prepared response and closes. Each iteration runs 获取 in this process and then curl as a
// child process, and the counters give their mean wall times and the ratio (target: ratio ≤ 1.5).
// curl's time includes starting its process, which is a few milliseconds of a run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "runtime/host.hpp"
#include "runtime/kit.hpp"
#include "标准库/网络/超文本传输协议.hpp"

extern char** environ;

namespace {

constexpr size_t kBody = 64u << 20;

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Server {
  int listener = -1, port = 0;
  std::string response;
  std::atomic<bool> stop{false};
  std::thread thread;

  Server() {
    response = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n";
    response.resize(response.size() + kBody, 'x');
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 8) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port = ntohs(a.sin_port);
    thread = std::thread([this] { serve(); });
  }
  ~Server() {
    stop = true;
    if (port) {
      // Wakes the accept.
      int c = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(uint16_t(port));
      connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
      close(c);
      thread.join();
    }
    if (listener >= 0) close(listener);
  }

  void serve() {
    while (!stop) {
      int c = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      // The request ends with its blank line; no request here has a body.
      std::string req;
      char b[4096];
      while (req.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(c, b, sizeof b, 0);
        if (n <= 0) break;
        req.append(b, size_t(n));
      }
      size_t at = 0;
      while (!stop && at < response.size()) {
        ssize_t n = send(c, response.data() + at, response.size() - at, MSG_NOSIGNAL);
        if (n <= 0) break;
        at += size_t(n);
      }
      close(c);
    }
  }
};

int run_curl(const std::string& url) {
  const char* argv[] = {"curl", "-s", "-o", "/dev/null", url.c_str(), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
  int w;
  while (waitpid(pid, &w, 0) < 0) {
  }
  return w;
}

void HttpGet64MB(benchmark::State& st) {
  Server server;
  if (!server.port) {
    st.SkipWithError("no loopback server");
    return;
  }
  std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/";
  if (run_curl(url) != 0) {
    st.SkipWithError("curl is missing or failed");
    return;
  }
  double tz = 0, tc = 0;
  for (auto _ : st) {
    double a = now();
    bool ok;
    {
      zk::host::Scope scope;
      zk::host::Outcome o = zk::host::call(超文本传输协议::获取, {zk::static_string(url.c_str(), url.size())});
      ok = !o.accident && zk::is_tuple(*o.value, 4) && zk::str_len(zk::ptr(*o.value)[3]) == kBody;
    }
    double b = now();
    int wc = run_curl(url);
    double c = now();
    if (!ok || wc != 0) {
      st.SkipWithError("a request failed");
      return;
    }
    tz += b - a;
    tc += c - b;
  }
  double n = double(st.iterations());
  st.counters["获取_ms"] = tz / n * 1e3;
  st.counters["curl_ms"] = tc / n * 1e3;
  st.counters["ratio"] = tz / tc;
}
BENCHMARK(HttpGet64MB)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
