// The 16-byte value, its kinds and the fatal-error routines.
//
// Every value is two words: a payload and a tag. The tag's low four bits give the kind:
//   0 null            payload 0 (a tag-0 value with payload 1 is the constant 阳)
//   1 tuple           payload: address of count slots; tag = count × 65536 + 1 (a closure is a
//                     tuple whose element 0 is code)
//   2 integer         payload: the 64-bit integer (primitives carry its sign in bits 8-63)
//   3 float           payload: the double's bits
//   4 static string   payload: address of the bytes in read-only data; tag = (length + 1) × 65536 + 4
//   5 boolean         truth is bit 0 of the payload (comparisons make kind 5; constants are tag 0)
//   6 code            payload: a code entry; only element 0 of a closure holds one
//   7 static object   payload: address of something the collector leaves alone (a definition cell)
//   8 frame           payload: address of a frame on the frame stack
//   9 forwarding      left by the collector in an object's first slot while it copies
//  10 heap string     payload: address of its header slot; tag as for a static string
//  11 string header   the first slot of a heap string, with the same count; its bytes follow
//  13 constructor     payload: address of its fields; tag = index × 65536 + fields × 256 + 13;
//                     a constructor without fields has payload 0
// The collector follows kinds 1, 10 and 13 (0x2402 as a bit set over the kinds).
//
// Two routines end the process on a broken invariant: 报错并中止 writes one line on standard error
// and exits with status 1 (resource exhaustion, failed system calls, the checks the runtime adds);
// Zelk_运行时报错并中止 writes a message and a value's dump and aborts (a violation of the execution
// model, such as an unknown resume ordinal or applying something that is not a closure).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// The members start at zero (null), so a C++ local of this type is never indeterminate and a
// resume label may not jump over its declaration: a local cannot be carried across a call.
struct Value {
  uint64_t payload = 0;
  uint64_t tag = 0;
};
static_assert(sizeof(Value) == 16, "a value is two words");

namespace zk {

enum Kind : unsigned {
  K空值 = 0,
  K元组 = 1,
  K整数 = 2,
  K小数 = 3,
  K静态串 = 4,
  K爻 = 5,
  K函数 = 6,
  K静态对象 = 7,
  K栈 = 8,
  K转移 = 9,
  K堆串 = 10,
  K串头 = 11,
  K构造器 = 13,
};

constexpr unsigned kind(Value v) { return unsigned(v.tag & 0xF); }
constexpr uint32_t count(Value v) { return uint32_t(v.tag >> 16); }
constexpr unsigned fields(Value v) { return unsigned((v.tag >> 8) & 0xF); }

constexpr Value null() { return Value{0, 0}; }
constexpr Value integer(int64_t n) { return Value{uint64_t(n), 2}; }
// Integers made by primitives carry the payload's sign in bits 8-63 of the tag.
constexpr Value prim_integer(int64_t n) {
  return Value{uint64_t(n), n < 0 ? 0xFFFFFFFFFFFFFF02ull : 2ull};
}
inline Value real(double d) {
  Value v{0, 3};
  std::memcpy(&v.payload, &d, 8);
  return v;
}
inline double as_double(Value v) {
  double d;
  std::memcpy(&d, &v.payload, 8);
  return d;
}
constexpr int64_t as_int(Value v) { return int64_t(v.payload); }
// Booleans produced by comparisons are kind 5; constants written by library code are tag 0.
constexpr Value boolean(bool b) { return Value{b ? 1u : 0u, 5}; }
constexpr Value 阳 = {1, 0};
constexpr Value 阴 = {0, 0};
constexpr bool truthy(Value v) { return (v.payload & 1) != 0; }

constexpr Value ctor_const(unsigned index) { return Value{0, uint64_t(index) * 65536 + 13}; }
constexpr uint64_t ctor_tag(unsigned index, unsigned nfields) {
  return uint64_t(index) * 65536 + uint64_t(nfields) * 256 + 13;
}
constexpr unsigned ctor_index(Value v) { return count(v); }
inline bool is_ctor(Value v, unsigned index) { return kind(v) == K构造器 && count(v) == index; }

inline Value* ptr(Value v) { return reinterpret_cast<Value*>(v.payload); }
inline Value tuple_of(Value* p, uint32_t n) { return Value{uint64_t(p), uint64_t(n) * 65536 + 1}; }
inline Value frame_value(Value* f) { return Value{uint64_t(f), 8}; }
inline Value static_object(Value* cell) { return Value{uint64_t(cell), 7}; }

// A tuple of at least n elements: what every read of element n - 1 checks first.
inline bool has_elements(Value v, uint32_t n) { return kind(v) == K元组 && count(v) >= n; }

inline bool is_string(Value v) { return kind(v) == K静态串 || kind(v) == K堆串; }
inline const char* str_bytes(Value v) {
  return kind(v) == K堆串 ? reinterpret_cast<const char*>(v.payload + 16)
                          : reinterpret_cast<const char*>(v.payload);
}
inline size_t str_len(Value v) { return count(v) ? count(v) - 1 : 0; }

// A check the runtime adds on top of the model: the message and the value's dump on standard
// error, exit status 1 (a plain fatal error, not the abort of a model violation).
[[noreturn]] void fatal_with_value(const char* message, Value v);

// Only element 0 of a closure holds code. An element handed to the program from a tuple of
// unknown origin goes through this, so code cannot be taken out of a closure and put into a new,
// smaller one whose body would read past it.
inline Value readable(Value v) {
  if (__builtin_expect(kind(v) == K函数, 0)) fatal_with_value("代码值不能作为普通值读出", v);
  return v;
}

// A static string from a literal: its bytes live in read-only data.
inline Value static_string(const char* s, size_t len) {
  return Value{uint64_t(s), uint64_t(len + 1) * 65536 + 4};
}

}  // namespace zk

// A string literal as a static string value.
// Only a literal is accepted: the empty literal before it does not concatenate with anything else.
#define ZK_S(lit) (::zk::static_string("" lit, sizeof(lit) - 1))

extern "C" {
void 打印Zelk值(Value v, uint64_t depth);
Value Zelk_打印通用值(Value label, Value v);
[[noreturn]] void 报错并中止(const char* message);
[[noreturn]] void Zelk_运行时报错并中止(Value message, Value v);
// The one routine that makes a heap string from bytes.
Value Zelk_创建堆字节串(const char* p, uint64_t len);
}
