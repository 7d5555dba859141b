/*
 * Declares the float operations as runtime values; 小数表示 and 表示 both wrap one primitive.
 */
#pragma once
#include "runtime/kit.hpp"

namespace 小数操作 {
extern Value 加, 乘, 除以, 减, 小数表示, 表示, 理解小数;
}
