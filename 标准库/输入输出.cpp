// The console as one module: the name of its one module.
#include "runtime/kit.hpp"

namespace 输入输出 {

ZK_MODULE(输入输出, "标准库/输入输出", ZK_DEF_NULL("笔"));

}  // namespace 输入输出
