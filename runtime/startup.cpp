// Start-up: the profiling argument, the size variables, the heap, the global handler, the random
// seed, the frame stack and the root frame, in that order.
#include "startup.hpp"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "exception.hpp"
#include "module.hpp"

namespace {

constexpr const char kProfiling[] = "@Zelk:启用性能分析=1";

// A size variable must be a positive decimal number within limit; anything else stops before any
// memory is taken. An unset variable keeps the default.
bool read_size(const char* name, uint64_t limit, uint64_t* out) {
  const char* s = getenv(name);
  if (!s) return false;
  const char* p = s;
  while (isspace((unsigned char)*p)) p++;
  if (*p == '+') p++;
  uint64_t n = 0;
  const char* digits = p;
  while (*p >= '0' && *p <= '9') {
    n = n * 10 + uint64_t(*p - '0');
    if (n > limit) break;
    p++;
  }
  while (isspace((unsigned char)*p)) p++;
  if (p == digits || *p != 0 || n == 0 || n > limit) {
    fprintf(stderr, "环境变量 %s 的值“%s”无效：应为 1 至 %llu 之间的整数（MB）\n", name, s,
            (unsigned long long)limit);
    exit(1);
  }
  *out = n;
  return true;
}

constexpr uint64_t kMaxHeapMB = 1048576;  // 1 TiB: far beyond any machine, and no overflow below it
constexpr uint64_t kMaxStackMB = 2047;    // the stack size is computed in 32-bit arithmetic

}  // namespace

namespace {

// Output that could not be written is an error of the whole run, as for any careful command-line
// tool: at exit, a standard output that failed (now or at an earlier write) is reported on
// standard error and the status becomes 1.
void check_standard_output() {
  bool failed = ferror(stdout) != 0;
  errno = 0;
  if (fflush(stdout) != 0) failed = true;
  if (!failed) return;
  if (errno)
    fprintf(stderr, "无法写入标准输出：%s\n", strerror(errno));
  else
    fputs("无法写入标准输出\n", stderr);
  _exit(1);
}

}  // namespace

namespace zk {

void start(int argc, char** argv) {
  atexit(check_standard_output);

  // 1. The reserved profiling argument: count the matches, drop that many leading arguments.
  int k = 0;
  for (int i = 1; i < argc; i++)
    if (strncmp(argv[i], kProfiling, sizeof(kProfiling) - 1) == 0) k++;
  argv[k] = argv[0];
  全局参数值 = argv + k;
  全局参数数量 = argc - k;

  // 2. Heap sizes.
  uint64_t mb;
  if (read_size("ZK_GC_INITIAL_HEAP_SIZE_MB", kMaxHeapMB, &mb)) 初始堆大小值 = mb * 65536;
  if (read_size("ZK_GC_MAX_HEAP_SIZE_MB", kMaxHeapMB, &mb)) 最大堆大小 = mb * 65536;
  if (初始堆大小值 != kDefaultInitialHeap) fprintf(stderr, "Zelk初始堆已设为 %.2f MB\n", double(初始堆大小值) * 16 / 1048576);
  if (最大堆大小 != kDefaultMaxHeap) fprintf(stderr, "Zelk最大堆已设为 %.2f MB\n", double(最大堆大小) * 16 / 1048576);

  // 3. The heap.
  install_heap_checks();
  watch_running_bodies();
  uint64_t s = 初始堆大小值 < 最大堆大小 ? 初始堆大小值 : 最大堆大小;
  if (!创建主堆(s)) 报错并中止("无法初始化主堆");

  // 4. The collector report.
  const char* flag = getenv("ZK_GC_DEBUG_FLAG");
  垃圾回收调试标记 = flag && strcmp(flag, "1") == 0;

  // 5. The global exception handler, the first root.
  Value* h = alloc(1);
  h[0] = code_value(&全局异常处理器);
  当前异常处理器 = tuple_of(h, 1);
  Zelk_登记垃圾回收根(static_object(&当前异常处理器));

  // 6. The random seed.
  srand(unsigned(time(nullptr)));

  // 7. The frame stack size.
  if (read_size("ZK_GC_INITIAL_STACK_SIZE_MB", kMaxStackMB, &mb)) 栈大小 = uint64_t(int32_t(mb) * 1048576);
  if (栈大小 != kDefaultStack) fprintf(stderr, "Zelk初始栈已设为 %.0f MB\n", double(栈大小) * 16 / 1048576);

  // 8. The frame stack (not zero-filled).
  Value* st = map_frame_stack(栈大小);
  if (!st) 报错并中止("无法分配Zelk栈");
  Zelk栈开始 = st;
  Zelk栈结束 = st + 栈大小;
  Zelk栈垃圾回收阈值 = st + 栈大小 * 80 / 100;
  Zelk_栈指针 = st;
}

int main(int argc, char** argv) {
  start(argc, argv);
  // 9. The root frame is its own caller; its return code is the exit continuation.
  Value* R = Zelk栈开始;
  root_frame(R, &Zelk程序退出续延);
  run(Next{&Zelk_程序入口, R});
  // 10.
  return 0;
}

}  // namespace zk
