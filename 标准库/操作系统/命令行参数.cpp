// The program name and the arguments after it.
#include "标准库/操作系统/命令行参数.hpp"

#include "runtime/osenv.hpp"
#include "标准库/数据结构/多态列.hpp"

namespace 命令行参数 {

ZK_MODULE("标准库/操作系统/命令行参数");

ZK_WRAP(获取程序名, Zelk_获取命令行程序名);

// The counted array of the arguments, as a list: built here from the last element backwards,
// exactly the list that converting the array would give.
ZK_FN(获取参数, 1, 0) {
  ZK_BEGIN
  // The counted array, and a list cell for each argument.
  ZK_GC_ROOM(zk::room<&Zelk_获取命令行参数>() + 2 * (全局参数数量 > 1 ? uint64_t(全局参数数量 - 1) : 0));
  {
    Value counted = Zelk_获取命令行参数();
    Value* c = zk::ptr(counted);
    ZK_RETURN(多态列::from_array(zk::ptr(c[0]), uint64_t(c[1].payload)));
  }
  ZK_END
}

}  // namespace 命令行参数
