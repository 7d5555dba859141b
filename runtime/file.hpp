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
#include <string>

#include "primitive.hpp"
#include "value.hpp"

extern "C" {
// The whole file as a string; reading goes on to the end of the file, so files whose size the
// system does not know beforehand (pipes, /proc) are read whole too.
Value Zelk_同步读取文件(Value path);
Value Zelk_同步读取文件字节串(Value path);
// Creates the missing directories above the file, then writes all the bytes of the string: a
// regular file (or a new one, or the final file of a symbolic link) is replaced by a complete
// temporary beside it, synced first when it replaces a file, with the old file's owner, group,
// mode, attributes and ACLs, so that a failed write or a crash leaves it as it was; a file with
// other names, one that cannot be replaced with what it had, and anything that is not a regular
// file are written in place. A value that is no string is a fatal error before anything is
// touched.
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

// The definitions' forms of the primitives whose results are as large as the data. Each gathers
// what it needs outside the heap (with the primitive's fatal errors), says how much room its
// result takes, and builds the result once the body has made that room, so that the body states
// its collection points:
//
//   ZK_NATIVE(zk::file::Listing, l);
//   l.gather(ARG(0));
//   ZK_GC_ROOM(l.room());
//   ZK_RETURN(l.value());
//
// The primitives above take the same steps and stop with the heap's fatal error when it has no
// room (they never collect).
enum class Form { Text, Bytes };

// The contents of a file. Those of a known size are read straight into the room made for them;
// read_in_place() is false when the file went on past that size, and then the bytes are outside
// the heap, room() has grown, and the room is made again before value().
class Reading {
 public:
  using zk_plain_data = void;  // owns its buffer, outside the heap: native state (ZK_NATIVE)
  Reading() = default;
  Reading(const Reading&) = delete;
  Reading& operator=(const Reading&) = delete;
  ~Reading();
  void open(Value path, Form form);
  uint64_t room() const;
  bool read_in_place();
  // Whether the contents have been read (by read_in_place, or by read_whole_outside).
  bool read_already() const;
  // For a file whose size the system reports as 0 (/proc, a pipe): reads it whole outside the
  // heap now, so that room() is what value() takes. Touches nothing in the heap.
  void read_whole_outside();
  Value value();

 private:
  struct State;
  State* s_ = nullptr;
};

// The counted array of a directory's entry names, in a pair with their count.
class Listing {
 public:
  using zk_plain_data = void;  // owns its buffer, outside the heap: native state (ZK_NATIVE)
  Listing() = default;
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;
  ~Listing();
  void gather(Value path);
  uint64_t room() const { return slots_ + count_ + 2; }
  Value value();

 private:
  uint64_t count_ = 0, slots_ = 0;
  uint64_t* ends_ = nullptr;
  char* names_ = nullptr;
};

// The working directory as a string.
struct Directory {
  std::string path;
  void gather();
  uint64_t room() const;
  Value value() const;
};

// (阳, the path found) or (阴, "") of the executable's search.
struct Executable {
  bool found = false;
  std::string path;
  void gather(Value name);
  uint64_t room() const;
  Value value() const;
};

// The room rules of the whole-file reads and the listing. Each reads what it measures and keeps
// it for the primitive that follows with the same path, which builds from it: a file may change
// between two reads, and the rule's measure must be the one the primitive builds.
uint64_t read_room(Value path, Form form);
uint64_t listing_room(Value path);

}  // namespace zk::file

ZK_ROOM(Zelk_同步读取文件, (Value path), zk::file::read_room(path, zk::file::Form::Text));
ZK_ROOM(Zelk_同步读取文件字节串, (Value path), zk::file::read_room(path, zk::file::Form::Bytes));
ZK_ROOM(Zelk_同步列出文件夹, (Value path), zk::file::listing_room(path));
