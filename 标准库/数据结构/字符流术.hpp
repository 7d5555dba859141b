#pragma once
#include "runtime/kit.hpp"

namespace 字符流术 {
// 可索引字符串 and 字符流 are type names (null).
extern Value 可索引字符串, 字符流, 字节长度, 创建字符流, 字符流获取剩余字符串, 字符流匹配字符串,
    字符流前进字符串, 字符流位置相等, 字符流已经结束, 字符流获取下个字符, 字符流获取癸象字符串;
}
