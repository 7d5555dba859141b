// References and arrays over the runtime's in-place tuple primitives.
#include "标准库/语言核心/引用.hpp"

#include "runtime/reference.hpp"

namespace 引用 {

ZK_MODULE("标准库/语言核心/引用");

ZK_CONSTRUCTOR(引用类, 1, 1);

ZK_CONSTRUCTOR(数组引用类, 1, 1);

ZK_WRAP(新引用, Zelk_新建引用);
ZK_WRAP(读引用, Zelk_读取引用);
// The primitive takes the arguments in reverse: ARG(1) first, then ARG(0).
ZK_FN_RETURN(写引用, 2, Zelk_写入引用(ARG(1), ARG(0)));
ZK_WRAP(新数组引用, Zelk_新建引用数组);
ZK_WRAP(新数组引用不初始化, Zelk_新建未初始化引用数组);
ZK_WRAP(读数组引用, Zelk_读取引用数组);
ZK_FN_RETURN(写数组引用, 3, Zelk_写入引用数组(ARG(2), ARG(1), ARG(0)));
ZK_CONST(混合数组引用类, zk::ctor_const(1));

// Mixed arrays share the plain arrays' primitives for reading and writing, and creation uses the
// one behind 新数组引用不初始化.
ZK_WRAP(新混合数组引用, Zelk_新建未初始化引用数组);
ZK_WRAP(读混合数组引用, Zelk_读取引用数组);
ZK_FN_RETURN(写混合数组引用, 3, Zelk_写入引用数组(ARG(2), ARG(1), ARG(0)));

}  // namespace 引用
