// Line ends and indentation.
#include "标准库/数据结构/特殊字符.hpp"

#include "runtime/string.hpp"

namespace 特殊字符 {

ZK_CELL(新行);
// Indentation is four spaces, not the tab character.
ZK_CELL(制表);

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

ZK_MODULE(特殊字符, "标准库/数据结构/特殊字符", ZK_DEF_CONST(新行, ZK_S("\n")), ZK_DEF_CONST(制表, ZK_S("    ")),
          ZK_DEF_VALUE(回车), ZK_DEF_VALUE(回车换行));

}  // namespace 特殊字符
