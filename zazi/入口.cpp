// zidova, the site publisher: ./zidova 构建 | 检查 | 发布, run from the repository root.
// Every step is an external command: echoed, run on the publisher's own standard streams, and
// the first one that fails ends the publisher with status 1.
#include <initializer_list>

#include "runtime/kit.hpp"
#include "runtime/string.hpp"
#include "标准库/操作系统/命令行参数.hpp"
#include "标准库/操作系统/子进程.hpp"
#include "标准库/操作系统/环境变量.hpp"
#include "标准库/操作系统/进程.hpp"
#include "标准库/数据结构/多态列.hpp"
#include "标准库/数据结构/字符串术.hpp"
#include "标准库/数据结构/整数操作.hpp"
#include "标准库/输入输出/笔.hpp"

namespace 入口 {

ZK_PROGRAM("zazi/入口");

// A list of the given values, in order.
static Value 列(std::initializer_list<Value> xs) {
  Value l = 多态列::kNil;
  for (auto i = xs.end(); i != xs.begin();) l = 多态列::cell(*--i, l);
  return l;
}

// One step: 行命 applied to the program, then the closure to the argument list (built after the
// first application, as every caller here does).
#define 行步(program, ...)          \
  ZK_CALL(行命, ZK_S(program));      \
  ZK_CALL(RESULT, 列({__VA_ARGS__}))
#define 行步尾(program, ...)        \
  ZK_CALL(行命, ZK_S(program));      \
  ZK_TAIL(RESULT, 列({__VA_ARGS__}))

// to = dir joined with the literal path tail, after making room for it: dir comes from the data.
#define 在目录下(to, dir, tail)                          \
  ZK_GC_ROOM(zk::concat_slots((dir), ZK_S(tail)));       \
  to = Zelk_字符串拼接((dir), ZK_S(tail))

extern Value 行命, 取条款, 验站, 构站, 用法, 应命;

// 行命 program args: echo "program joined-args", run it, end the publisher on failure.
ZK_FN(行命, 2, 0) {
  ZK_BEGIN
  ZK_CALL(字符串术::间合, ZK_S(" "), ARG(1));
  ZK_GC_ROOM(2 * zk::concat_slots(ARG(0), RESULT) + 2);
  ZK_CALL(笔::打印行, Zelk_字符串拼接(ARG(0), Zelk_字符串拼接(ZK_S(" "), RESULT)));
  ZK_CALL(子进程::运行并继承标准流, ARG(0), ARG(1));
  ZK_CALL(整数操作::等, RESULT, zk::integer(0));
  if (zk::truthy(RESULT)) ZK_RETURN(zk::null());
  ZK_TAIL(进程::退出, zk::integer(1));
  ZK_END
}

// The legal pages live outside the repository. TMP(0), TMP(1): the two lookups; TMP(2): the
// directory; TMP(3): the path being tested.
ZK_FN(取条款, 1, 4) {
  ZK_BEGIN
  ZK_CALL(环境变量::获取环境变量, ZK_S("ZK_WEBSITE_LEGAL_DIR"));
  TMP(0) = RESULT;
  ZK_CALL(环境变量::获取环境变量, ZK_S("HOME"));
  TMP(1) = RESULT;
  if (zk::truthy(zk::ptr(TMP(0))[0])) {
    TMP(2) = zk::ptr(TMP(0))[1];
  } else {
    ZK_GC_ROOM(zk::concat_slots(zk::ptr(TMP(1))[1], ZK_S("/.local/share/Zelk/网站条款/静态补充")));
    TMP(2) = Zelk_字符串拼接(zk::ptr(TMP(1))[1], ZK_S("/.local/share/Zelk/网站条款/静态补充"));
  }
  在目录下(TMP(3), TMP(2), "/条款/条款.汉语.html");
  行步("test", ZK_S("-s"), TMP(3));
  在目录下(TMP(3), TMP(2), "/条款/条款.文言.html");
  行步("test", ZK_S("-s"), TMP(3));
  在目录下(TMP(3), TMP(2), "/条款/隐私.汉语.html");
  行步("test", ZK_S("-s"), TMP(3));
  在目录下(TMP(3), TMP(2), "/条款/隐私.文言.html");
  行步("test", ZK_S("-s"), TMP(3));
  在目录下(TMP(3), TMP(2), "/条款");
  行步尾("cp", ZK_S("-R"), TMP(3), ZK_S("dist/网站/"));
  ZK_END
}

// The seven files that a complete site holds.
ZK_FN(验站, 1, 0) {
  ZK_BEGIN
  行步("test", ZK_S("-s"), ZK_S("dist/网站/index.html"));
  行步("test", ZK_S("-s"), ZK_S("dist/网站/教程/index.html"));
  行步("test", ZK_S("-s"), ZK_S("dist/网站/文档/index.html"));
  行步("test", ZK_S("-s"), ZK_S("dist/网站/源码/index.html"));
  行步("test", ZK_S("-s"), ZK_S("dist/网站/共用/界面.js"));
  行步("test", ZK_S("-s"), ZK_S("dist/网站/_redirects"));
  行步尾("test", ZK_S("-s"), ZK_S("dist/网站/_headers"));
  ZK_END
}

ZK_FN(构站, 1, 0) {
  ZK_BEGIN
  // Guards first: nothing is installed or deleted unless the inputs are there.
  行步("test", ZK_S("-f"), ZK_S("网站/入口/发布配置.jsonc"));
  行步("test", ZK_S("-x"), ZK_S("zk_bs_stable"));
  行步("test", ZK_S("-x"), ZK_S("zkZel构_stable"));
  行步("npm", ZK_S("ci"), ZK_S("--prefix"), ZK_S("网站"));
  行步("npm", ZK_S("test"), ZK_S("--prefix"), ZK_S("网站"));
  行步("make", ZK_S("-j1"), ZK_S("zk2_bs"));
  行步("./zkZel构_stable", ZK_S("构建"), ZK_S("源码树浏览器"), ZK_S("--编译器"), ZK_S("./zk2_bs"), ZK_S("--输出"),
       ZK_S("zk网站源码"));
  行步("./zkZel构_stable", ZK_S("构建"), ZK_S("文档网站生成器"), ZK_S("--编译器"), ZK_S("./zk2_bs"), ZK_S("--输出"),
       ZK_S("zk网站文档"));
  行步("./zkZel构_stable", ZK_S("构建"), ZK_S("网站资料生成"), ZK_S("--编译器"), ZK_S("./zk2_bs"), ZK_S("--输出"),
       ZK_S("zk网站资料"));
  行步("rm", ZK_S("-rf"), ZK_S("网站/教程"), ZK_S("网站/指南"), ZK_S("dist/网站"));
  行步("mkdir", ZK_S("-p"), ZK_S("网站/教程/示例"), ZK_S("网站/指南"));
  ZK_CALL(行命, ZK_S("./zk网站资料"));
  ZK_CALL(RESULT, 多态列::kNil);
  行步("cp", ZK_S("-R"), ZK_S("文档/Zelk赋/示例/."), ZK_S("网站/教程/示例/"));
  行步("jekyll", ZK_S("build"), ZK_S("--source"), ZK_S("网站"), ZK_S("--destination"), ZK_S("dist/网站"));
  行步("./zk网站文档", ZK_S("构建"), ZK_S("Zelk编译器/入口。Zel"), ZK_S("dist/网站/文档"));
  行步("./zk网站源码", ZK_S("构建"), ZK_S("dist/网站/源码"));
  ZK_CALL(取条款, zk::null());
  ZK_CALL(验站, zk::null());
  ZK_TAIL(笔::打印行, ZK_S("构建完成。请预览 dist/网站，确认后运行 ./zidova 发布。"));
  ZK_END
}

ZK_FN_TAIL(用法, 1, 笔::打印行, ZK_S("用法：在仓库根目录运行 ./zidova 构建、检查或发布。发布只上传已有产物。"));

// 应命 args: exactly one command word selects the command; anything else is a usage error.
// TMP(0): the word.
ZK_FN(应命, 1, 1) {
  ZK_BEGIN
  if (多态列::is_cell(ARG(0)) && 多态列::is_nil(多态列::tail(ARG(0)))) {
    TMP(0) = 多态列::head(ARG(0));
    ZK_CALL(字符串术::字符串相等吗, TMP(0), ZK_S("构建"));
    if (zk::truthy(RESULT)) {
      ZK_TAIL(构站, zk::null());
    }
    ZK_CALL(字符串术::字符串相等吗, TMP(0), ZK_S("检查"));
    if (zk::truthy(RESULT)) {
      ZK_TAIL(验站, zk::null());
    }
    ZK_CALL(字符串术::字符串相等吗, TMP(0), ZK_S("发布"));
    if (zk::truthy(RESULT)) {
      // Publishing never builds: fresh legal pages, the check, then the upload.
      ZK_CALL(取条款, zk::null());
      ZK_CALL(验站, zk::null());
      行步尾("npx", ZK_S("--yes"), ZK_S("wrangler@4.129.0"), ZK_S("deploy"), ZK_S("--config"),
             ZK_S("网站/入口/发布配置.jsonc"));
    }
  } else if (!多态列::is_nil(ARG(0)) && !多态列::is_cell(ARG(0))) {
    ZK_MATCH_FAIL(ARG(0), "应命 参数");
  }
  ZK_CALL(用法, zk::null());
  ZK_TAIL(进程::退出, zk::integer(1));
  ZK_END
}

ZK_VALUE(顶层, 0) {
  ZK_BEGIN
  ZK_CALL(命令行参数::获取参数, zk::null());
  ZK_TAIL(应命, RESULT);
  ZK_END
}

}  // namespace 入口
