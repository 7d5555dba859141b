// The modules of every program, in the order their initialisers run. Each comes after the
// modules whose definitions it reads; the application comes last. A module registers itself by
// its path (ZK_MODULE); a path that no module of the build registers is skipped at start-up, so
// this table is also the list of what the library holds. The library hands it to the runtime,
// which knows no module by name.
#include "runtime/module.hpp"

namespace {

constexpr const char* kInitOrder[] = {
    "标准库/数据结构/函数操作",        // 1
    "标准库/语言核心/不安全",          // 2
    "标准库/语言核心/内建类型",        // 3
    "标准库/语言核心/动态分类",        // 4
    "标准库/语言核心/异常",            // 5
    "标准库/语言核心/引用",            // 6
    "标准库/语言核心/续延",            // 7
    "标准库/语言核心",                 // 8
    "标准库/输入输出/笔",              // 9
    "标准库/输入输出",                 // 10
    "标准库/控制/惰性求值",            // 11
    "标准库/操作系统/环境变量",        // 12
    "标准库/操作系统/系统名称",        // 13
    "标准库/操作系统/进程",            // 14
    "标准库/数学运算/大小",            // 15
    "标准库/数学运算/转换",            // 16
    "标准库/数学运算/随机",            // 17
    "标准库/数据结构/可选值",          // 18
    "标准库/数据结构/字节串",          // 19
    "标准库/数据结构/小数操作",        // 20
    "标准库/数据结构/爻术",            // 21
    "标准库/数据结构/整数操作",        // 22
    "标准库/操作系统/时间",            // 23
    "标准库/数据结构/多态列",          // 24
    "标准库/数据结构/多态列工具",      // 25
    "标准库/数学运算/具体列",          // 26
    "标准库/数学运算/数组转换",        // 27
    "标准库/数学运算",                 // 28
    "标准库/数据结构/字符串术",        // 29
    "标准库/数据结构/字符流术",        // 30
    "标准库/数据结构/对子术",          // 31
    "标准库/数据结构/特殊字符",        // 32
    "标准库/网络/传输控制协议",        // 33
    "标准库/网络/超文本传输协议",      // 34
    "标准库/控制/异步",                // 35
    "标准库/控制",                     // 36
    "标准库/操作系统/命令行参数",      // 37
    "标准库/操作系统/子进程",          // 38
    "标准库/操作系统/文件系统",        // 39
    "标准库/数据结构/列表搜索",        // 40
    "标准库/数据结构/字典术",          // 41
    "标准库/数据结构",                 // 42
    "标准库/网络/异步传输控制协议",    // 43
    "标准库/网络",                     // 44
    "标准库/Zelk标准内核",             // 45
    "标准库/操作系统/路径",            // 46
    "标准库/操作系统",                 // 47
    "标准库/总集",                     // 48
    // 49: the application (ZK_PROGRAM), whatever its path: zazi/入口 for the publisher.
};

constexpr int kLibraryModules = sizeof(kInitOrder) / sizeof(kInitOrder[0]);
static_assert(kLibraryModules == 48);

[[maybe_unused]] const bool 已交 = zk::set_library_order(kInitOrder, kLibraryModules);

}  // namespace
