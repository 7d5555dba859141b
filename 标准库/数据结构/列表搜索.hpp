#pragma once
#include "runtime/kit.hpp"

namespace 列表搜索 {
// On a missing key the 查找 functions return 可无, while 列表读取, 列表读取二 and 列表删除 raise an accident.
extern Value 通用列表查找, 列表查找, 列表读取, 列表删除, 列表查找二, 列表读取二;
}
