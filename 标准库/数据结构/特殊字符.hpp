/*
 * Declares line-end and indentation strings; 回车换行 joins 回车 and 新行, so changing either changes it.
 */
#pragma once
#include "runtime/kit.hpp"

namespace 特殊字符 {
extern Value 新行, 制表, 回车, 回车换行;
}
