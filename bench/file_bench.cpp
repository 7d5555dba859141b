// 读文件 and 写文件 of a 64 MB file beside cat of the same file in the same run, each as MB/s
// (target: the library at least half as fast as cat), and 写文件 of 1000 files of 1 KB.
//
//   make && build/bench/zk_bench --benchmark_filter=File
//
// FileRead and FileReadBytes read the file into a heap string, collections included; FileReadCat runs
// "cat FILE > /dev/null". FileWrite and FileWriteBytes write the string over the copy written
// before, a replace, which syncs the data before it renames; FileWriteNew writes it to a file that
// is not there (removed before each run, untimed), which needs no sync; FileWriteCat runs
// "cat FILE > COPY", which reads the file as well. The file is in the system's cache. The library
// replaces a file whole (a temporary renamed over it); FileWriteInPlace and the InPlace small
// runs truncate and write each file in place instead, as the library did before, for the targets:
// FileWriteNew within 1.2 times FileWriteInPlace, FileWriteSmall and FileWriteBytesSmall (1000 new
// files) within 2 times FileWriteInPlaceSmall. The replaces are reported beside them:
// FileWrite against FileWriteInPlace, FileReplaceSmall (1000 files written over) against
// FileReplaceInPlaceSmall; their sync costs what the device takes to store the data.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "runtime/host.hpp"
#include "标准库/操作系统/文件系统.hpp"

extern char** environ;

namespace {

constexpr size_t kSize = size_t(64) << 20;

// A directory holding the 64 MB file, made once and removed at exit.
struct Fixture {
  std::string dir, file, copy;
  Fixture() {
    char tmpl[] = "/tmp/zk_file_bench.XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    dir = tmpl;
    file = dir + "/大文件";
    copy = dir + "/副本";
    std::string bytes(kSize, '\0');
    std::mt19937_64 g(1);
    for (size_t i = 0; i < kSize; i += 8) {
      uint64_t r = g();
      std::memcpy(&bytes[i], &r, 8);
    }
    std::ofstream(file, std::ios::binary) << bytes;
    // Synced, so that writing back its 64 MB does not slow whichever benchmark runs first.
    int fd = open(file.c_str(), O_RDONLY);
    if (fd < 0 || fsync(fd) != 0) std::abort();
    close(fd);
  }
  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const Fixture& fixture() {
  static Fixture f;
  return f;
}

// Writes back what the benchmarks before left dirty, so that no write benchmark waits for the
// writing back of another's data.
void settle() {
  int fd = open(fixture().dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0 || syncfs(fd) != 0) std::abort();
  close(fd);
}

void report(benchmark::State& st) {
  st.counters["MB_per_s"] = benchmark::Counter(double(kSize) * double(st.iterations()) / 1e6,
                                               benchmark::Counter::kIsRate);
}

// cat src with its standard output on out (opened for writing, created or truncated).
void cat(const std::string& src, const std::string& out) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  char* argv[] = {const_cast<char*>("cat"), const_cast<char*>(src.c_str()), nullptr};
  pid_t pid;
  int w = 0;
  if (posix_spawnp(&pid, "cat", &fa, nullptr, argv, environ) != 0 || waitpid(pid, &w, 0) < 0 || w != 0)
    std::abort();
  posix_spawn_file_actions_destroy(&fa);
}

// f is the definition cell, read at each call: a collection moves the closure it holds.
void read_with(benchmark::State& st, const Value* f) {
  const Fixture& fx = fixture();
  zk::host::Scope scope;
  Value* path = zk::host::handle(Zelk_创建堆字节串(fx.file.data(), fx.file.size()));
  for (auto _ : st) {
    zk::host::Scope inner;
    auto r = zk::host::call(*f, {*path});
    if (r.accident || zk::str_len(*r.value) != kSize) std::abort();
  }
  report(st);
}

void write_with(benchmark::State& st, const Value* f) {
  const Fixture& fx = fixture();
  zk::host::Scope scope;
  Value* path = zk::host::handle(Zelk_创建堆字节串(fx.copy.data(), fx.copy.size()));
  Value* text = zk::host::handle(*zk::host::call(文件系统::读文件字节串, {Zelk_创建堆字节串(fx.file.data(), fx.file.size())}).value);
  settle();
  for (auto _ : st) {
    zk::host::Scope inner;
    if (zk::host::call(*f, {*path, *text}).accident) std::abort();
  }
  report(st);
}

void FileRead(benchmark::State& st) { read_with(st, &文件系统::读文件); }
void FileReadBytes(benchmark::State& st) { read_with(st, &文件系统::读文件字节串); }

void FileReadCat(benchmark::State& st) {
  const Fixture& fx = fixture();
  for (auto _ : st) cat(fx.file, "/dev/null");
  report(st);
}

void FileWrite(benchmark::State& st) { write_with(st, &文件系统::写文件); }
void FileWriteBytes(benchmark::State& st) { write_with(st, &文件系统::写文件字节串); }

// To a file that is not there: the copy is removed before each run.
void FileWriteNew(benchmark::State& st) {
  const Fixture& fx = fixture();
  zk::host::Scope scope;
  Value* path = zk::host::handle(Zelk_创建堆字节串(fx.copy.data(), fx.copy.size()));
  Value* text = zk::host::handle(*zk::host::call(文件系统::读文件字节串, {Zelk_创建堆字节串(fx.file.data(), fx.file.size())}).value);
  for (auto _ : st) {
    st.PauseTiming();
    unlink(fx.copy.c_str());
    settle();
    st.ResumeTiming();
    zk::host::Scope inner;
    if (zk::host::call(文件系统::写文件字节串, {*path, *text}).accident) std::abort();
  }
  report(st);
}

void FileWriteCat(benchmark::State& st) {
  const Fixture& fx = fixture();
  settle();
  for (auto _ : st) cat(fx.file, fx.copy);
  report(st);
}

// The reference for the library's writes: the system calls it made before it replaced files
// whole. Each directory above the file made or found (a mkdir, then a stat when it exists), the
// file truncated and written in place.
void write_in_place(const std::string& path, const char* bytes, size_t n) {
  std::string dir = path.substr(0, path.rfind('/'));
  for (size_t i = 1; i <= dir.size(); i++) {
    if (i < dir.size() && dir[i] != '/') continue;
    std::string prefix = dir.substr(0, i);
    struct stat st;
    if (mkdir(prefix.c_str(), 0777) != 0 && (stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) std::abort();
  }
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) std::abort();
  for (size_t done = 0; done < n;) {
    ssize_t r = write(fd, bytes + done, n - done);
    if (r <= 0) std::abort();
    done += size_t(r);
  }
  if (close(fd) != 0) std::abort();
}

void FileWriteInPlace(benchmark::State& st) {
  const Fixture& fx = fixture();
  zk::host::Scope scope;
  Value* text = zk::host::handle(*zk::host::call(文件系统::读文件字节串, {Zelk_创建堆字节串(fx.file.data(), fx.file.size())}).value);
  settle();
  for (auto _ : st) write_in_place(fx.copy, reinterpret_cast<const char*>(zk::str_bytes(*text)), kSize);
  report(st);
}

// 1000 files of 1 KB; the time is for all of them. New ones (removed before each run, untimed),
// or written over those of the run before.
constexpr int kSmallFiles = 1000;
std::string small_path(int i) { return fixture().dir + "/小/" + std::to_string(i); }

void remove_small(benchmark::State& st, bool fresh) {
  if (!fresh) return;
  st.PauseTiming();
  for (int i = 0; i < kSmallFiles; i++) unlink(small_path(i).c_str());
  settle();
  st.ResumeTiming();
}

void small_with(benchmark::State& st, const Value* f, bool fresh) {
  zk::host::Scope scope;
  std::vector<Value*> paths;
  for (int i = 0; i < kSmallFiles; i++) {
    std::string p = small_path(i);
    paths.push_back(zk::host::handle(Zelk_创建堆字节串(p.data(), p.size())));
  }
  std::string kb(1024, 'x');
  Value* text = zk::host::handle(Zelk_创建堆字节串(kb.data(), kb.size()));
  settle();
  for (auto _ : st) {
    remove_small(st, fresh);
    for (int i = 0; i < kSmallFiles; i++) {
      zk::host::Scope inner;
      if (zk::host::call(*f, {*paths[i], *text}).accident) std::abort();
    }
  }
}

void in_place_small(benchmark::State& st, bool fresh) {
  std::vector<std::string> paths;
  for (int i = 0; i < kSmallFiles; i++) paths.push_back(small_path(i));
  std::filesystem::create_directories(fixture().dir + "/小");
  std::string kb(1024, 'x');
  settle();
  for (auto _ : st) {
    remove_small(st, fresh);
    for (const std::string& p : paths) write_in_place(p, kb.data(), kb.size());
  }
}

void FileWriteSmall(benchmark::State& st) { small_with(st, &文件系统::写文件, true); }
void FileWriteBytesSmall(benchmark::State& st) { small_with(st, &文件系统::写文件字节串, true); }
void FileWriteInPlaceSmall(benchmark::State& st) { in_place_small(st, true); }
void FileReplaceSmall(benchmark::State& st) { small_with(st, &文件系统::写文件, false); }
void FileReplaceInPlaceSmall(benchmark::State& st) { in_place_small(st, false); }

BENCHMARK(FileRead)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.5);
BENCHMARK(FileReadBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.5);
BENCHMARK(FileReadCat)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.5);
BENCHMARK(FileWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.5);
BENCHMARK(FileWriteBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.5);
BENCHMARK(FileWriteNew)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.5);
BENCHMARK(FileWriteInPlace)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.5);
BENCHMARK(FileWriteCat)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.5);
BENCHMARK(FileWriteSmall)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.5);
BENCHMARK(FileWriteBytesSmall)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.5);
BENCHMARK(FileWriteInPlaceSmall)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.5);
BENCHMARK(FileReplaceSmall)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.5);
BENCHMARK(FileReplaceInPlaceSmall)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(0.5);

}  // namespace
