/*
 * Declares the reference and array values for use by other modules.
 */
#pragma once
#include "runtime/kit.hpp"

namespace 引用 {
extern Value 引用类, 数组引用类, 新引用, 读引用, 写引用, 新数组引用, 新数组引用不初始化, 读数组引用, 写数组引用,
    混合数组引用类, 新混合数组引用, 读混合数组引用, 写混合数组引用;
}
