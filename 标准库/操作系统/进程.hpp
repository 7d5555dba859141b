/*
 * Exposes the function that ends the process, handing its argument to the runtime.
 */
#pragma once
#include "runtime/kit.hpp"

namespace 进程 {
extern Value 退出;
}
