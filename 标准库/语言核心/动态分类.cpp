#include "runtime/kit.hpp"

namespace 动态分类 {

ZK_MODULE("标准库/语言核心/动态分类");

}  // namespace 动态分类
