// The price of fresh memory on this machine, apart from any program: maps MiB mebibytes and writes
// one byte in every 4 KiB page of it, in a fresh process as each run of a work is. The ways:
//
//   faults     small pages, one fault per page as the writes reach it
//   populate   small pages made resident 8 MiB at a time with MADV_POPULATE_WRITE before the writes
//   huge       the region advised for huge pages, which the system may compact memory to give
//
//   zk_fresh_pages faults|populate|huge MiB     prints the bytes touched
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "zk_fresh_pages faults|populate|huge MiB\n");
    return 2;
  }
  const char* way = argv[1];
  size_t bytes = size_t(std::strtoull(argv[2], nullptr, 10)) << 20;
  char* p = static_cast<char*>(
      mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
  if (p == MAP_FAILED) return perror("mmap"), 1;
  bool populate = std::strcmp(way, "populate") == 0;
  if (std::strcmp(way, "huge") == 0) {
    if (madvise(p, bytes, MADV_HUGEPAGE)) return perror("madvise"), 1;
  } else if (!populate && std::strcmp(way, "faults") != 0) {
    std::fprintf(stderr, "unknown way: %s\n", way);
    return 2;
  }
  constexpr size_t kBatch = size_t(8) << 20;
  for (size_t at = 0; at < bytes; at += kBatch) {
    size_t n = bytes - at < kBatch ? bytes - at : kBatch;
    if (populate && madvise(p + at, n, MADV_POPULATE_WRITE)) return perror("MADV_POPULATE_WRITE"), 1;
    for (size_t i = 0; i < n; i += 4096) p[at + i] = 1;
  }
  std::printf("%zu\n", bytes);
  return 0;
}
