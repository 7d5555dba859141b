/*
 * Lets other modules read the program name and, separately, a list of arguments that excludes it.
 */
#pragma once
#include "runtime/kit.hpp"

namespace 命令行参数 {
extern Value 获取程序名, 获取参数;
}
