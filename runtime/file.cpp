// Files and directories. Every primitive opens and closes what it uses within the one call; the
// only memory it keeps is the heap value it returns.
#include "runtime/file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>
#if defined(__APPLE__)
#include <sys/acl.h>
#include <sys/mount.h>
#else
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/frame.hpp"
#include "runtime/heap.hpp"
#include "runtime/primitive.hpp"
#include "runtime/string.hpp"

namespace {

// A path as the system is given it: a copy of its bytes with a NUL after them, so that a static
// string over bytes with no NUL of their own is read safely.
class Path {
 public:
  explicit Path(Value v, const char* no_memory = "复制路径时无法分配内存") {
    uint64_t n;
    const unsigned char* p = zk::bytes_of(v, &n);
    p_ = static_cast<char*>(std::malloc(n + 1));
    if (p_ == nullptr) 报错并中止(no_memory);
    std::memcpy(p_, p, n);
    p_[n] = 0;
    n_ = n;
    usable_ = std::memchr(p_, 0, n) == nullptr;
  }
  ~Path() { std::free(p_); }
  Path(const Path&) = delete;
  Path& operator=(const Path&) = delete;

  const char* c_str() const { return p_; }
  char* data() { return p_; }
  uint64_t size() const { return n_; }
  // False when the path holds a NUL: the system would see a shorter path, naming another file.
  bool usable() const { return usable_; }

 private:
  char* p_;
  uint64_t n_;
  bool usable_;
};

// The line naming the path that precedes a fatal error: the text, the path's bytes, a line feed.
void say(const char* what, const Path& p) {
  std::fflush(stdout);
  std::fputs(what, stderr);
  std::fwrite(p.c_str(), 1, p.size(), stderr);
  std::fputc('\n', stderr);
}

[[noreturn]] void fail(const char* what, const Path& p, const char* message) {
  say(what, p);
  报错并中止(message);
}

int stat_path(const Path& p, struct stat* st) {
  if (!p.usable()) {
    errno = EINVAL;
    return -1;
  }
  return ::stat(p.c_str(), st);
}

int open_path(const Path& p, int flags, mode_t mode = 0) {
  if (!p.usable()) {
    errno = EINVAL;
    return -1;
  }
  for (;;) {
    int fd = ::open(p.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

uint64_t free_slots() { return uint64_t(当前堆结束 - Zelk_当前分配指针); }

// The primitives never collect: without room for their result they stop with the heap's error.
void need_room(uint64_t n) {
  if (free_slots() < n) zk::heap_exhausted(n);
}

// A primitive's result: the form's steps, with the room checked instead of made.
template <class Form>
Value built(Form& f) {
  need_room(f.room());
  return f.value();
}

Value empty_string() { return Zelk_创建堆字节串(nullptr, 0); }

// ---- Reading ----

struct ReadMessages {
  const char* failed;      // the file cannot be opened or read
  const char* no_size;     // fstat failed
  const char* no_memory;   // the buffer for contents of unknown size
  const char* short_read;  // a regular file ended before its size; null: what was read is the contents
  const char* close_failed;
};

constexpr ReadMessages kReadText = {"读取文件失败", "读取文件失败", "读取文件时无法分配内存", nullptr, nullptr};
constexpr ReadMessages kReadBytes = {"读取文件字节串失败", "读取文件字节串时无法确定文件大小",
                                     "读取文件字节串时无法分配内存", "读取文件字节串时未能读完整个文件",
                                     "关闭已读取文件失败"};

// Reads until n bytes are in or the file ends. Returns 0 or the error number.
int read_up_to(int fd, char* dst, uint64_t n, uint64_t* got) {
  *got = 0;
  while (*got < n) {
    uint64_t want = n - *got;
    if (want > (uint64_t(1) << 30)) want = uint64_t(1) << 30;
    ssize_t r = ::read(fd, dst + *got, size_t(want));
    if (r > 0) {
      *got += uint64_t(r);
    } else if (r == 0) {
      return 0;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

// Closes a file that was read; a failure matters only where the form says so.
void close_read(int fd, const ReadMessages& m) {
  if (::close(fd) != 0 && errno != EINTR && m.close_failed) 报错并中止(m.close_failed);
}

// The heap string whose bytes were read straight into the free heap: they start one slot above
// the allocation pointer, where its header goes.
Value commit_in_place(uint64_t len) {
  uint64_t slots = zk::string_slots(len);
  Value* h = zk::alloc(slots);
  char* bytes = reinterpret_cast<char*>(h + 1);
  // The NUL and the padding: the free heap is zero, but nothing here depends on it.
  std::memset(bytes + len, 0, (slots - 1) * sizeof(Value) - len);
  uint64_t c = (len + 1) * 65536;
  h[0] = Value{0, c + zk::K串头};
  return Value{uint64_t(h), c + zk::K堆串};
}

// The rest of a file whose size was not known: the first `have` bytes are at dst (in the free
// heap, cleared again here before anything can collect), the probe's bytes follow them. Gives a
// block of the whole contents from malloc and closes the file.
char* read_rest(int fd, const Path& path, const ReadMessages& m, char* dst, uint64_t have, const char* probe,
                uint64_t probe_len, uint64_t* length) {
  uint64_t len = have + probe_len, cap = 2 * len < 65536 ? 65536 : 2 * len;
  if (cap > zk::kMaxStringBytes + 1) cap = len > zk::kMaxStringBytes + 1 ? len : zk::kMaxStringBytes + 1;
  char* b = static_cast<char*>(std::malloc(cap));
  if (b == nullptr) {
    ::close(fd);
    报错并中止(m.no_memory);
  }
  std::memcpy(b, dst, have);
  std::memset(dst, 0, have);
  std::memcpy(b + have, probe, probe_len);
  for (;;) {
    if (len > zk::kMaxStringBytes) {
      ::close(fd);
      报错并中止("字节串长度超过运行时上限");
    }
    if (len == cap) {
      // One byte past the longest string is enough to know that the contents are too long.
      uint64_t grown = cap * 2 < zk::kMaxStringBytes + 1 ? cap * 2 : zk::kMaxStringBytes + 1;
      char* nb = static_cast<char*>(std::realloc(b, grown));
      if (nb == nullptr) {
        ::close(fd);
        报错并中止(m.no_memory);
      }
      b = nb;
      cap = grown;
    }
    ssize_t r = ::read(fd, b + len, size_t(cap - len < (uint64_t(1) << 30) ? cap - len : uint64_t(1) << 30));
    if (r > 0) {
      len += uint64_t(r);
    } else if (r == 0) {
      break;
    } else if (errno != EINTR) {
      ::close(fd);
      fail("无法读取文件：", path, m.failed);
    }
  }
  close_read(fd, m);
  *length = len;
  return b;
}

// ---- Writing ----

// Makes one directory; one that exists already is accepted when it is a directory.
bool make_one(const char* p) {
  if (::mkdir(p, 0777) == 0) return true;
  int e = errno;
  struct stat st;
  if (::stat(p, &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  errno = e;
  return false;
}

// Makes the directory dir[0..n) with every missing parent: each prefix that ends before a "/"
// after the first character, then the whole. dir is changed while it runs and restored.
bool make_directories(char* dir, uint64_t n) {
  char end = dir[n];
  dir[n] = 0;
  // Most writes go to a directory that is there: one test instead of two calls per level.
  struct stat st;
  bool ok = true, there = ::stat(dir, &st) == 0 && S_ISDIR(st.st_mode);
  for (uint64_t i = 1; ok && !there && i < n; i++) {
    if (dir[i] != '/') continue;
    dir[i] = 0;
    ok = make_one(dir);
    dir[i] = '/';
  }
  if (ok && !there) ok = make_one(dir);
  dir[n] = end;
  return ok;
}

struct WriteMessages {
  const char* failed;
  const char* no_copy;       // the copy of the path
  const char* close_failed;  // null: a failing close is a failed write (it may lose the data)
  const char* not_string;    // the value to write is no string
};
constexpr WriteMessages kWriteText = {"写入文件失败", "写入文件时无法复制文件名", nullptr, "写入文件的内容不是字符串"};
constexpr WriteMessages kWriteBytes = {"写入文件字节串失败", "写入文件字节串时无法复制文件名", "关闭已写入文件失败",
                                       "写入文件字节串的内容不是字节串"};

// Writes all n bytes. Returns 0 or the error number.
int write_fully(int fd, const char* bytes, uint64_t n) {
  uint64_t done = 0;
  while (done < n) {
    uint64_t want = n - done;
    if (want > (uint64_t(1) << 30)) want = uint64_t(1) << 30;
    ssize_t r = ::write(fd, bytes + done, size_t(want));
    if (r > 0)
      done += uint64_t(r);
    else if (r == 0)
      return EIO;
    else if (errno != EINTR)
      return errno;
  }
  return 0;
}

// Closes a file that was written: false when the close reports an error (the data may be lost).
bool close_written(int fd) { return ::close(fd) == 0 || errno == EINTR; }

// Writes into the file itself, created or truncated: the way for what cannot be replaced.
void write_in_place(const Path& path, const char* bytes, uint64_t n, const WriteMessages& m) {
  int fd = open_path(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) fail("无法打开文件：", path, m.failed);
  if (write_fully(fd, bytes, n) != 0) {
    ::close(fd);
    fail("无法写入文件：", path, m.failed);
  }
  if (!close_written(fd)) {
    if (m.close_failed) 报错并中止(m.close_failed);
    fail("无法写入文件：", path, m.failed);
  }
}

// What a replace needs of the system where Linux and macOS differ: the sync of the data, the
// extended attributes (ACLs among them on Linux) and the links that name descriptors.
namespace sys {

int sync_data(int fd) {
  for (;;) {
#if defined(__APPLE__)
    // fsync leaves the data in the drive's cache there.
    int r = ::fcntl(fd, F_FULLFSYNC) == 0 ? 0 : ::fsync(fd);
#else
    int r = ::fdatasync(fd);
#endif
    if (r == 0 || errno != EINTR) return r;
  }
}

#if defined(__APPLE__)
constexpr int kNoAttribute = ENOATTR;
ssize_t list_attrs(const char* p, char* b, size_t n) { return ::listxattr(p, b, n, 0); }
ssize_t get_attr(const char* p, const char* k, char* b, size_t n) { return ::getxattr(p, k, b, n, 0, 0); }
ssize_t fget_attr(int fd, const char* k, char* b, size_t n) { return ::fgetxattr(fd, k, b, n, 0, 0); }
int fset_attr(int fd, const char* k, const char* v, size_t n) { return ::fsetxattr(fd, k, v, n, 0, 0); }
// An ACL is no extended attribute there: a file that has one is written in place.
bool has_other_metadata(const char* p) {
  acl_t a = ::acl_get_file(p, ACL_TYPE_EXTENDED);
  if (a == nullptr) return false;
  ::acl_free(a);
  return true;
}
constexpr bool is_access_acl(const char*) { return false; }
int drop_inherited_acl(int) { return 0; }
constexpr bool dropped_by_a_write(const char*) { return false; }
// /dev/stdout and /dev/fd/N: devfs and fdesc links name descriptors.
bool names_descriptors(const char* dir) {
  struct statfs s;
  return ::statfs(dir, &s) == 0 && (std::strcmp(s.f_fstypename, "devfs") == 0 || std::strcmp(s.f_fstypename, "fdesc") == 0);
}
#else
constexpr int kNoAttribute = ENODATA;
ssize_t list_attrs(const char* p, char* b, size_t n) { return ::listxattr(p, b, n); }
ssize_t get_attr(const char* p, const char* k, char* b, size_t n) { return ::getxattr(p, k, b, n); }
ssize_t fget_attr(int fd, const char* k, char* b, size_t n) { return ::fgetxattr(fd, k, b, n); }
int fset_attr(int fd, const char* k, const char* v, size_t n) { return ::fsetxattr(fd, k, v, n, 0); }
bool has_other_metadata(const char*) { return false; }
constexpr char kAccessAcl[] = "system.posix_acl_access";
bool is_access_acl(const char* name) { return std::strcmp(name, kAccessAcl) == 0; }
// A directory's default ACL gives the temporary an access ACL that the old file may not have had.
int drop_inherited_acl(int fd) {
  if (::fremovexattr(fd, kAccessAcl) == 0 || errno == kNoAttribute || errno == ENOTSUP) return 0;
  return errno;
}
// The system removes file capabilities whenever a file is written.
bool dropped_by_a_write(const char* name) { return std::strcmp(name, "security.capability") == 0; }
// Links in /proc (/proc/self/fd/1, which /dev/stdout names) stand for open descriptors.
bool names_descriptors(const char* dir) {
  struct statfs s;
  return ::statfs(dir, &s) == 0 && s.f_type == PROC_SUPER_MAGIC;
}
#endif

}  // namespace sys

// An attribute's value (or the list of names) read with a growing buffer: read(buffer, size)
// answers as the system calls do. 0 or the error number.
template <class Read>
int read_grown(std::vector<char>& b, Read read, ssize_t* n) {
  for (;;) {
    *n = read(b.data(), b.size());
    if (*n >= 0) return 0;
    if (errno != ERANGE) return errno;
    ssize_t need = read(nullptr, 0);
    if (need < 0) return errno;
    b.resize(size_t(need) + 256);
  }
}

// Gives the file open at fd the extended attributes of the file at old (its ACL among them on
// Linux), and no access ACL that old lacks. 0, or the error number of the step that failed.
int copy_attributes(const char* old, int fd) {
  if (sys::has_other_metadata(old)) return EOPNOTSUPP;
  std::vector<char> names(1024), value(1024), now(1024);
  ssize_t n;
  int e = read_grown(names, [&](char* b, size_t k) { return sys::list_attrs(old, b, k); }, &n);
  if (e == ENOTSUP) return 0;  // a file system without them
  if (e != 0) return e;
  bool acl = false;
  for (ssize_t at = 0; at < n; at += ssize_t(std::strlen(names.data() + at)) + 1) {
    const char* name = names.data() + at;
    acl = acl || sys::is_access_acl(name);
    if (sys::dropped_by_a_write(name)) continue;
    ssize_t v, w;
    e = read_grown(value, [&](char* b, size_t k) { return sys::get_attr(old, name, b, k); }, &v);
    if (e == sys::kNoAttribute) continue;  // removed meanwhile
    if (e != 0) return e;
    // What the system gave the new file already (a security label) is left as it is.
    if (read_grown(now, [&](char* b, size_t k) { return sys::fget_attr(fd, name, b, k); }, &w) == 0 && w == v &&
        std::memcmp(now.data(), value.data(), size_t(v)) == 0)
      continue;
    if (sys::fset_attr(fd, name, value.data(), size_t(v)) != 0) return errno;
  }
  return acl ? 0 : sys::drop_inherited_acl(fd);
}

// The temporary being written, removed by the handlers of the signals that end the process.
std::atomic<const char*> g_in_flight{nullptr};
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};

void remove_in_flight(int sig) {
  const char* t = g_in_flight.exchange(nullptr);
  if (t != nullptr) ::unlink(t);
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  ::sigaction(sig, &sa, nullptr);
  // Blocked until the handler returns, then the default action ends the process.
  ::raise(sig);
}

// Installed at the first replace, for the signals whose action is still the default one: a
// program that handles or ignores one keeps its choice (it then goes on, and so does the write).
void watch_ending_signals() {
  static bool watched = false;
  if (watched) return;
  watched = true;
  for (int s : kEndingSignals) {
    struct sigaction old;
    if (::sigaction(s, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
    struct sigaction sa {};
    sa.sa_handler = remove_in_flight;
    sigemptyset(&sa.sa_mask);
    for (int o : kEndingSignals) sigaddset(&sa.sa_mask, o);
    sa.sa_flags = SA_RESTART;
    ::sigaction(s, &sa, nullptr);
  }
}

// A new file in the directory dir[0..dir_len) of the target, named after it: "." the name (cut
// to fit), "." eight random hexadecimal digits and ".zk-tmp". Returns its descriptor, or -1 with
// errno.
int make_temporary(const char* target, uint64_t size, uint64_t dir_len, mode_t mode, char* name) {
  uint64_t base_len = size - dir_len;
  if (base_len > 200) base_len = 200;
  std::memcpy(name, target, dir_len);
  char* at = name + dir_len;
  *at++ = '.';
  std::memcpy(at, target + dir_len, base_len);
  at += base_len;
  *at++ = '.';
  static uint64_t counter;
  for (int attempt = 0; attempt < 100; attempt++) {
    struct timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    uint64_t x = (uint64_t(t.tv_nsec) ^ (uint64_t(t.tv_sec) << 30) ^ (uint64_t(::getpid()) << 40)) + ++counter *
                 0x9E3779B97F4A7C15ull;
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 32;
    for (int i = 0; i < 8; i++) at[i] = "0123456789abcdef"[(x >> (4 * i)) & 15];
    std::memcpy(at + 8, ".zk-tmp", 8);
    int fd;
    do fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// How a step of a replace ended: done, refused in a way that writing in place gets round without
// losing what the user had, or failed (the write fails, the target stays as it was).
enum class Step { Done, InPlace, Failed, CloseFailed };

// What a replace keeps of the old file: owner and group, attributes and ACLs, the permission bits
// (the set-id bits are dropped, as a write by anyone but the privileged drops them). Owner or
// attributes that cannot be given to the temporary leave the file to be written in place.
Step keep_metadata(int fd, const char* target, const struct stat* old) {
  if (::fchown(fd, old->st_uid, old->st_gid) != 0)
    return errno == EPERM || errno == EINVAL ? Step::InPlace : Step::Failed;
  int e = copy_attributes(target, fd);
  if (e == EPERM || e == EACCES || e == ENOTSUP || e == EOPNOTSUPP) return Step::InPlace;
  if (e != 0) return Step::Failed;
  // Last: it sets an ACL's mask from the group bits, as the old file had them.
  return ::fchmod(fd, old->st_mode & 0777) == 0 ? Step::Done : Step::Failed;
}

Step fill_and_rename(int fd, const char* name, const char* target, const char* bytes, uint64_t n,
                     const struct stat* old) {
  Step s = write_fully(fd, bytes, n) == 0 ? Step::Done : Step::Failed;
  if (s == Step::Done && old) s = keep_metadata(fd, target, old);
  // The data is on the disk before the rename can be: a crash then finds the old file or the new
  // one, never an empty one. A new file has nothing to lose.
  if (s == Step::Done && old && sys::sync_data(fd) != 0) s = Step::Failed;
  if (!close_written(fd) && s == Step::Done) s = Step::CloseFailed;
  if (s != Step::Done) return s;
  if (::rename(name, target) == 0) return Step::Done;
  // A file that is a mount point of its own (EBUSY, EXDEV), or another's in a sticky directory.
  return errno == EBUSY || errno == EXDEV || errno == EPERM || errno == EACCES ? Step::InPlace : Step::Failed;
}

// Replaces the regular file at target (or makes a new one), which a write to path reaches, by a
// complete temporary beside it renamed over it: a failure at any step removes the temporary and
// leaves the target as it was. False when the file is to be written in place instead: the
// directory refuses a new entry, or the temporary cannot take the old file's place or what it
// had. A full disk, no inodes left or a device error is a failure, never a write in place, which
// would leave a partial file.
bool write_replacing(const Path& path, const std::string& target, const char* bytes, uint64_t n,
                     const struct stat* old, const WriteMessages& m) {
  uint64_t dir_len = target.size();
  while (dir_len > 0 && target[dir_len - 1] != '/') dir_len--;
  char* name = static_cast<char*>(std::malloc(dir_len + 200 + 18));
  if (name == nullptr) 报错并中止(m.no_copy);
  watch_ending_signals();
  int fd = make_temporary(target.c_str(), target.size(), dir_len, old ? 0600 : 0666, name);
  if (fd < 0) {
    int e = errno;
    std::free(name);
    // Refusals of a new entry or of the temporary's longer name, and a missing directory, which
    // the open in place reports.
    if (e == EACCES || e == EPERM || e == EROFS || e == ENAMETOOLONG || e == ENOENT || e == ENOTDIR) return false;
    fail("无法写入文件：", path, m.failed);
  }
  g_in_flight.store(name);
  Step s = fill_and_rename(fd, name, target.c_str(), bytes, n, old);
  if (s != Step::Done) ::unlink(name);
  g_in_flight.store(nullptr);
  std::free(name);
  if (s == Step::Done) return true;
  if (s == Step::InPlace) return false;
  if (s == Step::CloseFailed && m.close_failed) 报错并中止(m.close_failed);
  fail("无法写入文件：", path, m.failed);
}

// The file that a write to path reaches: path, or the end of its chain of symbolic links (a
// relative link read from the link's directory), with *st its lstat.
enum class Found { File, Nothing, InPlace };
Found resolve(const char* path, std::string& at, struct stat* st) {
  at = path;
  for (int links = 0; links <= 40; links++) {
    if (::lstat(at.c_str(), st) != 0) return errno == ENOENT ? Found::Nothing : Found::InPlace;
    if (!S_ISLNK(st->st_mode)) return Found::File;
    size_t dir_len = at.size();
    while (dir_len > 0 && at[dir_len - 1] != '/') dir_len--;
    std::string dir = at.substr(0, dir_len);
    if (sys::names_descriptors(dir.empty() ? "." : dir.c_str())) return Found::InPlace;
    char link[4096];
    ssize_t k = ::readlink(at.c_str(), link, sizeof link);
    if (k <= 0 || size_t(k) == sizeof link) return Found::InPlace;
    at = link[0] == '/' ? std::string(link, size_t(k)) : dir + std::string(link, size_t(k));
    if (at.back() == '/') return Found::InPlace;
  }
  return Found::InPlace;
}

// Writes every byte of the string: a text holding a NUL is written whole, as it was read. A
// regular file with one link, or a path where nothing is yet, is replaced whole, through its
// symbolic links (which stay); anything else is written in place: a device, a FIFO, a
// descriptor such as /dev/stdout, a file with other names (which would keep the old contents).
Value write_whole(Value path_value, Value data, zk::file::Form form) {
  const WriteMessages& m = form == zk::file::Form::Text ? kWriteText : kWriteBytes;
  if (!zk::is_string(data)) 报错并中止(m.not_string);
  Path path(path_value, m.no_copy);
  if (path.usable()) {
    char* p = path.data();
    uint64_t slash = path.size();
    while (slash > 0 && p[slash - 1] != '/') slash--;
    // The directory is what comes before the last "/"; a file right under "/" needs none.
    if (slash > 1 && !make_directories(p, slash - 1))
      fail("无法递归创建文件夹：", path, "创建文件夹失败");
  }
  uint64_t n;
  const char* bytes = reinterpret_cast<const char*>(zk::bytes_of(data, &n));
  if (path.usable() && path.size() > 0 && path.c_str()[path.size() - 1] != '/') {
    std::string target;
    struct stat st;
    Found f = resolve(path.c_str(), target, &st);
    if (f == Found::File && S_ISREG(st.st_mode)) {
      // Replacing must not get round what opening the file would refuse.
      if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) fail("无法打开文件：", path, m.failed);
      if (st.st_nlink == 1 && write_replacing(path, target, bytes, n, &st, m)) return zk::null();
    } else if (f == Found::Nothing && write_replacing(path, target, bytes, n, nullptr, m)) {
      return zk::null();
    }
  }
  write_in_place(path, bytes, n, m);
  return zk::null();
}

// ---- Listing ----

// ---- Tests of a path ----

Value test_kind(Value path_value, mode_t type, const char* message) {
  Path path(path_value);
  struct stat st;
  if (stat_path(path, &st) != 0) fail("无法读取路径状态：", path, message);
  return zk::boolean((st.st_mode & S_IFMT) == type);
}

bool qualifies(const char* candidate) {
  struct stat st;
  return ::stat(candidate, &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate, X_OK) == 0;
}

}  // namespace

// ---- The forms of the data-sized results ----

namespace zk::file {

struct Reading::State {
  State(Value path, Form form) : m(form == Form::Text ? kReadText : kReadBytes), path(path) {}
  const ReadMessages& m;
  Path path;
  int fd = -1;
  uint64_t size = 0, len = 0;
  char* outside = nullptr;  // the contents outside the heap, once the file went past its size
};

Reading::~Reading() {
  if (s_ == nullptr) return;
  if (s_->fd >= 0) ::close(s_->fd);
  std::free(s_->outside);
  delete s_;
}

void Reading::open(Value path_value, Form form) {
  s_ = new State(path_value, form);
  const ReadMessages& m = s_->m;
  const Path& path = s_->path;
  int fd = open_path(path, O_RDONLY);
  if (fd < 0) fail("无法打开文件：", path, m.failed);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    fail("无法读取文件：", path, m.no_size);
  }
  // A directory opens, but has no contents to read.
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    fail("无法读取文件：", path, m.failed);
  }
  // Only a regular file's size is known beforehand; anything else is read as a stream.
  uint64_t size = S_ISREG(st.st_mode) && st.st_size > 0 ? uint64_t(st.st_size) : 0;
  if (size > zk::kMaxStringBytes) {
    ::close(fd);
    报错并中止(form == Form::Bytes && size > zk::kMaxStringBytes + 1 ? "文件过大，无法读入字节串"
                                                            : "字节串长度超过运行时上限");
  }
  s_->fd = fd;
  s_->size = size;
}

uint64_t Reading::room() const { return zk::string_slots(s_->outside ? s_->len : s_->size); }

bool Reading::read_in_place() {
  const ReadMessages& m = s_->m;
  const Path& path = s_->path;
  int fd = s_->fd;
  s_->fd = -1;
  // The bytes go straight to where the string will be, one slot above the allocation pointer.
  char* dst = reinterpret_cast<char*>(Zelk_当前分配指针 + 1);
  uint64_t got;
  if (read_up_to(fd, dst, s_->size, &got) != 0) {
    std::memset(dst, 0, got);
    ::close(fd);
    fail("无法读取文件：", path, m.failed);
  }
  if (got < s_->size) {
    if (m.short_read) {
      ::close(fd);
      报错并中止(m.short_read);
    }
  } else {
    // The size was right only if the file ends here: a file that grew, or one whose size the
    // system reports as 0 (/proc), goes on.
    char probe[16384];
    uint64_t more;
    if (read_up_to(fd, probe, sizeof probe, &more) != 0) {
      std::memset(dst, 0, got);
      ::close(fd);
      fail("无法读取文件：", path, m.failed);
    }
    if (more > 0) {
      s_->outside = read_rest(fd, path, m, dst, got, probe, more, &s_->len);
      return false;
    }
  }
  close_read(fd, m);
  s_->len = got;
  return true;
}

bool Reading::read_already() const { return s_->fd < 0; }

void Reading::read_whole_outside() {
  // With a size of 0 the read in place writes no byte at the allocation pointer: it probes past
  // the size and reads the rest outside the heap.
  if (s_->size == 0 && s_->fd >= 0) read_in_place();
}

Value Reading::value() {
  if (s_->outside == nullptr) return commit_in_place(s_->len);
  Value v = Zelk_创建堆字节串(s_->outside, s_->len);
  std::free(s_->outside);
  s_->outside = nullptr;
  return v;
}

Listing::~Listing() {
  std::free(ends_);
  std::free(names_);
}

void Listing::gather(Value path_value) {
  Path path(path_value);
  DIR* d = nullptr;
  if (path.usable()) d = ::opendir(path.c_str());
  if (d == nullptr) {
    say("无法打开文件夹：", path);
    std::fflush(stderr);
    报错并中止("无法读取文件夹");
  }
  // The names, one after the other, and where each ends; both outside the heap until the count
  // and sizes are known, so that room for all of them is made at once.
  uint64_t cap = 32, bytes_cap = 4096, bytes_len = 0;
  ends_ = static_cast<uint64_t*>(std::malloc(cap * sizeof(uint64_t)));
  names_ = static_cast<char*>(std::malloc(bytes_cap));
  if (ends_ == nullptr || names_ == nullptr) 报错并中止("无法分配目录条目");
  for (;;) {
    errno = 0;
    struct dirent* e = ::readdir(d);
    if (e == nullptr) {
      if (errno != 0) 报错并中止("读取目录条目失败");
      break;
    }
    uint64_t n = std::strlen(e->d_name);
    // The array's count is 32 bits wide.
    if (count_ == 0xFFFFFFFFull) 报错并中止("目录条目过多");
    if (count_ == cap) {
      uint64_t* grown = static_cast<uint64_t*>(std::realloc(ends_, 2 * cap * sizeof(uint64_t)));
      if (grown == nullptr) 报错并中止("无法扩展目录条目");
      ends_ = grown;
      cap *= 2;
    }
    if (bytes_len + n > bytes_cap) {
      while (bytes_len + n > bytes_cap) bytes_cap *= 2;
      char* grown = static_cast<char*>(std::realloc(names_, bytes_cap));
      if (grown == nullptr) 报错并中止("无法扩展目录条目");
      names_ = grown;
    }
    std::memcpy(names_ + bytes_len, e->d_name, n);
    bytes_len += n;
    ends_[count_++] = bytes_len;
    slots_ += zk::string_slots(n);
  }
  ::closedir(d);
}

// The strings, the array and the pair.
Value Listing::value() {
  Value array = zk::tuple_of(nullptr, 0);
  if (count_ > 0) {
    Value* a = zk::alloc(count_);
    uint64_t start = 0;
    for (uint64_t i = 0; i < count_; i++) {
      a[i] = Zelk_创建堆字节串(names_ + start, ends_[i] - start);
      start = ends_[i];
    }
    array = zk::tuple_of(a, uint32_t(count_));
  }
  return zk::tuple({array, zk::prim_integer(int64_t(count_))});
}

void Directory::gather() {
  // The buffer starts at 1024 bytes and grows: a longer path is the answer, not a failure.
  size_t cap = 1024;
  char* b = static_cast<char*>(std::malloc(cap));
  if (b == nullptr) 报错并中止("无法为当前工作目录分配路径缓冲区");
  while (::getcwd(b, cap) == nullptr) {
    if (errno != ERANGE || cap > (size_t(1) << 30)) 报错并中止("无法获取当前工作目录");
    cap *= 2;
    char* nb = static_cast<char*>(std::realloc(b, cap));
    if (nb == nullptr) 报错并中止("无法为当前工作目录分配路径缓冲区");
    b = nb;
  }
  path.assign(b);
  std::free(b);
}

uint64_t Directory::room() const { return zk::string_slots(path.size()); }

Value Directory::value() const { return Zelk_创建堆字节串(path.data(), path.size()); }

void Executable::gather(Value name_value) {
  Path name(name_value, "查找可执行程序时无法分配内存");
  if (!name.usable()) return;  // No file has a name holding a NUL.
  if (std::memchr(name.c_str(), '/', name.size()) != nullptr) {
    found = qualifies(name.c_str());
    if (found) path.assign(name.c_str(), name.size());
    return;
  }
  const char* dirs = std::getenv("PATH");
  if (dirs == nullptr) dirs = "/usr/local/bin:/usr/bin:/bin";
  uint64_t plen = std::strlen(dirs);
  // Large enough for any entry, "/", the name and a NUL (an empty entry becomes ".").
  char* candidate = static_cast<char*>(std::malloc(plen + name.size() + 3));
  if (candidate == nullptr) 报错并中止("查找可执行程序时无法分配内存");
  for (const char* entry = dirs;;) {
    const char* colon = std::strchr(entry, ':');
    uint64_t n = colon ? uint64_t(colon - entry) : std::strlen(entry);
    uint64_t k = 0;
    if (n == 0) {
      candidate[k++] = '.';
    } else {
      std::memcpy(candidate, entry, n);
      k = n;
    }
    candidate[k++] = '/';
    std::memcpy(candidate + k, name.c_str(), name.size() + 1);
    if (qualifies(candidate)) {
      found = true;
      path.assign(candidate, k + name.size());
      break;
    }
    if (colon == nullptr) break;
    entry = colon + 1;
  }
  std::free(candidate);
}

uint64_t Executable::room() const { return zk::string_slots(path.size()) + 2; }

Value Executable::value() const {
  Value text = Zelk_创建堆字节串(path.data(), path.size());
  return zk::tuple({zk::boolean(found), text});
}

}  // namespace zk::file

namespace {

std::string path_key(Value path) {
  uint64_t n;
  const unsigned char* p = zk::bytes_of(path, &n);
  return std::string(reinterpret_cast<const char*>(p), n);
}

// What a room rule read, for the primitive called next on the same path.
struct PendingReading {
  std::string path;
  zk::file::Form form{};
  std::unique_ptr<zk::file::Reading> r;
} g_pending_reading;
struct PendingListing {
  std::string path;
  std::unique_ptr<zk::file::Listing> l;
} g_pending_listing;

std::unique_ptr<zk::file::Reading> opened(Value path, zk::file::Form form) {
  PendingReading& p = g_pending_reading;
  if (p.r && p.form == form && p.path == path_key(path)) return std::move(p.r);
  auto r = std::make_unique<zk::file::Reading>();
  r->open(path, form);
  return r;
}

Value read_whole(Value path, zk::file::Form form) {
  std::unique_ptr<zk::file::Reading> r = opened(path, form);
  zk::take_room(r->room());
  need_room(r->room());
  if (!r->read_already() && !r->read_in_place()) need_room(r->room());
  return r->value();
}

}  // namespace

uint64_t zk::file::read_room(Value path, Form form) {
  auto r = std::make_unique<Reading>();
  r->open(path, form);
  r->read_whole_outside();
  uint64_t room = r->room();
  g_pending_reading = PendingReading{path_key(path), form, std::move(r)};
  return room;
}

uint64_t zk::file::listing_room(Value path) {
  auto l = std::make_unique<Listing>();
  l->gather(path);
  uint64_t room = l->room();
  g_pending_listing = PendingListing{path_key(path), std::move(l)};
  return room;
}

extern "C" {

Value Zelk_同步读取文件(Value path) { return read_whole(path, zk::file::Form::Text); }
Value Zelk_同步读取文件字节串(Value path) { return read_whole(path, zk::file::Form::Bytes); }
Value Zelk_同步写入文件(Value path, Value text) { return write_whole(path, text, zk::file::Form::Text); }
Value Zelk_同步写入文件字节串(Value path, Value bytes) { return write_whole(path, bytes, zk::file::Form::Bytes); }

Value Zelk_同步删除文件(Value path_value) {
  Path path(path_value);
  if (!path.usable() || std::remove(path.c_str()) != 0) fail("无法删除文件：", path, "删除文件失败");
  return zk::null();
}

Value Zelk_同步列出文件夹(Value path) {
  std::unique_ptr<zk::file::Listing> l;
  if (g_pending_listing.l && g_pending_listing.path == path_key(path)) {
    l = std::move(g_pending_listing.l);
  } else {
    l = std::make_unique<zk::file::Listing>();
    l->gather(path);
  }
  zk::take_room(l->room());
  return built(*l);
}

Value Zelk_路径是文件夹(Value path) { return test_kind(path, S_IFDIR, "判断路径是否为文件夹失败"); }
Value Zelk_路径是普通文件(Value path) { return test_kind(path, S_IFREG, "判断路径是否为普通文件失败"); }

Value Zelk_路径存在(Value path_value) {
  Path path(path_value);
  struct stat st;
  return zk::boolean(stat_path(path, &st) == 0);
}

Value Zelk_路径可执行(Value path_value) {
  Path path(path_value);
  return zk::boolean(path.usable() && qualifies(path.c_str()));
}

Value Zelk_获取文件修改时间(Value path_value) {
  Path path(path_value);
  struct stat st;
  if (stat_path(path, &st) != 0) fail("无法读取文件状态：", path, "获取文件修改时间失败");
  return zk::prim_integer(int64_t(st.st_mtime));
}

Value Zelk_获取当前工作目录() {
  zk::file::Directory d;
  d.gather();
  return built(d);
}

Value Zelk_切换当前工作目录(Value path_value) {
  Path path(path_value);
  int e = 0;
  if (!path.usable())
    e = EINVAL;
  else if (::chdir(path.c_str()) != 0)
    e = errno;
  if (e == 0) return zk::tuple({zk::prim_integer(0), empty_string()});
  const char* text = std::strerror(e);
  Value s = Zelk_创建堆字节串(text, std::strlen(text));
  return zk::tuple({zk::prim_integer(e), s});
}

Value Zelk_查找可执行程序(Value name) {
  zk::file::Executable e;
  e.gather(name);
  return built(e);
}

}  // extern "C"

ZK_PRIMITIVE(Zelk_同步读取文件);
ZK_PRIMITIVE(Zelk_同步删除文件);
ZK_PRIMITIVE(Zelk_同步写入文件);
ZK_PRIMITIVE(Zelk_同步读取文件字节串);
ZK_PRIMITIVE(Zelk_同步写入文件字节串);
ZK_PRIMITIVE(Zelk_同步列出文件夹);
ZK_PRIMITIVE(Zelk_路径是文件夹);
ZK_PRIMITIVE(Zelk_路径是普通文件);
ZK_PRIMITIVE(Zelk_路径存在);
ZK_PRIMITIVE(Zelk_获取文件修改时间);
ZK_PRIMITIVE(Zelk_获取当前工作目录);
ZK_PRIMITIVE(Zelk_切换当前工作目录);
ZK_PRIMITIVE(Zelk_路径可执行);
ZK_PRIMITIVE(Zelk_查找可执行程序);
