// The data-structure modules as one module: their names, and the pair and triple operations
// re-exported in their own order between them.
#include "标准库/数据结构.hpp"

#include "标准库/数据结构/对子术.hpp"

namespace 数据结构 {

Value 二对子取零, 二对子取一, 解构二对子, 二对子操作, 二对子操作零, 二对子操作一, 二对子相等, 二对子表示, 三对子取零, 三对子取一,
    三对子取二;

// A re-export into a cell of this module's own, which 总集 copies in its turn.
#define 再出(name) \
  ::zk::Definition { #name, &name, ::zk::DefKind::Copy, {}, nullptr, &对子术::name }

ZK_MODULE(数据结构, "标准库/数据结构", ZK_DEF_NULL("多态列"), ZK_DEF_NULL("多态列工具"), ZK_DEF_NULL("爻术"),
          ZK_DEF_NULL("字符串术"), ZK_DEF_NULL("字符流术"), ZK_DEF_NULL("整数操作"), ZK_DEF_NULL("特殊字符"),
          再出(二对子取零), 再出(二对子取一), 再出(解构二对子), 再出(二对子操作), 再出(二对子操作零), 再出(二对子操作一),
          再出(二对子相等), 再出(二对子表示), 再出(三对子取零), 再出(三对子取一), 再出(三对子取二), ZK_DEF_NULL("对子术"),
          ZK_DEF_NULL("字典术"), ZK_DEF_NULL("可选值"), ZK_DEF_NULL("小数操作"), ZK_DEF_NULL("列表搜索"),
          ZK_DEF_NULL("函数操作"), ZK_DEF_NULL("字节串"));

}  // namespace 数据结构
