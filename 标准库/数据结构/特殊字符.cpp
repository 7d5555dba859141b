// Line ends and indentation.
#include "标准库/数据结构/特殊字符.hpp"

#include "runtime/string.hpp"

namespace 特殊字符 {

ZK_MODULE("标准库/数据结构/特殊字符");

ZK_CONST(新行, ZK_S("\n"));
// Indentation is four spaces, not the tab character.
ZK_CONST(制表, ZK_S("    "));

ZK_VALUE(回车, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_字节转字符串(zk::integer(13)));
  ZK_END
}

ZK_VALUE(回车换行, 0) {
  ZK_BEGIN
  ZK_GC_ROOM(zk::concat_slots(回车, 新行));
  ZK_RETURN(Zelk_字符串拼接(回车, 新行));
  ZK_END
}

}  // namespace 特殊字符
