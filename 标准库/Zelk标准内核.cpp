// The standard kernel: the type names, the common data types declared again, and the everyday
// operations of references, exceptions, lists, strings, booleans, integers, optional values,
// dictionaries and the console, re-exported, so that a program imports one module for them all.
#include "标准库/Zelk标准内核.hpp"

namespace Zelk标准内核 {

ZK_标准内核类型体

ZK_MODULE(Zelk标准内核, "标准库/Zelk标准内核",
          ZK_标准内核定义(ZK_内核类型名_, ZK_内核再声明_, ZK_内核常量_, ZK_内核再出_));

}  // namespace Zelk标准内核
