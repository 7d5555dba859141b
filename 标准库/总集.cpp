// Everything under one name: the module names of the library, the pair and triple operations of
// 标准库/数据结构, and the kernel's definitions repeated in the same order and of the same sorts
// (its data types declared once more, with closures of this module's own).
#include "标准库/Zelk标准内核.hpp"
#include "标准库/数据结构.hpp"

namespace 总集 {

ZK_标准内核类型体

ZK_MODULE(总集, "标准库/总集", ZK_DEF_NULL("子进程"), ZK_DEF_NULL("命令行参数"), ZK_DEF_NULL("文件系统"),
          ZK_DEF_NULL("进程"), ZK_DEF_NULL("时间"), ZK_DEF_NULL("路径"), ZK_DEF_NULL("系统名称"),
          ZK_DEF_NULL("环境变量"), ZK_DEF_NULL("惰性求值"), ZK_DEF_NULL("异步"), ZK_DEF_NULL("转换"),
          ZK_DEF_NULL("具体列"), ZK_DEF_NULL("随机"), ZK_DEF_NULL("大小"), ZK_DEF_NULL("数组转换"),
          ZK_DEF_NULL("多态列"), ZK_DEF_NULL("多态列工具"), ZK_DEF_NULL("爻术"), ZK_DEF_NULL("字符串术"),
          ZK_DEF_NULL("字符流术"), ZK_DEF_NULL("整数操作"), ZK_DEF_NULL("特殊字符"),
          ZK_DEF_COPY(数据结构, 二对子取零), ZK_DEF_COPY(数据结构, 二对子取一), ZK_DEF_COPY(数据结构, 解构二对子),
          ZK_DEF_COPY(数据结构, 二对子操作), ZK_DEF_COPY(数据结构, 二对子操作零), ZK_DEF_COPY(数据结构, 二对子操作一),
          ZK_DEF_COPY(数据结构, 二对子相等), ZK_DEF_COPY(数据结构, 二对子表示), ZK_DEF_COPY(数据结构, 三对子取零),
          ZK_DEF_COPY(数据结构, 三对子取一), ZK_DEF_COPY(数据结构, 三对子取二),
          ZK_DEF_NULL("对子术"), ZK_DEF_NULL("字典术"), ZK_DEF_NULL("可选值"), ZK_DEF_NULL("小数操作"),
          ZK_DEF_NULL("列表搜索"), ZK_DEF_NULL("函数操作"), ZK_DEF_NULL("字节串"), ZK_DEF_NULL("笔"),
          ZK_DEF_NULL("内建类型"), ZK_DEF_NULL("续延"), ZK_DEF_NULL("动态分类"), ZK_DEF_NULL("异常"),
          ZK_DEF_NULL("引用"), ZK_DEF_NULL("不安全"), ZK_DEF_NULL("传输控制协议"), ZK_DEF_NULL("异步传输控制协议"),
          ZK_DEF_NULL("超文本传输协议"), ZK_DEF_NULL("控制"), ZK_DEF_NULL("操作系统"), ZK_DEF_NULL("数学运算"),
          ZK_DEF_NULL("数据结构"), ZK_DEF_NULL("输入输出"), ZK_DEF_NULL("语言核心"), ZK_DEF_NULL("网络"),
          ZK_标准内核定义(ZK_内核类型名_, ZK_内核再声明_, ZK_内核常量_, ZK_内核再出_));

}  // namespace 总集
