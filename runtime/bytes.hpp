// Byte strings: the static and heap strings seen as raw bytes.
#pragma once
#include "string.hpp"
#include "value.hpp"

extern "C" {
Value Zelk_字节串_空();
Value Zelk_字节串_长度(Value s);
Value Zelk_字节串_取字节(Value s, Value i);
Value Zelk_字节串_从字符串(Value s);
Value Zelk_字节串_单字节(Value b);
Value Zelk_字节串_拼接(Value a, Value b);
}

ZK_ROOM(Zelk_字节串_拼接, (Value a, Value b), zk::new_string_slots(zk::text_len(a) + zk::text_len(b)));
