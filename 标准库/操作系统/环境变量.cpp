// Environment variables.
#include "标准库/操作系统/环境变量.hpp"

#include "runtime/osenv.hpp"

namespace 环境变量 {

ZK_MODULE("标准库/操作系统/环境变量");

// A value may be longer than the heap's free room: room is made for it before the lookup.
ZK_WRAP(获取环境变量, Zelk_获取环境变量);

}  // namespace 环境变量
