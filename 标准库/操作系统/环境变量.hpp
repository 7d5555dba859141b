/*
 * Exposes the runtime's environment lookup as a value other modules can call.
 */
#pragma once
#include "runtime/kit.hpp"

namespace 环境变量 {
extern Value 获取环境变量;
}
