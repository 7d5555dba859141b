/*
 * Lets other modules capture an escape continuation through one linkable value.
 */
#pragma once
#include "runtime/kit.hpp"

namespace 续延 {
extern Value 以当前续延调用;
}
