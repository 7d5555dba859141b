// The aggregate of the number modules: their names only.
#include "runtime/kit.hpp"

namespace 数学运算 {

ZK_MODULE(数学运算, "标准库/数学运算", ZK_DEF_NULL("转换"), ZK_DEF_NULL("具体列"), ZK_DEF_NULL("随机"),
          ZK_DEF_NULL("大小"), ZK_DEF_NULL("数组转换"));

}  // namespace 数学运算
