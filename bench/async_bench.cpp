// Tasks, and the example HTTP server against a minimal C poll server.
//
//   make && build/bench/zk_bench --benchmark_filter=Async
//
// AsyncSpawnAwait: 100 000 tasks made with 派生, then awaited in order with 等待; nanoseconds per
// task, collections included. AsyncHttpServer: 10 000 requests from 64 concurrent clients (the
// load generator bench/http_load.c) against 服务器, serving a file of the same bytes,
// and against bench/poll_server.c, both in each iteration; it reports both request rates and
// their ratio (target: ≥ 0.3). bench/site_bench.py measures the preview server beside nginx.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/host.hpp"
#include "runtime/kit.hpp"
#include "标准库/控制/异步.hpp"
#include "标准库/数据结构/多态列.hpp"

extern char** environ;

namespace 异步基准 {

ZK_CLOSURE_FN(空操作, 0, 0) {
  ZK_BEGIN
  ZK_RETURN(ARG(0));
  ZK_END
}

// 派生并等待 n: spawns n tasks, then awaits them oldest first. TMP(操作): the operation;
// TMP(任务们): the handles; TMP(计数): how many are spawned.
ZK_FN(派生并等待, 1, 3) {
  ZK_TEMPS(操作, 任务们, 计数);
  ZK_BEGIN
  TMP(操作) = ZK_CLOSURE(空操作);
  TMP(任务们) = 多态列::kNil;
  TMP(计数) = zk::integer(0);
  while (zk::as_int(TMP(计数)) < zk::as_int(ARG(0))) {
    ZK_CALL(异步::派生, TMP(操作));
    TMP(任务们) = 多态列::cell(RESULT, TMP(任务们));
    TMP(计数) = zk::integer(zk::as_int(TMP(计数)) + 1);
  }
  ZK_CALL(多态列::反转, TMP(任务们));
  TMP(任务们) = RESULT;
  while (多态列::is_cell(TMP(任务们))) {
    ZK_CALL(异步::等待, 多态列::head(TMP(任务们)));
    TMP(任务们) = 多态列::tail(TMP(任务们));
  }
  ZK_RETURN(zk::null());
  ZK_END
}

}  // namespace 异步基准

namespace {

namespace fs = std::filesystem;

void AsyncSpawnAwait(benchmark::State& st) {
  const int64_t n = 100000;
  zk::host::Scope scope;
  Value f = zk::tuple({zk::code_value(zk::first_link<异步基准::派生并等待_定义>())});
  Value* fn = zk::host::handle(f);
  for (auto _ : st) {
    zk::host::Scope each;
    if (zk::host::call(*fn, {zk::integer(n)}).accident) st.SkipWithError("a task raised an accident");
  }
  st.counters["ns_per_task"] = benchmark::Counter(double(n) * double(st.iterations()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(AsyncSpawnAwait)->Unit(benchmark::kMillisecond);

fs::path build_dir() {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  exe[n] = 0;
  return fs::path(exe).parent_path().parent_path();
}

// Starts argv with its standard output on a pipe, the read end of which comes back in *out, and
// its standard error (the preview's access log) on /dev/null.
pid_t spawn_reading(const std::vector<std::string>& argv, FILE** out) {
  int p[2];
  if (pipe(p) != 0) return -1;
  std::vector<char*> a;
  for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, p[1], 1);
  posix_spawn_file_actions_addclose(&fa, p[0]);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int e = posix_spawn(&pid, a[0], &fa, nullptr, a.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(p[1]);
  if (e) {
    close(p[0]);
    return -1;
  }
  *out = fdopen(p[0], "r");
  return pid;
}

// A server that prints "监听端口：N" when it is ready; the port, or -1.
struct Server {
  pid_t pid = -1;
  int port = -1;
  FILE* out = nullptr;
  explicit Server(const std::vector<std::string>& argv) {
    pid = spawn_reading(argv, &out);
    char line[128];
    if (pid > 0 && fgets(line, sizeof line, out)) {
      const char* colon = strstr(line, "：");
      if (colon) port = atoi(colon + strlen("："));
    }
  }
  ~Server() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out) fclose(out);
  }
};

// Requests per second that the load generator measured, or 0 when it failed.
double load(const std::string& generator, int port) {
  FILE* out = nullptr;
  pid_t pid = spawn_reading({generator, std::to_string(port), "10000", "64"}, &out);
  if (pid < 0) return 0;
  char line[256] = {0};
  bool got = fgets(line, sizeof line, out) != nullptr;
  fclose(out);
  int w = 0;
  waitpid(pid, &w, 0);
  const char* r = strstr(line, "每秒请求 ");
  return got && w == 0 && r ? atof(r + strlen("每秒请求 ")) : 0;
}

void AsyncHttpServer(benchmark::State& st) {
  fs::path b = build_dir();
  // The preview server serves the poll server's body as the index of a site of its own.
  char dir[] = "/tmp/zk-async-bench-XXXXXX";
  if (!mkdtemp(dir)) {
    st.SkipWithError("no temporary directory");
    return;
  }
  fs::path site(dir);
  FILE* index = fopen((site / "index.html").c_str(), "w");
  if (index) {
    fputs("你好，异步世界！\n", index);
    fclose(index);
  }
  Server zk({(b / "服务器").string(), "0", site.string()}), c({(b / "bench/zk_poll_server").string()});
  struct Remove {
    fs::path p;
    ~Remove() { fs::remove_all(p); }
  } remove{site};
  if (zk.port < 0 || c.port < 0) {
    st.SkipWithError("a server did not start");
    return;
  }
  std::string gen = (b / "bench/zk_http_load").string();
  double zk_sum = 0, c_sum = 0;
  for (auto _ : st) {
    double z = load(gen, zk.port), k = load(gen, c.port);
    if (z == 0 || k == 0) {
      st.SkipWithError("the load generator failed");
      return;
    }
    zk_sum += z;
    c_sum += k;
  }
  double n = double(st.iterations());
  st.counters["zk_requests_per_s"] = zk_sum / n;
  st.counters["c_requests_per_s"] = c_sum / n;
  st.counters["ratio"] = zk_sum / c_sum;
}
BENCHMARK(AsyncHttpServer)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
