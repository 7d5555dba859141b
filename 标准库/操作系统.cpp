// The operating-system modules as one module: the names of its eight modules.
#include "runtime/kit.hpp"

namespace 操作系统 {

ZK_MODULE(操作系统, "标准库/操作系统", ZK_DEF_NULL("子进程"), ZK_DEF_NULL("命令行参数"), ZK_DEF_NULL("文件系统"),
          ZK_DEF_NULL("进程"), ZK_DEF_NULL("时间"), ZK_DEF_NULL("路径"), ZK_DEF_NULL("系统名称"),
          ZK_DEF_NULL("环境变量"));

}  // namespace 操作系统
