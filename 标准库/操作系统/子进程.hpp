/*
 * Runs external programs from a program and an argument list; the 成功 forms raise an error when the
 * captured success flag is false.
 */
#pragma once
#include "runtime/kit.hpp"

namespace 子进程 {
extern Value 获取输出, 运行, 运行并传递输出, 运行并继承标准流, 命令输出错误文字, 成功运行并打印结果, 成功运行;
}
