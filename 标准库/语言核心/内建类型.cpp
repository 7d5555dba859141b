// Type names: null at run time.
#include "runtime/kit.hpp"

namespace 内建类型 {

ZK_MODULE("标准库/语言核心/内建类型");

ZK_NAMES("字符串", "整数", "小数", "动态分类值", "有", "爻", "元类型", "类型");

}  // namespace 内建类型
