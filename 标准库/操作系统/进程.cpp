// Ending the process.
#include "标准库/操作系统/进程.hpp"

#include "runtime/osenv.hpp"

namespace 进程 {

ZK_MODULE("标准库/操作系统/进程");

// Ends the process at once: no handler and no library cleanup runs, only the exit hooks.
ZK_FN(退出, 1, 0) {
  ZK_BEGIN
  Zelk_退出进程(ARG(0));
  ZK_END
}

}  // namespace 进程
