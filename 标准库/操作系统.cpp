// The operating-system modules as one module: the names of its eight modules.
#include "runtime/kit.hpp"

namespace 操作系统 {

ZK_MODULE("标准库/操作系统");

ZK_NAMES("子进程", "命令行参数", "文件系统", "进程", "时间", "路径", "系统名称", "环境变量");

}  // namespace 操作系统
