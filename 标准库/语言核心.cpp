// The language core as one module: the names of its six modules.
#include "runtime/kit.hpp"

namespace 语言核心 {

ZK_MODULE(语言核心, "标准库/语言核心",
          ZK_DEF_NULL("内建类型"),
          ZK_DEF_NULL("续延"),
          ZK_DEF_NULL("动态分类"),
          ZK_DEF_NULL("异常"),
          ZK_DEF_NULL("引用"),
          ZK_DEF_NULL("不安全"));

}  // namespace 语言核心
