/*
 * Declares the integer operations as runtime values; 整数相等 and 等于 alias 等, and 整数表示 aliases 表示.
 */
#pragma once
#include "runtime/kit.hpp"

namespace 整数操作 {
extern Value 等, 整数相等, 等于, 大于, 不等于, 小于, 加, 乘, 除以, 表示, 整数表示, 减, 等零, 理解整数, 整数最大值;
}
