// Synchronous access to files and directories: each definition is one runtime primitive. Those
// whose results are as large as the data (contents, listings, paths) use the primitives' forms,
// which gather outside the heap and build once the body has made room.
#include "标准库/操作系统/文件系统.hpp"

#include "runtime/file.hpp"
#include "标准库/数学运算/数组转换.hpp"

namespace 文件系统 {

ZK_MODULE("标准库/操作系统/文件系统");

using zk::file::Form;

ZK_FN(读文件, 1, 0) {
  ZK_NATIVE(zk::file::Reading, r);
  ZK_BEGIN
  r.open(ARG(0), Form::Text);
  ZK_GC_ROOM(r.room());
  if (!r.read_in_place()) ZK_GC_ROOM(r.room());
  ZK_RETURN(r.value());
  ZK_END
}

ZK_WRAP(删文件, Zelk_同步删除文件);

ZK_FN(写文件, 2, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_同步写入文件(ARG(0), ARG(1)));
  ZK_END
}

ZK_FN(读文件字节串, 1, 0) {
  ZK_NATIVE(zk::file::Reading, r);
  ZK_BEGIN
  r.open(ARG(0), Form::Bytes);
  ZK_GC_ROOM(r.room());
  if (!r.read_in_place()) ZK_GC_ROOM(r.room());
  ZK_RETURN(r.value());
  ZK_END
}

ZK_FN(写文件字节串, 2, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_同步写入文件字节串(ARG(0), ARG(1)));
  ZK_END
}

ZK_ALIAS(读, 读文件);

ZK_FN(读文件夹, 1, 0) {
  ZK_NATIVE(zk::file::Listing, l);
  ZK_BEGIN
  l.gather(ARG(0));
  ZK_GC_ROOM(l.room());
  {
    Value counted = l.value();
    ZK_TAIL(数组转换::数组转多态列, counted);
  }
  ZK_END
}

ZK_WRAP(其文件夹乎, Zelk_路径是文件夹);
ZK_WRAP(路径是文件夹, Zelk_路径是文件夹);
ZK_WRAP(路径是普通文件, Zelk_路径是普通文件);
ZK_WRAP(路径存在, Zelk_路径存在);
ZK_WRAP(获得文件修改时间, Zelk_获取文件修改时间);

// The argument is ignored.
ZK_FN(获取当前路径, 1, 0) {
  ZK_NATIVE(zk::file::Directory, d);
  ZK_BEGIN
  d.gather();
  ZK_GC_ROOM(d.room());
  ZK_RETURN(d.value());
  ZK_END
}

ZK_WRAP(切换当前路径, Zelk_切换当前工作目录);
ZK_WRAP(路径可执行, Zelk_路径可执行);

ZK_FN(查找可执行程序, 1, 0) {
  ZK_NATIVE(zk::file::Executable, e);
  ZK_BEGIN
  e.gather(ARG(0));
  ZK_GC_ROOM(e.room());
  ZK_RETURN(e.value());
  ZK_END
}

// 读 holds the very closure of 读文件.

}  // namespace 文件系统
