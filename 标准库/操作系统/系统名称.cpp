// Which operating system the program runs on.
#include "标准库/操作系统/系统名称.hpp"

#include "runtime/osenv.hpp"

namespace 系统名称 {

ZK_MODULE("标准库/操作系统/系统名称");

ZK_WRAP(当前系统是微软Windows, Zelk_运行于Windows);
ZK_WRAP(当前系统是苹果MacOS, Zelk_运行于MacOS);
ZK_WRAP(当前系统是Linux, Zelk_运行于Linux);

}  // namespace 系统名称
