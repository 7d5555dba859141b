// Every library module of the build against the table below: its number of definitions, their
// names in order, and what each cell holds once the modules are initialised.
//
// The table is written from the module definitions as the library lists them, each module's
// definitions in definition order, the aggregates' from their lists of module names, re-exports
// and data types declared again. It covers all 48 library modules; a module that the build does
// not have yet is skipped, and checked once it is there.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "runtime/frame.hpp"
#include "runtime/kit.hpp"

namespace {

enum class Sort {
  Function,         // a closure: a 1-tuple holding a code pointer
  Null,             // a module or type name
  Constant,         // a number or a constructor without fields
  Text,             // a string constant
  Reexport,         // the very value of a named cell of another (or the same) module
  Again,            // a data type's function declared again: a closure other than the source's
  Reference,        // a reference made at initialisation
  EmptyDictionary,  // 构造串典 of 罄
};

struct Cell {
  std::string name;
  Sort sort;
  Value constant{};
  std::string text;       // Text
  std::string from;       // Reexport, Again: the module of the source cell
  std::string from_name;  // and its definition's name
};
using Table = std::vector<Cell>;

const std::string P = "标准库/";

Cell fn(const std::string& n) { return {n, Sort::Function}; }
Cell none(const std::string& n) { return {n, Sort::Null}; }
Cell constant(const std::string& n, Value v) { return {n, Sort::Constant, v}; }
Cell text(const std::string& n, const std::string& s) { return {n, Sort::Text, {}, s}; }
Cell copy(const std::string& n, const std::string& from, const std::string& from_name = "") {
  return {n, Sort::Reexport, {}, "", P + from, from_name.empty() ? n : from_name};
}
Cell again(const std::string& n, const std::string& from) { return {n, Sort::Again, {}, "", P + from, n}; }

void add(Table& t, Sort s, std::initializer_list<const char*> names) {
  for (const char* n : names) t.push_back({n, s});
}
Table fns(std::initializer_list<const char*> names) {
  Table t;
  add(t, Sort::Function, names);
  return t;
}
Table nulls(std::initializer_list<const char*> names) {
  Table t;
  add(t, Sort::Null, names);
  return t;
}

// Re-exports of the definitions first … last-1 of module `from`, in its order.
void reexport(Table& t, const std::map<std::string, Table>& lib, const std::string& from, size_t first = 0,
              size_t last = SIZE_MAX) {
  const Table& s = lib.at(P + from);
  for (size_t i = first; i < s.size() && i < last; i++) t.push_back(copy(s[i].name, from));
}

std::map<std::string, Table> library() {
  std::map<std::string, Table> L;
  auto& lib = L;
  L[P + "数据结构/函数操作"] = fns({"柯里化", "逆柯里化"});
  L[P + "语言核心/不安全"] = fns({"不安全转换"});
  L[P + "语言核心/内建类型"] = nulls({"字符串", "整数", "小数", "动态分类值", "有", "爻", "元类型", "类型"});
  L[P + "语言核心/动态分类"] = {};
  L[P + "语言核心/异常"] = fns({"抛出异常", "内建尝试运行", "发生事故", "尝试运行"});
  {
    Table t = fns({"引用类", "数组引用类", "新引用", "读引用", "写引用", "新数组引用", "新数组引用不初始化", "读数组引用",
                   "写数组引用"});
    t.push_back(constant("混合数组引用类", zk::ctor_const(1)));
    add(t, Sort::Function, {"新混合数组引用", "读混合数组引用", "写混合数组引用"});
    L[P + "语言核心/引用"] = t;
  }
  L[P + "语言核心/续延"] = fns({"以当前续延调用"});
  L[P + "语言核心"] = nulls({"内建类型", "续延", "动态分类", "异常", "引用", "不安全"});
  L[P + "输入输出/笔"] = fns({"打印", "打印行", "标准错误打印行", "尝试读取标准输入行", "标准输入是终端", "标准输出是终端",
                             "进入终端原始输入模式", "退出终端原始输入模式", "读取终端按键", "写", "调试打印"});
  L[P + "输入输出"] = nulls({"笔"});
  L[P + "控制/惰性求值"] = fns({"行"});
  L[P + "操作系统/环境变量"] = fns({"获取环境变量"});
  L[P + "操作系统/系统名称"] = fns({"当前系统是微软Windows", "当前系统是苹果MacOS", "当前系统是Linux"});
  L[P + "操作系统/进程"] = fns({"退出"});
  L[P + "数学运算/大小"] = {constant("大小", zk::ctor_const(1)), constant("大于关系", zk::ctor_const(1)),
                            constant("小于关系", zk::ctor_const(2)), constant("等于关系", zk::ctor_const(3))};
  L[P + "数学运算/转换"] = fns({"整数转小数", "小数转整数"});
  L[P + "数学运算/随机"] = fns({"获取随机整数", "获取随机小数"});
  L[P + "数据结构/可选值"] = {fn("或可有"),     fn("可有"), constant("可无", zk::ctor_const(2)), fn("获取可有内容"),
                              fn("可有态射"), fn("有吗"), fn("可选值相等")};
  {
    Table t = {constant("字节串", zk::ctor_const(1))};
    add(t, Sort::Function, {"空字节串", "字节串长度", "字节串取字节", "字符串转字节串", "单字节串", "拼接字节串"});
    L[P + "数据结构/字节串"] = t;
  }
  L[P + "数据结构/小数操作"] = fns({"加", "乘", "除以", "减", "小数表示", "表示", "理解小数"});
  L[P + "数据结构/爻术"] = fns({"非", "且", "或者", "爻表示", "爻相等"});
  L[P + "数据结构/整数操作"] = {fn("等"),   copy("整数相等", "数据结构/整数操作", "等"),
                                copy("等于", "数据结构/整数操作", "等"),
                                fn("大于"), fn("不等于"), fn("小于"), fn("加"), fn("乘"), fn("除以"), fn("表示"),
                                copy("整数表示", "数据结构/整数操作", "表示"),
                                fn("减"),   fn("等零"), fn("理解整数"), fn("整数最大值")};
  L[P + "操作系统/时间"] = fns({"获取当前纳秒时间", "用时秒数表示", "当前日期时间格式表示", "当前日期时间表示"});
  {
    Table t = {fn("列"), constant("罄", zk::ctor_const(1))};
    add(t, Sort::Function, {"缀", "态射", "打表态射", "从右折叠", "从左折叠", "滤", "滤debug", "附加", "从左态射折叠", "结尾多",
                            "反转", "串联", "长度", "取", "放", "结尾放", "以起否", "以终否", "存在吗", "全部符合", "打表",
                            "第N个"});
    L[P + "数据结构/多态列"] = t;
  }
  L[P + "数据结构/多态列工具"] =
      fns({"一元素列", "二元素列", "三元素列", "头一个", "最后一个", "更新第N个", "移除重复", "找到重复", "出现重复",
           "拉链合并", "态射二", "全部符合二", "列相等", "整数范围", "态射序号", "滤出可有", "滤态射", "滤态射二",
           "滤态射序号", "是子集", "互为子集", "数出现次数", "元素分隔", "列减", "查找元素序数", "查找元素序数条件",
           "找到元素序数", "列查找替换", "条件分类", "列引用前衔", "以分隔符合并列", "从右折叠带序数", "从左折叠带序数"});
  L[P + "数学运算/具体列"] = fns({"求和", "小数列求和"});
  L[P + "数学运算/数组转换"] = fns({"多态列转数组", "数组转多态列", "对子转数组", "数组转对子"});
  L[P + "数学运算"] = nulls({"转换", "具体列", "随机", "大小", "数组转换"});
  {
    const std::string m = "数据结构/字符串术";
    Table t = {fn("串转通字符"), copy("获取字符", m, "串转通字符"), fn("通字符转串"), copy("合并", m, "通字符转串"),
               copy("串组合并", m, "通字符转串"), fn("字符串拼接"), fn("间合"), fn("字符串相等吗"),
               copy("串相等", m, "字符串相等吗"), copy("字符串相等", m, "字符串相等吗")};
    add(t, Sort::Function, {"串组相等", "是子字符串吗", "串结尾是它吗", "串开头是它吗", "去除串结尾", "去除串开头", "表示串",
                            "获取子字符串", "串长度", "搜索单个", "串从左搜索单个", "串从右搜索单个", "字节长度", "字符转整数",
                            "字节转字符串", "字符串转无调拼音", "字符串转拼音首字母", "串是模糊子序列吗",
                            "串含非阿斯基字符吗", "串查找替换", "多态列表示", "串列表示", "可选值表示"});
    L[P + m] = t;
  }
  {
    Table t = nulls({"可索引字符串", "字符流"});
    add(t, Sort::Function, {"字节长度", "创建字符流", "字符流获取剩余字符串", "字符流匹配字符串", "字符流前进字符串",
                            "字符流位置相等", "字符流已经结束", "字符流获取下个字符", "字符流获取癸象字符串"});
    L[P + "数据结构/字符流术"] = t;
  }
  L[P + "数据结构/对子术"] = fns({"二对子取零", "二对子取一", "解构二对子", "二对子操作", "二对子操作零", "二对子操作一",
                                  "二对子相等", "二对子表示", "三对子取零", "三对子取一", "三对子取二"});
  L[P + "数据结构/特殊字符"] = {text("新行", "\n"), text("制表", "    "), text("回车", "\r"), text("回车换行", "\r\n")};
  {
    Table t = {none("传输连接"), fn("操作结果"), fn("操作成功"), fn("暂需等待"), constant("连接已关闭", zk::ctor_const(3)),
               fn("操作失败"), constant("关注可读", zk::integer(1)), constant("关注可写", zk::integer(2)),
               constant("关注可读写", zk::integer(3)), constant("事件可读", zk::integer(1)),
               constant("事件可写", zk::integer(2)), constant("事件错误", zk::integer(4)),
               constant("事件挂断", zk::integer(8))};
    add(t, Sort::Function, {"事件包含", "事件可读吗", "事件可写吗", "事件错误吗", "事件挂断吗", "转换操作结果", "监听", "开始连接",
                            "完成连接", "接受", "读取", "读取字节串", "从字节序数写入", "写入", "从字节序数写入字节串",
                            "写入字节串", "等待", "等待可读", "等待可写", "获取本地端口", "设置无延迟", "关闭写入", "关闭",
                            "错误消息"});
    L[P + "网络/传输控制协议"] = t;
  }
  {
    Table t = nulls({"标头", "网址信息", "响应"});
    add(t, Sort::Function, {"中止为", "含换行吗", "按字符串分隔", "去除开头空白", "解析标头行", "解析标头行们", "解析状态行",
                            "解析响应", "编制标头", "编制标头们", "主机标头值", "编制请求", "确认有事件", "等待连接完成",
                            "建立连接", "写完整", "读取完整", "发送请求", "解析明文网址", "请求网址", "获取", "提交"});
    L[P + "网络/超文本传输协议"] = t;
  }
  {
    Table t = {fn("异步任务状态"), constant("任务待运行", zk::ctor_const(1)), constant("任务运行中", zk::ctor_const(2)),
               fn("任务成功"), fn("任务失败"), fn("异步任务"), fn("构造异步任务"), fn("异步步骤"), fn("异步步骤完成"),
               fn("异步步骤等待输入输出"), none("待调度任务"), constant("输入输出等待项", zk::ctor_const(1)),
               fn("构造输入输出等待项"), {"调度队列", Sort::Reference}, {"输入输出等待项们", Sort::Reference}};
    add(t, Sort::Function, {"加入调度队列", "注册输入输出等待", "输入输出关注项们", "输入输出多路等待", "处理输入输出事件",
                            "推进输入输出", "执行下一个任务", "派生", "派生可等待", "立即完成", "完成了吗", "等待", "让出",
                            "限时让出", "运行"});
    L[P + "控制/异步"] = t;
  }
  L[P + "控制"] = nulls({"惰性求值", "异步"});
  L[P + "操作系统/命令行参数"] = fns({"获取程序名", "获取参数"});
  L[P + "操作系统/子进程"] = fns({"获取输出", "运行", "运行并传递输出", "运行并继承标准流", "命令输出错误文字",
                                  "成功运行并打印结果", "成功运行"});
  {
    Table t = fns({"读文件", "删文件", "写文件", "读文件字节串", "写文件字节串"});
    t.push_back(copy("读", "操作系统/文件系统", "读文件"));
    add(t, Sort::Function, {"读文件夹", "其文件夹乎", "路径是文件夹", "路径是普通文件", "路径存在", "获得文件修改时间",
                            "获取当前路径", "切换当前路径", "路径可执行", "查找可执行程序"});
    L[P + "操作系统/文件系统"] = t;
  }
  L[P + "数据结构/列表搜索"] = fns({"通用列表查找", "列表查找", "列表读取", "列表删除", "列表查找二", "列表读取二"});
  {
    Table t = {fn("串典"), fn("构造串典"), {"空串典", Sort::EmptyDictionary}};
    add(t, Sort::Function, {"串典态射", "串典插入", "串典查找", "串典所有键", "串典读取", "串典删除", "存在键",
                            "串典删除如果存在", "串典操作", "串典引用操作", "串典更新", "串典引用更新"});
    L[P + "数据结构/字典术"] = t;
  }
  {
    Table t = nulls({"多态列", "多态列工具", "爻术", "字符串术", "字符流术", "整数操作", "特殊字符"});
    reexport(t, lib, "数据结构/对子术");
    add(t, Sort::Null, {"对子术", "字典术", "可选值", "小数操作", "列表搜索", "函数操作", "字节串"});
    L[P + "数据结构"] = t;
  }
  {
    Table t = {fn("操作结果转异步步骤"), constant("异步连接状态", zk::ctor_const(1)),
               constant("尚未开始连接", zk::ctor_const(1)), fn("正在建立连接")};
    add(t, Sort::Function, {"异步开始连接", "异步接受", "异步读取", "异步读取字节串", "异步从字节序数写入", "异步写入",
                            "异步从字节序数写入字节串", "异步写入字节串"});
    L[P + "网络/异步传输控制协议"] = t;
  }
  L[P + "网络"] = nulls({"传输控制协议", "异步传输控制协议", "超文本传输协议"});
  {
    Table t = nulls({"字符串", "整数", "小数", "动态分类值", "有", "爻", "元类型", "类型"});
    t.push_back(again("引用类", "语言核心/引用"));
    t.push_back(again("数组引用类", "语言核心/引用"));
    reexport(t, lib, "语言核心/引用", 2, 9);
    t.push_back(constant("混合数组引用类", zk::ctor_const(1)));
    reexport(t, lib, "语言核心/引用", 10);
    reexport(t, lib, "语言核心/异常");
    t.push_back(again("列", "数据结构/多态列"));
    t.push_back(constant("罄", zk::ctor_const(1)));
    t.push_back(again("缀", "数据结构/多态列"));
    reexport(t, lib, "数据结构/多态列", 3);
    reexport(t, lib, "数据结构/多态列工具");
    reexport(t, lib, "数据结构/字符串术");
    reexport(t, lib, "数据结构/爻术");
    reexport(t, lib, "数据结构/整数操作");
    t.push_back(again("或可有", "数据结构/可选值"));
    t.push_back(again("可有", "数据结构/可选值"));
    t.push_back(constant("可无", zk::ctor_const(2)));
    reexport(t, lib, "数据结构/可选值", 3);
    t.push_back(again("串典", "数据结构/字典术"));
    t.push_back(again("构造串典", "数据结构/字典术"));
    reexport(t, lib, "数据结构/字典术", 2);
    reexport(t, lib, "控制/惰性求值");
    reexport(t, lib, "输入输出/笔");
    L[P + "Zelk标准内核"] = t;
  }
  {
    Table t = {text("路径分隔符", "/")};
    add(t, Sort::Function, {"获取文件夹名", "获取文件名", "路径合并", "路径名是绝对路径"});
    L[P + "操作系统/路径"] = t;
  }
  L[P + "操作系统"] = nulls({"子进程", "命令行参数", "文件系统", "进程", "时间", "路径", "系统名称", "环境变量"});
  {
    Table t = nulls({"子进程", "命令行参数", "文件系统", "进程", "时间", "路径", "系统名称", "环境变量", "惰性求值", "异步",
                     "转换", "具体列", "随机", "大小", "数组转换", "多态列", "多态列工具", "爻术", "字符串术", "字符流术",
                     "整数操作", "特殊字符"});
    for (const Cell& c : lib.at(P + "数据结构"))
      if (c.sort == Sort::Reexport) t.push_back(copy(c.name, "数据结构"));
    add(t, Sort::Null, {"对子术", "字典术", "可选值", "小数操作", "列表搜索", "函数操作", "字节串", "笔", "内建类型", "续延",
                        "动态分类", "异常", "引用", "不安全", "传输控制协议", "异步传输控制协议", "超文本传输协议", "控制",
                        "操作系统", "数学运算", "数据结构", "输入输出", "语言核心", "网络"});
    // The kernel's definitions once more, of the same sorts: its types declared again with closures
    // of their own, the rest the kernel's values.
    for (Cell c : lib.at(P + "Zelk标准内核")) {
      if (c.sort == Sort::Again || c.sort == Sort::Reexport) {
        c.from = P + "Zelk标准内核";
        c.from_name = c.name;
      }
      t.push_back(c);
    }
    L[P + "总集"] = t;
  }
  return L;
}

// The module with this path in the build, and its place in the initialisation order.
const zk::Module* find(const std::string& path, int* order) {
  for (int k = 1; k <= zk::kLibraryModules; k++) {
    const zk::Module* m = zk::module_at(k);
    if (m && path == m->path) {
      *order = k;
      return m;
    }
  }
  return nullptr;
}

const zk::Definition* definition(const zk::Module* m, const std::string& name) {
  for (size_t i = 0; i < m->ndefs; i++)
    if (name == m->defs[i].name) return &m->defs[i];
  return nullptr;
}

bool same(Value a, Value b) { return a.payload == b.payload && a.tag == b.tag; }
bool is_closure(Value v) { return zk::is_tuple(v, 1) && zk::kind(zk::ptr(v)[0]) == zk::K函数; }

// Why the cell v of the module at place `order` does not hold what c says, or "".
std::string mismatch(const Cell& c, Value v, int order) {
  switch (c.sort) {
    case Sort::Function:
      return is_closure(v) ? "" : "not a closure";
    case Sort::Null:
      return same(v, zk::null()) ? "" : "not null";
    case Sort::Constant:
      if (zk::kind(v) != zk::kind(c.constant) || v.payload != c.constant.payload) return "another constant";
      return zk::kind(v) != zk::K构造器 || v.tag == c.constant.tag ? "" : "another constructor";
    case Sort::Text:
      if (!zk::is_string(v)) return "not a string";
      return std::string(zk::str_bytes(v), zk::str_len(v)) == c.text ? "" : "another text";
    case Sort::Reference:
      return zk::is_tuple(v, 1) && !is_closure(v) ? "" : "not a reference";
    case Sort::EmptyDictionary:
      return zk::is_ctor(v, 1) && zk::fields(v) == 1 && same(zk::ptr(v)[0], zk::ctor_const(1)) ? ""
                                                                                           : "not the empty dictionary";
    case Sort::Reexport:
    case Sort::Again: {
      int at = 0;
      const zk::Module* m = find(c.from, &at);
      if (!m) return "its source module " + c.from + " is not in the build";
      if (at > order) return "its source module " + c.from + " is initialised later";
      const zk::Definition* d = definition(m, c.from_name);
      if (!d) return c.from + " has no " + c.from_name;
      if (c.sort == Sort::Reexport) return same(v, *d->cell) ? "" : "not the cell of " + c.from + "." + c.from_name;
      if (!is_closure(v)) return "not a closure";
      return same(v, *d->cell) ? "the very closure of " + c.from + "." + c.from_name : "";
    }
  }
  return "unknown sort";
}

TEST(Completeness, TheTableCoversEveryLibraryModule) {
  const auto lib = library();
  EXPECT_EQ(lib.size(), size_t(zk::kLibraryModules));
  for (const char* path : zk::kInitOrder) EXPECT_TRUE(lib.count(path)) << path;
  // The sizes the aggregates are known by.
  EXPECT_EQ(lib.at(P + "Zelk标准内核").size(), 169u);
  EXPECT_EQ(lib.at(P + "总集").size(), 226u);
  EXPECT_EQ(lib.at(P + "数据结构").size(), 25u);
  EXPECT_EQ(lib.at(P + "操作系统").size(), 8u);
}

TEST(Completeness, EveryModuleOfTheBuildHoldsItsDefinitions) {
  const auto lib = library();
  // Never vacuous: the two largest aggregates, which read most other modules, are in the build.
  int at;
  ASSERT_TRUE(find(P + "Zelk标准内核", &at));
  ASSERT_TRUE(find(P + "总集", &at));
  for (int order = 1; order <= zk::kLibraryModules; order++) {
    const zk::Module* m = zk::module_at(order);
    if (!m) continue;
    SCOPED_TRACE(m->path);
    auto it = lib.find(m->path);
    ASSERT_NE(it, lib.end());
    const Table& t = it->second;
    EXPECT_EQ(m->ndefs, t.size());
    for (size_t i = 0; i < m->ndefs && i < t.size(); i++) {
      EXPECT_EQ(std::string(m->defs[i].name), t[i].name) << "definition " << i;
      std::string why = mismatch(t[i], *m->defs[i].cell, order);
      EXPECT_TRUE(why.empty()) << "definition " << i << " " << t[i].name << ": " << why;
    }
  }
}

}  // namespace
