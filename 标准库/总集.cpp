// Everything under one name: the module names of the library, the pair and triple operations of
// 标准库/数据结构, and the kernel's definitions repeated in the same order and of the same sorts
// (its data types declared once more, with closures of this module's own).
#include "标准库/Zelk标准内核.hpp"
#include "标准库/数据结构.hpp"

namespace 总集 {

ZK_MODULE("标准库/总集");

ZK_NAMES("子进程", "命令行参数", "文件系统", "进程", "时间", "路径", "系统名称", "环境变量", "惰性求值", "异步", "转换",
         "具体列", "随机", "大小", "数组转换", "多态列", "多态列工具", "爻术", "字符串术", "字符流术", "整数操作",
         "特殊字符");
ZK_REEXPORT(数据结构, 二对子取零, 三对子取二);
ZK_NAMES("对子术", "字典术", "可选值", "小数操作", "列表搜索", "函数操作", "字节串", "笔", "内建类型", "续延",
         "动态分类", "异常", "引用", "不安全", "传输控制协议", "异步传输控制协议", "超文本传输协议", "控制", "操作系统",
         "数学运算", "数据结构", "输入输出", "语言核心", "网络");
ZK_REPEAT(Zelk标准内核);

}  // namespace 总集
