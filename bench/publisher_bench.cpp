// zidova 检查 on a complete site, against a minimal C program that spawns and waits for the same
// seven "test -s" commands (echoing each line as the publisher does), and the peak resident
// memory of zidova 检查.
//
//   make && build/bench/zk_bench --benchmark_filter=Publisher
//
// PublisherCheck runs both programs alternately in each iteration and reports their mean times
// and their ratio (target: ratio ≤ 1.2). PublisherPeakMemory reports the peak resident memory of
// zidova 检查 as a small C program measures it for its only child (target: ≤ 10 MB). The measuring
// process must be small: a child's peak includes the memory of the process it was spawned from.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const char* const kFiles[] = {"index.html", "教程/index.html", "文档/index.html", "源码/index.html",
                              "共用/界面.js", "_redirects",     "_headers"};

const char* const kSpawner = R"(#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
extern char** environ;
int main(void) {
  static const char* files[] = {"dist/网站/index.html", "dist/网站/教程/index.html", "dist/网站/文档/index.html",
                                "dist/网站/源码/index.html", "dist/网站/共用/界面.js", "dist/网站/_redirects",
                                "dist/网站/_headers"};
  for (int i = 0; i < 7; i++) {
    printf("test -s %s\n", files[i]);
    fflush(stdout);
    char* argv[] = {"test", "-s", (char*)files[i], 0};
    pid_t pid;
    int w;
    if (posix_spawnp(&pid, "test", 0, 0, argv, environ) != 0) return 1;
    if (waitpid(pid, &w, 0) < 0 || w != 0) return 1;
  }
  return 0;
}
)";

// peak OUT PROGRAM ARGS...: runs the program and writes its peak resident memory in KiB to OUT.
const char* const kPeak = R"(#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
extern char** environ;
int main(int argc, char** argv) {
  pid_t pid;
  int w;
  struct rusage ru;
  if (argc < 3 || posix_spawnp(&pid, argv[2], 0, 0, argv + 2, environ) != 0) return 1;
  if (wait4(pid, &w, 0, &ru) < 0 || w != 0) return 1;
  FILE* f = fopen(argv[1], "w");
  if (!f) return 1;
  fprintf(f, "%ld\n", ru.ru_maxrss);
  return fclose(f) != 0;
}
)";

// Starts argv in dir with its standard output on /dev/null; returns the wait status.
int run(const std::vector<std::string>& argv, const std::string& dir) {
  std::vector<char*> a;
  for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  pid_t pid;
  int e = posix_spawnp(&pid, a[0], &fa, nullptr, a.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (e) return -1;
  int w;
  while (waitpid(pid, &w, 0) < 0) {
  }
  return w;
}

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// A complete site in a temporary folder, the C program built beside it.
struct Setup {
  std::string dir, zidova, spawner, peak;
  bool ok = false;
  Setup() {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return;
    exe[n] = 0;
    zidova = (fs::path(exe).parent_path().parent_path() / "zidova").string();
    char tmpl[] = "/tmp/zidova-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir = tmpl;
    for (const char* f : kFiles) {
      fs::path p = fs::path(dir) / "dist/网站" / f;
      fs::create_directories(p.parent_path());
      std::ofstream(p) << "x\n";
    }
    std::ofstream(dir + "/spawn7.c") << kSpawner;
    std::ofstream(dir + "/peak.c") << kPeak;
    spawner = dir + "/spawn7";
    peak = dir + "/peak";
    ok = access(zidova.c_str(), X_OK) == 0 && run({"cc", "-O2", "-o", spawner, dir + "/spawn7.c"}, "") == 0 &&
         run({"cc", "-O2", "-o", peak, dir + "/peak.c"}, "") == 0 &&
         run({spawner}, dir) == 0 && run({zidova, "检查"}, dir) == 0;
  }
  ~Setup() {
    if (!dir.empty()) fs::remove_all(dir);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void PublisherCheck(benchmark::State& st) {
  Setup& s = setup();
  if (!s.ok) {
    st.SkipWithError("no build/zidova, or no C compiler for the reference program");
    return;
  }
  double tz = 0, tc = 0;
  for (auto _ : st) {
    double a = now();
    int wz = run({s.zidova, "检查"}, s.dir);
    double b = now();
    int wc = run({s.spawner}, s.dir);
    double c = now();
    if (wz != 0 || wc != 0) {
      st.SkipWithError("a check failed");
      return;
    }
    tz += b - a;
    tc += c - b;
  }
  double n = double(st.iterations());
  st.counters["zidova_ms"] = tz / n * 1e3;
  st.counters["c_ms"] = tc / n * 1e3;
  st.counters["ratio"] = tz / tc;
}
BENCHMARK(PublisherCheck)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void PublisherPeakMemory(benchmark::State& st) {
  Setup& s = setup();
  if (!s.ok) {
    st.SkipWithError("no build/zidova");
    return;
  }
  long peak_kb = 0;
  const std::string out = s.dir + "/peak.txt";
  for (auto _ : st) {
    long kb = -1;
    if (run({s.peak, out, s.zidova, "检查"}, s.dir) == 0) std::ifstream(out) >> kb;
    if (kb < 0) {
      st.SkipWithError("the check failed");
      return;
    }
    if (kb > peak_kb) peak_kb = kb;
  }
  st.counters["peak_rss_MB"] = peak_kb / 1024.0;
}
BENCHMARK(PublisherPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
