/*
 * Exposes adapters between curried and pair-taking functions; 逆柯里化 accepts only a two-element
 * tuple.
 */
#pragma once
#include "runtime/kit.hpp"

namespace 函数操作 {
extern Value 柯里化, 逆柯里化;
}
