/*
 * Exposes the ordering constants; 大小 and 大于关系 hold the same value, ctor_const(1).
 */
#pragma once
#include "runtime/kit.hpp"

namespace 大小 {
extern Value 大小, 大于关系, 小于关系, 等于关系;
}
