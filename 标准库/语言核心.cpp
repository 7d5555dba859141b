// The language core as one module: the names of its six modules.
#include "runtime/kit.hpp"

namespace 语言核心 {

ZK_MODULE("标准库/语言核心");

ZK_NAMES("内建类型", "续延", "动态分类", "异常", "引用", "不安全");

}  // namespace 语言核心
