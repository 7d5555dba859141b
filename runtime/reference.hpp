// References (1-tuples) and arrays (n-tuples) written in place.
#pragma once
#include "value.hpp"

extern "C" {
Value Zelk_新建引用(Value v);
Value Zelk_读取引用(Value r);
Value Zelk_写入引用(Value v, Value r);
Value Zelk_新建引用数组(Value v, Value n);
Value Zelk_新建未初始化引用数组(Value n);
Value Zelk_读取引用数组(Value a, Value i);
Value Zelk_写入引用数组(Value v, Value i, Value a);
Value Zelk_不安全转换(Value v);
}
