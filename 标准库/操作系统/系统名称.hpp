/*
 * Exposes three platform tests, each backed by its own runtime primitive.
 */
#pragma once
#include "runtime/kit.hpp"

namespace 系统名称 {
extern Value 当前系统是微软Windows, 当前系统是苹果MacOS, 当前系统是Linux;
}
