/*
 * Gives other native code the byte-string values to link against.
 */
#pragma once
#include "runtime/kit.hpp"

namespace 字节串 {
// 字节串 is a plain constant; the others wrap runtime primitives.
extern Value 字节串, 空字节串, 字节串长度, 字节串取字节, 字符串转字节串, 单字节串, 拼接字节串;
}
