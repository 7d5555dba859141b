/*
 * Declares awaitable TCP operations and connect states as runtime values.
 */
#pragma once
#include "runtime/kit.hpp"

namespace 异步传输控制协议 {
// 异步写入 and 异步写入字节串 start at byte 0.
extern Value 操作结果转异步步骤, 异步连接状态, 尚未开始连接, 正在建立连接, 异步开始连接, 异步接受, 异步读取, 异步读取字节串,
    异步从字节序数写入, 异步写入, 异步从字节序数写入字节串, 异步写入字节串;
}
