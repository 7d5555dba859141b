// The network modules as one module: the names of its three modules.
#include "runtime/kit.hpp"

namespace 网络 {

ZK_MODULE("标准库/网络");

ZK_NAMES("传输控制协议", "异步传输控制协议", "超文本传输协议");

}  // namespace 网络
