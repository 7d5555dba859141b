// Integer and float arithmetic, number text, parsing and random numbers.
#pragma once
#include "value.hpp"

extern "C" {
Value Zelk_整数加(Value a, Value b);
Value Zelk_整数乘(Value a, Value b);
Value Zelk_整数除(Value a, Value b);
Value Zelk_整数转字符串(Value n);
Value Zelk_小数加(Value a, Value b);
Value Zelk_小数减(Value a, Value b);
Value Zelk_小数乘(Value a, Value b);
Value Zelk_小数除(Value a, Value b);
Value Zelk_小数转字符串(Value x);
Value Zelk_小数转整数(Value x);
Value Zelk_整数转小数(Value n);
Value Zelk_字符串转整数(Value s);
Value Zelk_字符串转小数(Value s);
Value Zelk_获取随机整数(Value bound);
Value Zelk_获取随机小数();
}

namespace zk {

// Wrapping 64-bit arithmetic and division that never faults (x / 0 = 0, MIN / -1 = MIN).
constexpr int64_t wrap_add(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
constexpr int64_t wrap_sub(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }
constexpr int64_t wrap_mul(int64_t a, int64_t b) { return int64_t(uint64_t(a) * uint64_t(b)); }
constexpr int64_t safe_div(int64_t a, int64_t b) {
  if (b == 0) return 0;
  if (b == -1) return int64_t(0 - uint64_t(a));
  return a / b;
}

// Float to integer with the conversion of the 64-bit Arm processor on every processor: truncation
// toward zero, saturation at the ends of the 64-bit range, NaN as 0.
int64_t float_to_int(double d);

}  // namespace zk
