/*
 * Exposes integer-float conversions, each a direct wrapper over a runtime primitive.
 */
#pragma once
#include "runtime/kit.hpp"

namespace 转换 {
extern Value 整数转小数, 小数转整数;
}
