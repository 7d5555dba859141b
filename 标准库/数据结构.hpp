#pragma once
#include "runtime/kit.hpp"

namespace 数据结构 {
// The pair and triple operations, re-exported under the aggregate's own cells.
extern Value 二对子取零, 二对子取一, 解构二对子, 二对子操作, 二对子操作零, 二对子操作一, 二对子相等, 二对子表示, 三对子取零,
    三对子取一, 三对子取二;
}
