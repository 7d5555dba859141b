/*
 * Exposes integer and float list sums; a malformed tail is a failed match.
 */
#pragma once
#include "runtime/kit.hpp"

namespace 具体列 {
extern Value 求和, 小数列求和;
}
