// Child processes: start a program with posix_spawnp, wait for it, decode its status.
#pragma once
#include <sys/types.h>

#include <cstdint>

#include "value.hpp"

extern "C" {
// Each takes the program (a string) and the counted array (array tuple, length) of its argument
// strings, and blocks until the child has ended.
//   同步运行子进程             all three streams on /dev/null; 阳 when the child exited with 0
//   同步运行子进程并获取输出   output and error captured: (success, output text, error text)
//   同步运行子进程并传递输出   input from /dev/null, output and error inherited: exit status
//   同步运行子进程并继承标准流 all three streams inherited: exit status
Value Zelk_同步运行子进程(Value program, Value args);
Value Zelk_同步运行子进程并获取输出(Value program, Value args);
Value Zelk_同步运行子进程并传递输出(Value program, Value args);
Value Zelk_同步运行子进程并继承标准流(Value program, Value args);

// Starts program with the argument vector argv. With capture the child's output and error go to
// two pipes whose read ends come back in *out and *err (-1 otherwise). Returns an error number.
int 派生进程(const char* program, char* const argv[], bool capture, pid_t* pid, int* out, int* err);
// A pipe whose ends are both close-on-exec and whose read end does not block. Returns an error
// number; on failure both descriptors are -1.
int 创建捕获管道(int fds[2]);
}

namespace zk::process {

// Decoding a wait status: the exit code; 128 + the signal when killed; 1 when stopped.
int64_t decode_status(int w);
// The child exited by itself with code 0.
bool succeeded(int w);

// A growing byte buffer from the system allocator, NUL-terminated.
struct Buffer {
  char* p = nullptr;
  uint64_t len = 0, cap = 0;
};

struct Captured {
  using zk_plain_data = void;  // owns its buffer, outside the heap: native state (ZK_NATIVE)
  bool success = false;
  Buffer out, err;
};

// The capture run in two halves, so that library code can make room in the heap for the texts
// once their sizes are known: capture runs the child and fills c (fatal errors as the capture
// primitive's); captured_value makes (success, output, error) in the heap and frees the buffers.
void capture(Value program, Value args, Captured& c);
uint64_t captured_slots(const Captured& c);
Value captured_value(Captured& c);
void release(Captured& c);

}  // namespace zk::process
