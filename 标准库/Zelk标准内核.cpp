// The standard kernel: the type names, the common data types declared again, and the everyday
// operations of references, exceptions, lists, strings, booleans, integers, optional values,
// dictionaries and the console, re-exported, so that a program imports one module for them all.
#include "标准库/控制/惰性求值.hpp"
#include "标准库/数据结构/可选值.hpp"
#include "标准库/数据结构/多态列.hpp"
#include "标准库/数据结构/多态列工具.hpp"
#include "标准库/数据结构/字典术.hpp"
#include "标准库/数据结构/字符串术.hpp"
#include "标准库/数据结构/整数操作.hpp"
#include "标准库/数据结构/爻术.hpp"
#include "标准库/语言核心/异常.hpp"
#include "标准库/语言核心/引用.hpp"
#include "标准库/输入输出/笔.hpp"

namespace Zelk标准内核 {

ZK_MODULE("标准库/Zelk标准内核");

ZK_NAMES("字符串", "整数", "小数", "动态分类值", "有", "爻", "元类型", "类型");
ZK_REDECLARE(引用, 引用类, 数组引用类);
ZK_REEXPORT(引用, 新引用, 写数组引用);
ZK_REDECLARE(引用, 混合数组引用类, 混合数组引用类);
ZK_REEXPORT(引用, 新混合数组引用, 写混合数组引用);
ZK_REEXPORT_ALL(异常);
ZK_REDECLARE(多态列, 列, 缀);
ZK_REEXPORT(多态列, 态射, 第N个);
ZK_REEXPORT_ALL(多态列工具);
ZK_REEXPORT_ALL(字符串术);
ZK_REEXPORT_ALL(爻术);
ZK_REEXPORT_ALL(整数操作);
ZK_REDECLARE(可选值, 或可有, 可无);
ZK_REEXPORT(可选值, 获取可有内容, 可选值相等);
ZK_REDECLARE(字典术, 串典, 构造串典);
ZK_REEXPORT(字典术, 空串典, 串典引用更新);
ZK_REEXPORT_ALL(惰性求值);
ZK_REEXPORT_ALL(笔);

}  // namespace Zelk标准内核
