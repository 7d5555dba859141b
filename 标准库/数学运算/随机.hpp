/*
 * Exposes integer and float random-number functions, both wrappers over runtime primitives.
 */
#pragma once
#include "runtime/kit.hpp"

namespace 随机 {
extern Value 获取随机整数, 获取随机小数;
}
