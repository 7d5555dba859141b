// String primitives: comparison, byte access, slicing, cutting characters and JSON literals,
// splitting and joining, concatenation and transliteration. Every one accepts static and heap
// strings and returns new text as heap strings.
#pragma once
#include "value.hpp"

extern "C" {
Value Zelk_字符串相等(Value a, Value b);
Value Zelk_是子字符串(Value needle, Value haystack);
Value Zelk_字符串字节长度(Value s);
Value Zelk_字符串字节数组长度(Value s);
Value Zelk_字符串获取字节数组(Value s);
Value Zelk_字符转整数(Value s, Value i);
Value Zelk_字节转字符串(Value n);
Value Zelk_子字符串从字节序数开始(Value s, Value i);
Value Zelk_字符串匹配(Value s, Value i, Value t);
Value Zelk_字符串获取字节序数当前字符(Value s, Value i);
Value Zelk_字符串获取JSON字符串(Value s, Value i);
Value Zelk_获取通字符(Value s);
Value Zelk_字符串拼接(Value a, Value b);
Value Zelk_通字符拼接(Value counted);
Value Zelk_字符串转无调拼音(Value s);
Value Zelk_字符串转拼音首字母(Value s);
}

namespace zk {
// Slots that Zelk_获取通字符 may take for a string of len bytes (array, pieces and pair), for
// callers that make room before calling it.
inline uint64_t split_slots(uint64_t len) { return 3 * len + 2; }
}  // namespace zk
