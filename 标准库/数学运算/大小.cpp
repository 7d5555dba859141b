// The ordering type: a type name and three constant constructors.
#include "标准库/数学运算/大小.hpp"

namespace 大小 {

ZK_MODULE("标准库/数学运算/大小");

ZK_CONST(大小, zk::ctor_const(1));
ZK_CONST(大于关系, zk::ctor_const(1));
ZK_CONST(小于关系, zk::ctor_const(2));
ZK_CONST(等于关系, zk::ctor_const(3));

}  // namespace 大小
