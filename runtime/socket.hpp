// Non-blocking TCP sockets and the readiness wait.
//
// Every primitive except 错误消息 returns the 2-tuple (status, value). The status:
//    0            success
//    1            would block, or a connect in progress
//    2            the peer closed the connection (a read got 0 bytes)
//   -e            the system call failed with errno e
//    g - 20000    name resolution failed with getaddrinfo code g (-20100 ... -19900)
// A connection is the integer descriptor of its socket. Every socket made or accepted here is
// non-blocking and close-on-exec, and no send ever raises SIGPIPE. A descriptor that cannot be
// one (negative, or past the range of int) is answered with -EBADF without touching anything, so
// that no value, however wrong, reaches another descriptor by truncation.
#pragma once
#include <cstdint>

#include "string.hpp"
#include "value.hpp"

extern "C" {
// (host, port, backlog): a listening socket; host "" is the wildcard address.
Value Zelk_传输控制协议_监听(Value host, Value port, Value backlog);
// (host, port): status 0 when connected at once, 1 while the connect is under way.
Value Zelk_传输控制协议_开始连接(Value host, Value port);
// The pending connect's outcome: 0 connected, 1 still under way, -e refused and so on.
Value Zelk_传输控制协议_完成连接(Value c);
Value Zelk_传输控制协议_接受(Value l);
// (c, maximum): at most that many bytes, and possibly fewer (see zk::socket::read_limit).
Value Zelk_传输控制协议_读取(Value c, Value n);
Value Zelk_传输控制协议_读取字节串(Value c, Value n);
// (c, s, offset): sends bytes offset ... end of s; the value is the number of bytes sent.
Value Zelk_传输控制协议_从字节序数写入(Value c, Value s, Value i);
Value Zelk_传输控制协议_从字节序数写入字节串(Value c, Value s, Value i);
// (c, interest 1-3, timeout ms or -1): the event bits (1 read, 2 write, 4 error, 8 hang-up),
// 0 when the time ran out.
Value Zelk_传输控制协议_等待(Value c, Value interest, Value timeout);
Value Zelk_传输控制协议_获取本地端口(Value c);
Value Zelk_传输控制协议_设置无延迟(Value c, Value on);
Value Zelk_传输控制协议_关闭写入(Value c);
Value Zelk_传输控制协议_关闭(Value c);
// The text of a status: the resolver's for -20100 ... -19900, strerror's otherwise.
Value Zelk_传输控制协议_错误消息(Value status);

// Makes fd non-blocking and close-on-exec and keeps writes from raising SIGPIPE. 0, or -1 with
// errno set as soon as one step fails.
int 设置套接字非阻塞且执行时关闭(int fd);
}

namespace zk::socket {

// A single read takes at most this many bytes, whatever maximum it is given: a read may return
// fewer bytes than asked in any case, and a large maximum must not cost its size in memory.
inline constexpr uint64_t kMaxRead = 1u << 20;

// The most bytes the read primitives take for the maximum n (any n the primitive accepts).
constexpr uint64_t read_limit(uint64_t n) { return n < kMaxRead ? n : kMaxRead; }

// Heap slots that a read primitive's result may take for the maximum n: the pair, and the string.
constexpr uint64_t read_slots(uint64_t n) { return 2 + string_slots(read_limit(n)); }

// The read of 读取 c n into the caller's buffer of at least read_limit(n) bytes, for 0 < n <
// 4294967295: the same system calls and statuses as the primitive, without the heap string.
// Returns the status; on 0, *got is the number of bytes read.
int64_t read_some(Value c, uint64_t n, char* buf, uint64_t* got);

// The primitives of the same names without their heap pair, for native code that loops over them
// and must not allocate between its collection points: each returns the status, and its value
// where it has one (connect: the descriptor, -1 on failure; write: the bytes sent; wait: the
// event bits).
int64_t start_connect(Value host, Value port, int64_t* fd);
int64_t finish_connect(Value c);
int64_t write_from(Value c, Value s, int64_t at, uint64_t* sent);
int64_t wait(Value c, int64_t interest, int64_t timeout, int64_t* bits);

// The text of a status as 错误消息 gives it, before it is copied into the heap.
const char* status_text(int64_t status);

// Heap slots that 错误消息 may take.
inline constexpr uint64_t kMessageSlots = string_slots(1024);

}  // namespace zk::socket
