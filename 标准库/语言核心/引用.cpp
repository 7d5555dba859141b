// References and arrays over the runtime's in-place tuple primitives.
#include "标准库/语言核心/引用.hpp"

#include "runtime/reference.hpp"

namespace 引用 {

ZK_MODULE("标准库/语言核心/引用");

ZK_CONSTRUCTOR(引用类, 1, 1);

ZK_CONSTRUCTOR(数组引用类, 1, 1);

ZK_FN(新引用, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_新建引用(ARG(0)));
  ZK_END
}

ZK_FN(读引用, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_读取引用(ARG(0)));
  ZK_END
}

ZK_FN(写引用, 2, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_写入引用(ARG(1), ARG(0)));
  ZK_END
}

ZK_FN(新数组引用, 2, 0) {
  ZK_BEGIN
  ZK_GC_ROOM(zk::room<&Zelk_新建引用数组>(ARG(0), ARG(1)));
  ZK_RETURN(Zelk_新建引用数组(ARG(0), ARG(1)));
  ZK_END
}

ZK_FN(新数组引用不初始化, 1, 0) {
  ZK_BEGIN
  ZK_GC_ROOM(zk::room<&Zelk_新建未初始化引用数组>(ARG(0)));
  ZK_RETURN(Zelk_新建未初始化引用数组(ARG(0)));
  ZK_END
}

ZK_FN(读数组引用, 2, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_读取引用数组(ARG(0), ARG(1)));
  ZK_END
}

ZK_FN(写数组引用, 3, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_写入引用数组(ARG(2), ARG(1), ARG(0)));
  ZK_END
}

ZK_CONST(混合数组引用类, zk::ctor_const(1));

ZK_FN(新混合数组引用, 1, 0) {
  ZK_BEGIN
  ZK_GC_ROOM(zk::room<&Zelk_新建未初始化引用数组>(ARG(0)));
  ZK_RETURN(Zelk_新建未初始化引用数组(ARG(0)));
  ZK_END
}

ZK_FN(读混合数组引用, 2, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_读取引用数组(ARG(0), ARG(1)));
  ZK_END
}

ZK_FN(写混合数组引用, 3, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_写入引用数组(ARG(2), ARG(1), ARG(0)));
  ZK_END
}

}  // namespace 引用
