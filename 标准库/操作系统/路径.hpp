/*
 * Exposes path-text operations as runtime values: one separator string and four functions.
 */
#pragma once
#include "runtime/kit.hpp"

namespace 路径 {
extern Value 路径分隔符, 获取文件夹名, 获取文件名, 路径合并, 路径名是绝对路径;
}
