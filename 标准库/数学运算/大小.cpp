// The ordering type: a type name and three constant constructors.
#include "标准库/数学运算/大小.hpp"

namespace 大小 {

ZK_CELL(大小);
ZK_CELL(大于关系);
ZK_CELL(小于关系);
ZK_CELL(等于关系);

ZK_MODULE(大小, "标准库/数学运算/大小",
          ZK_DEF_CONST(大小, zk::ctor_const(1)),
          ZK_DEF_CONST(大于关系, zk::ctor_const(1)),
          ZK_DEF_CONST(小于关系, zk::ctor_const(2)),
          ZK_DEF_CONST(等于关系, zk::ctor_const(3)));

}  // namespace 大小
