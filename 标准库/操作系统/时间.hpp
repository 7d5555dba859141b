/*
 * Clock readings and date texts; elapsed time takes the earlier reading first, so 0 and 1500000000
 * give 1.5 seconds.
 */
#pragma once
#include "runtime/kit.hpp"

namespace 时间 {
extern Value 获取当前纳秒时间, 用时秒数表示, 当前日期时间格式表示, 当前日期时间表示;
}
