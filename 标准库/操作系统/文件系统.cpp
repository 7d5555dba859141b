// Synchronous access to files and directories: each definition is one runtime primitive. Those
// whose results are as large as the data (contents, listings, paths) use the primitives' forms
// that make room in the heap first.
#include "标准库/操作系统/文件系统.hpp"

#include "runtime/file.hpp"
#include "标准库/数学运算/数组转换.hpp"

namespace 文件系统 {

ZK_MODULE("标准库/操作系统/文件系统");

using zk::file::Form;

ZK_FN(读文件, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(zk::file::read_file(F + FS, ARG(0), Form::Text));
  ZK_END
}

ZK_FN(删文件, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_同步删除文件(ARG(0)));
  ZK_END
}

ZK_FN(写文件, 2, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_同步写入文件(ARG(0), ARG(1)));
  ZK_END
}

ZK_FN(读文件字节串, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(zk::file::read_file(F + FS, ARG(0), Form::Bytes));
  ZK_END
}

ZK_FN(写文件字节串, 2, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_同步写入文件字节串(ARG(0), ARG(1)));
  ZK_END
}

ZK_ALIAS(读, 读文件);

// The listing may collect: the closure called next is read from its cell only after it.
ZK_FN(读文件夹, 1, 0) {
  ZK_BEGIN
  {
    Value counted = zk::file::list_directory(F + FS, ARG(0));
    ZK_TAIL(数组转换::数组转多态列, counted);
  }
  ZK_END
}

ZK_FN(其文件夹乎, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_路径是文件夹(ARG(0)));
  ZK_END
}

ZK_FN(路径是文件夹, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_路径是文件夹(ARG(0)));
  ZK_END
}

ZK_FN(路径是普通文件, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_路径是普通文件(ARG(0)));
  ZK_END
}

ZK_FN(路径存在, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_路径存在(ARG(0)));
  ZK_END
}

ZK_FN(获得文件修改时间, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_获取文件修改时间(ARG(0)));
  ZK_END
}

// The argument is ignored.
ZK_FN(获取当前路径, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(zk::file::current_directory(F + FS));
  ZK_END
}

ZK_FN(切换当前路径, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_切换当前工作目录(ARG(0)));
  ZK_END
}

ZK_FN(路径可执行, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(Zelk_路径可执行(ARG(0)));
  ZK_END
}

ZK_FN(查找可执行程序, 1, 0) {
  ZK_BEGIN
  ZK_RETURN(zk::file::find_executable(F + FS, ARG(0)));
  ZK_END
}

// 读 holds the very closure of 读文件.

}  // namespace 文件系统
