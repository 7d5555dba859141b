/*
 * Lets other modules link to the raising and catching values.
 */
#pragma once
#include "runtime/kit.hpp"

namespace 异常 {
extern Value 抛出异常, 内建尝试运行, 发生事故, 尝试运行;
}
