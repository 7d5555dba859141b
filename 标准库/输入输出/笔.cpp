// The console: each definition hands its argument to one console primitive.
#include "标准库/输入输出/笔.hpp"

#include <cstring>

#include "runtime/console.hpp"

namespace 笔 {

ZK_MODULE("标准库/输入输出/笔");

ZK_WRAP(打印, Zelk_打印字符串);
ZK_WRAP(打印行, Zelk_打印行);
ZK_WRAP(标准错误打印行, Zelk_标准错误打印行);

// A line may be longer than the heap's free room: room is made for it once it has been read.
ZK_FN(尝试读取标准输入行, 1, 0) {
  ZK_NATIVE(zk::console::Line, line);
  ZK_BEGIN
  zk::console::read_line(line);
  ZK_GC_ROOM(zk::console::line_slots(line));
  ZK_RETURN(zk::console::line_value(line));
  ZK_END
}

ZK_WRAP(标准输入是终端, Zelk_标准输入是终端);
ZK_WRAP(标准输出是终端, Zelk_标准输出是终端);
ZK_WRAP(进入终端原始输入模式, Zelk_进入终端原始输入模式);
ZK_WRAP(退出终端原始输入模式, Zelk_退出终端原始输入模式);
ZK_WRAP(读取终端按键, Zelk_读取终端按键);
ZK_WRAP(写, Zelk_打印行);

// The label is text up to its first NUL, like every string handed to the console; a label that
// is not a string is empty rather than a read of whatever its payload points at.
ZK_FN(调试打印, 2, 0) {
  ZK_BEGIN
  {
    Value label = ZK_S("");
    if (zk::is_string(ARG(0))) {
      const char* p = zk::str_bytes(ARG(0));
      size_t n = zk::str_len(ARG(0));
      if (const void* z = n ? std::memchr(p, 0, n) : nullptr) n = size_t(static_cast<const char*>(z) - p);
      // A view of the label's own bytes: nothing collects before the primitive has written it.
      if (n) label = zk::static_string(p, n);
    }
    ZK_RETURN(Zelk_打印通用值(label, ARG(1)));
  }
  ZK_END
}

}  // namespace 笔
