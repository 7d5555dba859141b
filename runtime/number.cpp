// Integers, floats and their text, with the platform differences in one layer at the top.
#include "number.hpp"

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#if defined(__APPLE__)
#include <xlocale.h>
#endif

#include "heap.hpp"
#include "primitive.hpp"

static_assert(RAND_MAX == 2147483647, "random numbers are drawn from 0 to 2147483647");

// ---- Platform layer ----
//
// The numeric behaviour is that of the 64-bit Arm processor and its system library, whatever the
// processor: float-to-integer saturates (an x86 conversion yields the smallest integer for every
// out-of-range value and for NaN), an invalid operation yields the positive default NaN (x86 gives
// a negative one) and every NaN is written "nan" (some C libraries write "-nan").

namespace zk {

int64_t float_to_int(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775808.0) return INT64_MAX;
  if (d <= -9223372036854775808.0) return INT64_MIN;
  return int64_t(d);
}

}  // namespace zk

// A NaN operand gives its own NaN, quieted, the first operand's when both are: x86 hands back the
// first source register's, but the compiler may swap the operands of a commutative operation, so
// the rule is applied here rather than left to the instruction.
static Value float_result(double r, double a, double b) {
  if (__builtin_expect(!std::isnan(r), 1)) return zk::real(r);
  constexpr uint64_t quiet = 0x0008000000000000ull;
  if (std::isnan(a)) return Value{std::bit_cast<uint64_t>(a) | quiet, 3};
  if (std::isnan(b)) return Value{std::bit_cast<uint64_t>(b) | quiet, 3};
  return Value{0x7FF8000000000000ull, 3};
}

// Number text and parsing always use the "C" conventions, whatever locale the process is in.
namespace {
locale_t c_locale_handle() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return c;
}
struct InCLocale {
  locale_t saved = locale_t(0);
  InCLocale() {
    if (locale_t c = c_locale_handle()) saved = uselocale(c);
  }
  ~InCLocale() {
    if (saved) uselocale(saved);
  }
};
}  // namespace

// Formats one number with the system library into a scratch buffer, then copies it to the heap.
template <class T>
static Value format_number(const char* format, T x) {
  InCLocale in_c;
  int n = std::snprintf(nullptr, 0, format, x);
  if (n < 0) 报错并中止("复制 C 字符串时长度必须包含结尾零字节");
  if (uint64_t(n) > 2147483646ull) 报错并中止("字节串长度超过运行时上限");
  char* buf = static_cast<char*>(std::malloc(size_t(n) + 1));
  if (!buf) 报错并中止("数字转字符串时无法分配内存");
  if (std::snprintf(buf, size_t(n) + 1, format, x) != n) {
    std::free(buf);
    报错并中止("复制 C 字符串时长度必须包含结尾零字节");
  }
  Value s = Zelk_创建堆字节串(buf, uint64_t(n));
  std::free(buf);
  return s;
}

static const char* string_arg(Value s) {
  if (!zk::is_string(s)) Zelk_运行时报错并中止(ZK_S("数字解析的值不是字符串"), s);
  return zk::str_bytes(s);
}

extern "C" {

Value Zelk_整数加(Value a, Value b) { return zk::prim_integer(zk::wrap_add(zk::as_int(a), zk::as_int(b))); }
Value Zelk_整数乘(Value a, Value b) { return zk::prim_integer(zk::wrap_mul(zk::as_int(a), zk::as_int(b))); }
Value Zelk_整数除(Value a, Value b) { return zk::prim_integer(zk::safe_div(zk::as_int(a), zk::as_int(b))); }

Value Zelk_整数转字符串(Value n) { return format_number("%lld", (long long)zk::as_int(n)); }

Value Zelk_小数加(Value a, Value b) {
  double x = zk::as_double(a), y = zk::as_double(b);
  return float_result(x + y, x, y);
}
Value Zelk_小数减(Value a, Value b) {
  double x = zk::as_double(a), y = zk::as_double(b);
  return float_result(x - y, x, y);
}
Value Zelk_小数乘(Value a, Value b) {
  double x = zk::as_double(a), y = zk::as_double(b);
  return float_result(x * y, x, y);
}
Value Zelk_小数除(Value a, Value b) {
  double x = zk::as_double(a), y = zk::as_double(b);
  return float_result(x / y, x, y);
}

Value Zelk_小数转字符串(Value x) {
  double d = zk::as_double(x);
  if (std::isnan(d)) return Zelk_创建堆字节串("nan", 3);
  return format_number("%lf", d);
}

Value Zelk_小数转整数(Value x) { return zk::prim_integer(zk::float_to_int(zk::as_double(x))); }
Value Zelk_整数转小数(Value n) { return zk::real(double(zk::as_int(n))); }

// The string's bytes end with a NUL, so the system parsers read them in place.
Value Zelk_字符串转整数(Value s) {
  static_assert(sizeof(long) == 8, "strtol reads the whole 64-bit range");
  const char* p = string_arg(s);
  InCLocale in_c;
  return zk::prim_integer(int64_t(std::strtol(p, nullptr, 10)));
}

Value Zelk_字符串转小数(Value s) {
  const char* p = string_arg(s);
  InCLocale in_c;
  return zk::real(std::strtod(p, nullptr));
}

Value Zelk_获取随机整数(Value bound) {
  uint64_t r = uint64_t(std::rand());
  uint64_t n = bound.payload;
  return zk::prim_integer(int64_t(n == 0 ? r : r % n));
}

Value Zelk_获取随机小数() { return zk::real(double(std::rand()) / 2147483647.0); }

}  // extern "C"

ZK_PRIMITIVE(Zelk_整数加);
ZK_PRIMITIVE(Zelk_整数乘);
ZK_PRIMITIVE(Zelk_整数除);
ZK_PRIMITIVE(Zelk_整数转字符串);
ZK_PRIMITIVE(Zelk_小数加);
ZK_PRIMITIVE(Zelk_小数减);
ZK_PRIMITIVE(Zelk_小数乘);
ZK_PRIMITIVE(Zelk_小数除);
ZK_PRIMITIVE(Zelk_小数转字符串);
ZK_PRIMITIVE(Zelk_小数转整数);
ZK_PRIMITIVE(Zelk_整数转小数);
ZK_PRIMITIVE(Zelk_字符串转整数);
ZK_PRIMITIVE(Zelk_字符串转小数);
ZK_PRIMITIVE(Zelk_获取随机整数);
ZK_PRIMITIVE(Zelk_获取随机小数);
