// Files and directories: whole-file reads and writes, deletion, listings, path tests, the
// working directory and the search for an executable.
//
// A path is any string value, passed to the system as its bytes; a value that is not a string
// reads as the empty path, and a path holding a NUL byte names no file (the system would see
// only its beginning), so every call on it fails with EINVAL. Failures of reading, writing,
// deleting, listing and testing are fatal errors, most after a line naming the path; changing the
// directory and finding an executable return their failure as a value.
#pragma once
#include <cstdint>

#include "value.hpp"

extern "C" {
// The whole file as a string; reading goes on to the end of the file, so files whose size the
// system does not know beforehand (pipes, /proc) are read whole too.
Value Zelk_同步读取文件(Value path);
Value Zelk_同步读取文件字节串(Value path);
// Creates the missing directories above the file, then writes all the bytes of the string: a
// regular file (or a new one) is replaced by a complete temporary beside it, so that a failed
// write leaves it as it was; anything else is written in place. A value that is no string is a
// fatal error before anything is touched.
Value Zelk_同步写入文件(Value path, Value text);
Value Zelk_同步写入文件字节串(Value path, Value bytes);
// A file or an empty directory.
Value Zelk_同步删除文件(Value path);
// The counted array of the entry names, "." and ".." included, in the system's order.
Value Zelk_同步列出文件夹(Value path);
// Tests through stat, so symbolic links are followed.
Value Zelk_路径是文件夹(Value path);
Value Zelk_路径是普通文件(Value path);
Value Zelk_路径存在(Value path);
Value Zelk_路径可执行(Value path);
// Integer: whole seconds since 1970.
Value Zelk_获取文件修改时间(Value path);
Value Zelk_获取当前工作目录();
// (0, "") or (errno, its strerror text); never fatal.
Value Zelk_切换当前工作目录(Value path);
// (阳, the path found) or (阴, ""); never fatal. A name holding "/" is its own only candidate;
// any other is looked up in the entries of PATH (or "/usr/local/bin:/usr/bin:/bin" when PATH
// is unset), an empty entry meaning the current directory. The current directory is not tried
// before PATH: a file planted there must not take the place of the program that PATH names.
Value Zelk_查找可执行程序(Value name);
}

namespace zk::file {

// The definitions' forms of the primitives whose results are as large as the data. Each is a
// collection point: it makes room for its result with everything below top live, so heap
// pointers read before it are stale after it. The argument is read before anything collects.
// The primitives above are the same with no collection: when the heap has no room they stop
// with the heap's fatal error.
enum class Form { Text, Bytes };
Value read_file(Value* top, Value path, Form form);
Value list_directory(Value* top, Value path);
Value current_directory(Value* top);
Value find_executable(Value* top, Value name);

}  // namespace zk::file
