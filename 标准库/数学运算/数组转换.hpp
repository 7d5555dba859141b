/*
 * Exposes conversions in which a list's array travels as an (elements, length) tuple.
 */
#pragma once
#include "runtime/kit.hpp"

namespace 数组转换 {
extern Value 多态列转数组, 数组转多态列, 对子转数组, 数组转对子;
}
