// Running external programs and waiting for them.
#include "标准库/操作系统/子进程.hpp"

#include "runtime/process.hpp"
#include "runtime/string.hpp"
#include "标准库/数学运算/数组转换.hpp"
#include "标准库/数据结构/多态列.hpp"
#include "标准库/数据结构/字符串术.hpp"
#include "标准库/输入输出/笔.hpp"
#include "标准库/语言核心/异常.hpp"

namespace 子进程 {

ZK_MODULE("标准库/操作系统/子进程");

// Slots of a heap string of len bytes.

// 获取输出 program args: (success, output text, error text).
ZK_FN(获取输出, 2, 0) {
  ZK_NATIVE(zk::process::Captured, c);
  ZK_BEGIN
  ZK_CALL(数组转换::多态列转数组, ARG(1));
  zk::process::capture(ARG(0), RESULT, c);
  // The texts can be large: make room for them while everything live is in the frames.
  ZK_GC_ROOM(zk::process::captured_slots(c));
  ZK_RETURN(zk::process::captured_value(c));
  ZK_END
}

ZK_FN(运行, 2, 0) {
  ZK_BEGIN
  ZK_CALL(数组转换::多态列转数组, ARG(1));
  ZK_RETURN(Zelk_同步运行子进程(ARG(0), RESULT));
  ZK_END
}

ZK_FN(运行并传递输出, 2, 0) {
  ZK_BEGIN
  ZK_CALL(数组转换::多态列转数组, ARG(1));
  ZK_RETURN(Zelk_同步运行子进程并传递输出(ARG(0), RESULT));
  ZK_END
}

ZK_FN(运行并继承标准流, 2, 0) {
  ZK_BEGIN
  ZK_CALL(数组转换::多态列转数组, ARG(1));
  ZK_RETURN(Zelk_同步运行子进程并继承标准流(ARG(0), RESULT));
  ZK_END
}

// 命令输出错误文字 heading program joined output error.
ZK_FN(命令输出错误文字, 5, 0) {
  ZK_BEGIN
  {
    Value parts[8] = {ARG(0), ARG(1), ZK_S(" "), ARG(2), ZK_S("\n标准输出："), ARG(3), ZK_S("\n错误输出："), ARG(4)};
    Value l = 多态列::kNil;
    for (int i = 7; i >= 0; i--) l = 多态列::cell(parts[i], l);
    ZK_TAIL(字符串术::通字符转串, l);
  }
  ZK_END
}

// TMP(0): the arguments joined by spaces; TMP(1): the capture result.
ZK_FN(成功运行并打印结果, 2, 2) {
  ZK_BEGIN
  ZK_CALL(字符串术::间合, ZK_S(" "), ARG(1));
  TMP(0) = RESULT;
  ZK_GC_ROOM(3 * zk::string_slots(zk::str_len(ARG(0)) + zk::str_len(TMP(0)) + 3));
  TMP(1) = Zelk_字符串拼接(ARG(0), Zelk_字符串拼接(ZK_S(" "), Zelk_字符串拼接(TMP(0), ZK_S("  "))));
  ZK_CALL(笔::标准错误打印行, TMP(1));
  ZK_CALL(获取输出, ARG(0), ARG(1));
  TMP(1) = RESULT;
  ZK_GC_ROOM(zk::room<&Zelk_字符串拼接>(ZK_S("标准输出："), zk::ptr(TMP(1))[1]));
  ZK_CALL(笔::标准错误打印行, Zelk_字符串拼接(ZK_S("标准输出："), zk::ptr(TMP(1))[1]));
  ZK_GC_ROOM(zk::room<&Zelk_字符串拼接>(ZK_S("错误输出："), zk::ptr(TMP(1))[2]));
  ZK_CALL(笔::标准错误打印行, Zelk_字符串拼接(ZK_S("错误输出："), zk::ptr(TMP(1))[2]));
  if (zk::truthy(zk::ptr(TMP(1))[0])) ZK_RETURN(zk::null());
  ZK_CALL(命令输出错误文字, ZK_S("命令执行失败"), ARG(0), TMP(0), zk::ptr(TMP(1))[1], zk::ptr(TMP(1))[2]);
  ZK_TAIL(异常::发生事故, RESULT);
  ZK_END
}

// TMP(0): the arguments joined by spaces; TMP(1): the capture result.
ZK_FN(成功运行, 2, 2) {
  ZK_BEGIN
  ZK_CALL(字符串术::间合, ZK_S(" "), ARG(1));
  TMP(0) = RESULT;
  ZK_CALL(获取输出, ARG(0), ARG(1));
  TMP(1) = RESULT;
  if (zk::truthy(zk::ptr(TMP(1))[0])) ZK_RETURN(zk::null());
  ZK_CALL(命令输出错误文字, ZK_S("命令执行失败：\n"), ARG(0), TMP(0), zk::ptr(TMP(1))[1], zk::ptr(TMP(1))[2]);
  ZK_TAIL(异常::发生事故, RESULT);
  ZK_END
}

}  // namespace 子进程
