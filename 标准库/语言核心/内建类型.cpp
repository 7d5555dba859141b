// Type names: null at run time.
#include "runtime/kit.hpp"

namespace 内建类型 {

ZK_MODULE(内建类型, "标准库/语言核心/内建类型",
          ZK_DEF_NULL("字符串"),
          ZK_DEF_NULL("整数"),
          ZK_DEF_NULL("小数"),
          ZK_DEF_NULL("动态分类值"),
          ZK_DEF_NULL("有"),
          ZK_DEF_NULL("爻"),
          ZK_DEF_NULL("元类型"),
          ZK_DEF_NULL("类型"));

}  // namespace 内建类型
