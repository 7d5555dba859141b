// The data-structure modules as one module: their names, and the pair and triple operations
// re-exported in their own order between them, into cells of this module's own, which 总集
// copies in its turn.
#include "标准库/数据结构/对子术.hpp"

namespace 数据结构 {

ZK_MODULE("标准库/数据结构");

ZK_NAMES("多态列", "多态列工具", "爻术", "字符串术", "字符流术", "整数操作", "特殊字符");
ZK_REEXPORT_ALL(对子术);
ZK_NAMES("对子术", "字典术", "可选值", "小数操作", "列表搜索", "函数操作", "字节串");

}  // namespace 数据结构
