#pragma once
#include "runtime/kit.hpp"

namespace 笔 {
extern Value 打印, 打印行, 标准错误打印行, 尝试读取标准输入行, 标准输入是终端, 标准输出是终端, 进入终端原始输入模式,
    退出终端原始输入模式, 读取终端按键, 写, 调试打印;
}
