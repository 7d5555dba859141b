/*
 * Forces a thunk by applying it to null; nothing is cached, so forcing twice runs it twice.
 */
#pragma once
#include "runtime/kit.hpp"

namespace 惰性求值 {
extern Value 行;
}
