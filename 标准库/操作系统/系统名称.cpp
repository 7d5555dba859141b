// Which operating system the program runs on.
#include "标准库/操作系统/系统名称.hpp"

#include "runtime/osenv.hpp"

namespace 系统名称 {

ZK_MODULE("标准库/操作系统/系统名称");

ZK_FN(当前系统是微软Windows, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_运行于Windows());
  ZK_END
}

ZK_FN(当前系统是苹果MacOS, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_运行于MacOS());
  ZK_END
}

ZK_FN(当前系统是Linux, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_运行于Linux());
  ZK_END
}

}  // namespace 系统名称
