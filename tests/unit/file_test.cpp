// Files and directories against a real directory tree that each test makes for itself: writes
// that create directories, reads of every kind of file, listings, path tests, the working
// directory and the search for an executable.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "runtime/file.hpp"
#include "runtime/heap.hpp"
#include "runtime/host.hpp"
#include "support/proc.hpp"
#include "support/tempdir.hpp"
#include "标准库/操作系统/文件系统.hpp"

namespace fs = std::filesystem;
using zk::host::call;
using zk::host::text;

namespace {

using zktest::zkeval;

using zktest::put;

struct TempDir : zktest::TempDir {
  TempDir() : zktest::TempDir("zk文件测试") {}
};

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string random_bytes(size_t n) {
  std::mt19937_64 g(42);
  std::string s(n, '\0');
  for (char& c : s) c = char(g());
  return s;
}

Value str(const std::string& s) { return Zelk_创建堆字节串(s.data(), s.size()); }

// The evaluator run in dir on one expression.
zktest::Run eval(const std::string& dir, const std::string& expr, const std::map<std::string, const char*>& env = {},
                 const std::string& input = "") {
  return zktest::run({zkeval(), "--", expr}, env, input, dir);
}

// A collection with only the handles alive.
void collect() {
  Value* top = zk::host::handle(zk::null()) + 1;
  Zelk_函数调用前垃圾回收(zk::frame_value(top), zk::integer(0));
}

std::vector<std::string> names_of(Value list) {
  std::vector<std::string> v;
  for (; zk::is_ctor(list, 2); list = zk::ptr(list)[1]) v.push_back(text(zk::ptr(list)[0]));
  EXPECT_TRUE(zk::is_ctor(list, 1)) << "the list must end with 罄";
  std::sort(v.begin(), v.end());
  return v;
}

// Restores the working directory when the test ends, however it ends.
class KeepCwd {
 public:
  KeepCwd() : fd_(open(".", O_RDONLY | O_DIRECTORY)) {}
  ~KeepCwd() {
    if (fchdir(fd_) != 0) std::abort();
    close(fd_);
  }

 private:
  int fd_;
};

// The entries of dir, sorted, without "." and "..".
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> v;
  for (auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename());
  std::sort(v.begin(), v.end());
  return v;
}

// A 1 MB tmpfs mounted on dir (made here) while the object lives; mounting needs root.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(const std::string& dir) : dir_(dir) {
    fs::create_directory(dir);
    mounted_ = mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") == 0;
    if (!mounted_) error_ = strerror(errno);
  }
  ~SmallTmpfs() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  std::string dir_, error_;
  bool mounted_ = false;
};

// The evaluator run as a user without privileges, in a directory that user owns (made here,
// inside the test's directory) and from a copy of its own there, so that it runs whoever may
// reach the build. Tests that need such a user skip where none can be had.
class AsUnprivileged {
 public:
  explicit AsUnprivileged(const TempDir& d) : user_(zktest::unprivileged_user()), dir_(d / "无特权") {
    if (!user_) return;
    chmod(d.path().c_str(), 0755);
    fs::create_directory(dir_);
    fs::copy_file(zkeval(), dir_ + "/zkeval");
    if (chown(dir_.c_str(), user_->uid, user_->gid) != 0) user_.reset();
  }
  bool usable() const { return user_.has_value(); }
  uid_t uid() const { return user_->uid; }
  const std::string& dir() const { return dir_; }
  std::string operator/(const std::string& name) const { return dir_ + "/" + name; }
  // A file of the user's own.
  void own(const std::string& path) const {
    if (chown(path.c_str(), user_->uid, user_->gid) != 0) std::abort();
  }
  zktest::Run eval(const std::string& expr) const {
    return zktest::run({dir_ + "/zkeval", "--", expr}, {}, "", dir_, 0, user_);
  }

 private:
  std::optional<zktest::User> user_;
  std::string dir_;
};

}  // namespace

TEST(文件系统, 写文件创建缺少的文件夹) {
  TempDir d;
  for (const char* expr : {"(文件系统.写文件 \"out/a/b.txt\" \"x\")", "(文件系统.写文件字节串 \"out2/a/b.txt\" \"x\")"}) {
    zktest::Run r = eval(d.path(), expr);
    EXPECT_EQ(r.status, 0) << expr << r.err;
    EXPECT_EQ(r.out, "null\n");
  }
  for (const char* dir : {"out", "out/a", "out2", "out2/a"}) EXPECT_TRUE(fs::is_directory(d / dir)) << dir;
  EXPECT_EQ(contents(d / "out/a/b.txt"), "x");
  EXPECT_EQ(contents(d / "out2/a/b.txt"), "x");

  // Existing directories are accepted, a symbolic link to one too; a doubled "/" adds nothing.
  fs::create_directory(d / "real");
  fs::create_directory_symlink(d / "real", d / "link");
  zk::host::Scope scope;
  for (const char* name : {"link/n/m.txt", "real//n/k.txt", "out/a/b.txt"}) {
    auto o = call(文件系统::写文件, {str(d / name), ZK_S("新内容")});
    ASSERT_FALSE(o.accident);
    EXPECT_EQ(zk::kind(*o.value), zk::K空值);
  }
  EXPECT_EQ(contents(d / "real/n/m.txt"), "新内容");
  EXPECT_EQ(contents(d / "real/n/k.txt"), "新内容");
  // A shorter text replaces the whole of a longer one.
  EXPECT_EQ(contents(d / "out/a/b.txt"), "新内容");
  call(文件系统::写文件字节串, {str(d / "out/a/b.txt"), ZK_S("ab")});
  EXPECT_EQ(contents(d / "out/a/b.txt"), "ab");
}

TEST(文件系统, 挡路的普通文件使创建文件夹失败) {
  TempDir d;
  fs::create_directory(d / "out");
  put(d / "out/a", "文件");
  put(d / "top", "文件");
  const char* cases[][2] = {
      {"(文件系统.写文件 \"out/a/b.txt\" \"x\")", "out/a/b.txt"},
      {"(文件系统.写文件字节串 \"out/a/b.txt\" \"x\")", "out/a/b.txt"},
      // The file is a prefix further up.
      {"(文件系统.写文件 \"top/a/b.txt\" \"x\")", "top/a/b.txt"},
  };
  for (auto& c : cases) {
    zktest::Run r = eval(d.path(), c[0]);
    EXPECT_EQ(r.status, 1) << c[0];
    EXPECT_EQ(r.err, std::string("无法递归创建文件夹：") + c[1] + "\n创建文件夹失败\n") << c[0];
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(contents(d / "out/a"), "文件");
}

TEST(文件系统, 写入失败是致命错误) {
  TempDir d;
  fs::create_directory(d / "目录");
  struct {
    const char* expr;
    const char* err;
  } cases[] = {
      {"(文件系统.写文件 \"目录\" \"x\")", "无法打开文件：目录\n写入文件失败\n"},
      {"(文件系统.写文件字节串 \"目录\" \"x\")", "无法打开文件：目录\n写入文件字节串失败\n"},
      // A device that is always full: the write itself fails.
      {"(文件系统.写文件 \"/dev/full\" \"x\")", "无法写入文件：/dev/full\n写入文件失败\n"},
      {"(文件系统.写文件字节串 \"/dev/full\" \"x\")", "无法写入文件：/dev/full\n写入文件字节串失败\n"},
  };
  for (auto& c : cases) {
    zktest::Run r = eval(d.path(), c.expr);
    EXPECT_EQ(r.status, 1) << c.expr;
    EXPECT_EQ(r.err, c.err) << c.expr;
  }
}

// A write that fails part way leaves the file that was there, or none where there was none, and no
// temporary: on a full tmpfs (as root), and where the file size limit stops the write.
TEST(文件系统, 写入失败时原文件不变) {
  TempDir d;
  std::string big = random_bytes(2600000), old = "旧的内容";
  put(d / "big", big);
  struct Fault {
    std::string dir;
    std::vector<std::string> argv;  // the evaluator's command, without the expression
  };
  std::vector<Fault> faults;
  // The limit is in blocks of 512 or 1024 bytes, as the shell counts them; SIGXFSZ ignored makes
  // the write fail with EFBIG.
  faults.push_back({d / "限额", {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 64; exec \"$0\" \"$@\"", zkeval(), "--"}});
  fs::create_directory(faults[0].dir);
  SmallTmpfs tmpfs(d / "小盘");
  if (tmpfs.mounted())
    faults.push_back({d / "小盘", {zkeval(), "--"}});
  else
    std::cerr << "no tmpfs (" << tmpfs.error() << "): the full disk is not tried\n";
  struct {
    const char *write, *read, *target, *error;
  } cases[] = {
      {"写文件", "读文件", "keep", "写入文件失败"},
      {"写文件字节串", "读文件字节串", "keep", "写入文件字节串失败"},
      {"写文件", "读文件", "new", "写入文件失败"},
      {"写文件字节串", "读文件字节串", "new", "写入文件字节串失败"},
  };
  for (const Fault& f : faults) {
    put(f.dir + "/keep", old, 0640);
    struct statvfs before;
    ASSERT_EQ(statvfs(f.dir.c_str(), &before), 0);
    for (auto& c : cases) {
      std::string expr = std::string("(文件系统.") + c.write + " \"" + c.target + "\" (文件系统." + c.read + " \"" +
                         (d / "big") + "\"))";
      std::vector<std::string> argv = f.argv;
      argv.push_back(expr);
      zktest::Run r = zktest::run(argv, {}, "", f.dir);
      EXPECT_EQ(r.status, 1) << f.dir << " " << expr;
      EXPECT_EQ(r.err, std::string("无法写入文件：") + c.target + "\n" + c.error + "\n") << f.dir << " " << expr;
      EXPECT_EQ(contents(f.dir + "/keep"), old) << f.dir << " " << expr;
      EXPECT_EQ(entries(f.dir), (std::vector<std::string>{"keep"})) << f.dir << " " << expr;
    }
    struct stat st;
    ASSERT_EQ(stat((f.dir + "/keep").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // What the failed writes took is free again (the tmpfs is the test's alone).
    struct statvfs after;
    ASSERT_EQ(statvfs(f.dir.c_str(), &after), 0);
    if (f.dir == d / "小盘") {
      EXPECT_EQ(after.f_bfree, before.f_bfree);
    }
  }
  // On the full disk a small write still goes through.
  if (tmpfs.mounted()) {
    zktest::Run r = eval(d / "小盘", "(文件系统.写文件 \"keep\" \"新\")");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(contents(d / "小盘/keep"), "新");
  }
}

TEST(文件系统, 写入替换整个文件并保留权限) {
  TempDir d;
  zk::host::Scope scope;
  struct {
    const char* name;
    const Value* write;
    mode_t before, after;
  } cases[] = {
      {"rw", &文件系统::写文件, 0640, 0640},
      {"exe", &文件系统::写文件字节串, 0755, 0755},
      {"group", &文件系统::写文件, 0660, 0660},
      // The set-id bits are not carried to a file that may have another owner.
      {"setid", &文件系统::写文件字节串, 06755, 0755},
  };
  for (auto& c : cases) {
    put(d / c.name, "旧的较长的内容", c.before);
    ASSERT_EQ(chmod((d / c.name).c_str(), c.before), 0);
    // A reader of the old file keeps reading the old contents: the file was replaced, not changed.
    int old = open((d / c.name).c_str(), O_RDONLY);
    ASSERT_GE(old, 0);
    auto o = call(*c.write, {str(d / c.name), ZK_S("新")});
    ASSERT_FALSE(o.accident);
    char buf[64];
    ssize_t n = pread(old, buf, sizeof buf, 0);
    close(old);
    EXPECT_EQ(std::string(buf, size_t(n > 0 ? n : 0)), "旧的较长的内容") << c.name;
    EXPECT_EQ(contents(d / c.name), "新") << c.name;
    struct stat st;
    ASSERT_EQ(stat((d / c.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.after) << c.name;
  }
  // A new file has the mode that creating it gives.
  mode_t mask = umask(022);
  call(文件系统::写文件, {str(d / "新文件"), ZK_S("x")});
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat((d / "新文件").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  std::vector<std::string> want = {"exe", "group", "rw", "setid", "新文件"};
  EXPECT_EQ(entries(d.path()), want);
}

// What is not a regular file is written in place: a FIFO, a descriptor of the process. The file
// behind a symbolic link is replaced in its own directory (the link stays).
TEST(文件系统, 不是普通文件的目标就地写入) {
  TempDir d;
  ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0644), 0);
  std::string heard;
  std::thread reader([&] { heard = contents(d / "fifo"); });
  zktest::Run r = eval(d.path(), "(文件系统.写文件字节串 \"fifo\" \"管道\")");
  reader.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(heard, "管道");

  r = eval(d.path(), "(文件系统.写文件 \"/dev/stdout\" \"输出\")");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "输出null\n");

  fs::create_directory(d / "别处");
  put(d / "别处/real", "旧");
  fs::create_symlink(d / "别处/real", d / "link");
  r = eval(d.path(), "(文件系统.写文件 \"link\" \"新\")");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(d / "link"));
  EXPECT_EQ(contents(d / "别处/real"), "新");
  EXPECT_EQ(entries(d / "别处"), (std::vector<std::string>{"real"}));
}

// Only a string can be written; anything else stops before the target or its folders are touched.
TEST(文件系统, 写入的值不是字符串) {
  TempDir d;
  put(d / "keep", "旧");
  struct {
    const char* expr;
    const char* err;
  } cases[] = {
      {"(文件系统.写文件 \"keep\" 5)", "写入文件的内容不是字符串\n"},
      {"(文件系统.写文件字节串 \"keep\" null)", "写入文件字节串的内容不是字节串\n"},
      {"(文件系统.写文件 \"keep\" [\"a\"])", "写入文件的内容不是字符串\n"},
      {"(文件系统.写文件 \"新/文件\" 阳)", "写入文件的内容不是字符串\n"},
      {"(Zelk_同步写入文件字节串 \"新/文件\" 1.5)", "写入文件字节串的内容不是字节串\n"},
  };
  for (auto& c : cases) {
    zktest::Run r = eval(d.path(), c.expr);
    EXPECT_EQ(r.status, 1) << c.expr;
    EXPECT_EQ(r.err, c.err) << c.expr;
    EXPECT_EQ(r.out, "") << c.expr;
  }
  EXPECT_EQ(contents(d / "keep"), "旧");
  EXPECT_EQ(entries(d.path()), (std::vector<std::string>{"keep"}));
}

TEST(文件系统, 含NUL的文本两种写法都写出全部字节) {
  TempDir d;
  zk::host::Scope scope;
  static const char bytes[] = "x\0y";
  Value* value = zk::host::handle(zk::static_string(bytes, 3));
  call(文件系统::写文件, {str(d / "text"), *value});
  call(文件系统::写文件字节串, {str(d / "bytes"), *value});
  EXPECT_EQ(contents(d / "text"), std::string("x\0y", 3));
  EXPECT_EQ(contents(d / "bytes"), std::string("x\0y", 3));
  for (const Value* f : {&文件系统::读文件, &文件系统::读文件字节串}) {
    auto o = call(*f, {str(d / "text")});
    ASSERT_FALSE(o.accident);
    EXPECT_EQ(zk::kind(*o.value), zk::K堆串);
    EXPECT_EQ(text(*o.value), std::string("x\0y", 3));
  }
}

TEST(文件系统, 读文件的内容经得起回收) {
  TempDir d;
  std::string big = random_bytes(3 << 20);
  put(d / "big", big);
  put(d / "empty", "");
  zk::host::Scope scope;
  Value* read[4];
  int i = 0;
  for (const Value* f : {&文件系统::读文件, &文件系统::读文件字节串}) {
    read[i++] = zk::host::handle(*call(*f, {str(d / "big")}).value);
    read[i++] = zk::host::handle(*call(*f, {str(d / "empty")}).value);
  }
  // A string read in place is laid out as one that is made from bytes: the same value tag and
  // header word.
  Value made = str(big);
  EXPECT_EQ(read[0]->tag, made.tag);
  EXPECT_EQ(zk::ptr(*read[0])[0].tag, zk::ptr(made)[0].tag);
  EXPECT_EQ(read[1]->tag, str("").tag);
  // Something allocated right after a string read in place must not overlap it.
  Value* after = zk::host::handle(str("之后"));
  collect();
  for (int k = 0; k < 4; k += 2) {
    EXPECT_EQ(zk::kind(*read[k]), zk::K堆串);
    EXPECT_EQ(zk::str_len(*read[k]), big.size());
    EXPECT_TRUE(text(*read[k]) == big) << "the contents read differ from the file";
    EXPECT_EQ(zk::str_bytes(*read[k])[big.size()], '\0');
    EXPECT_EQ(zk::kind(*read[k + 1]), zk::K堆串);
    EXPECT_EQ(zk::str_len(*read[k + 1]), 0u);
  }
  EXPECT_EQ(text(*after), "之后");
  // The primitive reads the same.
  EXPECT_TRUE(text(Zelk_同步读取文件字节串(str(d / "big"))) == big);
}

TEST(文件系统, 大文件与管道在很小的堆里读完) {
  TempDir d;
  std::string big = random_bytes(5 << 20);
  put(d / "big", big);
  std::map<std::string, const char*> small = {{"ZK_GC_INITIAL_HEAP_SIZE_MB", "1"}};
  struct {
    const char* expr;
    const char* copy;
    const std::string input;
  } cases[] = {
      {"(文件系统.写文件字节串 \"c1\" (文件系统.读文件字节串 \"big\"))", "c1", ""},
      {"(文件系统.写文件 \"c2\" (文件系统.读文件 \"big\"))", "c2", ""},
      // Standard input is a pipe, whose size is not known before it ends.
      {"(文件系统.写文件 \"c3\" (文件系统.读文件 \"/dev/stdin\"))", "c3", big},
      {"(文件系统.写文件字节串 \"c4\" (文件系统.读 \"/dev/stdin\"))", "c4", big},
  };
  for (auto& c : cases) {
    zktest::Run r = eval(d.path(), c.expr, small, c.input);
    EXPECT_EQ(r.status, 0) << c.expr << r.err;
    EXPECT_TRUE(contents(d / c.copy) == big) << c.expr;
  }
}

TEST(文件系统, 权限不够的读与写) {
  TempDir d;
  AsUnprivileged u(d);
  if (!u.usable()) GTEST_SKIP() << "no user without privileges to run as";
  put(u / "secret", "x", 0);
  put(u / "ro", "旧", 0444);
  // A directory the user cannot add to, holding a file the user may write.
  fs::create_directory(u / "锁");
  put(u / "锁/mine", "旧", 0644);
  u.own(u / "锁/mine");
  chmod((u / "锁").c_str(), geteuid() == 0 ? 0755 : 0555);
  struct {
    const char* expr;
    const char* err;  // null: it succeeds
  } cases[] = {
      {"(文件系统.读文件 \"secret\")", "无法打开文件：secret\n读取文件失败\n"},
      {"(文件系统.读文件字节串 \"secret\")", "无法打开文件：secret\n读取文件字节串失败\n"},
      // A file that cannot be opened for writing is not replaced either.
      {"(文件系统.写文件 \"ro\" \"新\")", "无法打开文件：ro\n写入文件失败\n"},
      {"(文件系统.写文件字节串 \"ro\" \"新\")", "无法打开文件：ro\n写入文件字节串失败\n"},
      {"(文件系统.写文件 \"锁/new\" \"新\")", "无法打开文件：锁/new\n写入文件失败\n"},
      // No temporary can be made beside it: the file is written in place.
      {"(文件系统.写文件 \"锁/mine\" \"新内容\")", nullptr},
  };
  struct stat st;
  ASSERT_EQ(stat((u / "锁/mine").c_str(), &st), 0);
  ino_t before = st.st_ino;
  for (auto& c : cases) {
    zktest::Run r = u.eval(c.expr);
    EXPECT_EQ(r.status, c.err ? 1 : 0) << c.expr << r.err;
    EXPECT_EQ(r.err, c.err ? c.err : "") << c.expr;
  }
  EXPECT_EQ(contents(u / "ro"), "旧");
  EXPECT_FALSE(fs::exists(u / "锁/new"));
  EXPECT_EQ(contents(u / "锁/mine"), "新内容");
  ASSERT_EQ(stat((u / "锁/mine").c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, before);
  EXPECT_EQ(entries(u / "锁"), (std::vector<std::string>{"mine"}));

  // In a sticky directory a file that others may write can be replaced only by its owner: the
  // others write it in place. As root, a second user owns it.
  if (geteuid() != 0) return;
  fs::create_directory(u / "粘");
  chmod((u / "粘").c_str(), 01777);
  put(u / "粘/theirs", "旧", 0666);
  uid_t other = u.uid() - 1;
  ASSERT_EQ(chown((u / "粘/theirs").c_str(), other, other), 0);
  ASSERT_EQ(stat((u / "粘/theirs").c_str(), &st), 0);
  before = st.st_ino;
  zktest::Run r = u.eval("(文件系统.写文件 \"粘/theirs\" \"新内容\")");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(contents(u / "粘/theirs"), "新内容");
  ASSERT_EQ(stat((u / "粘/theirs").c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, before);
  EXPECT_EQ(st.st_uid, other);
  EXPECT_EQ(entries(u / "粘"), (std::vector<std::string>{"theirs"}));
}

TEST(文件系统, 读文件夹) {
  TempDir d;
  zk::host::Scope scope;
  fs::create_directory(d / "空");
  auto o = call(文件系统::读文件夹, {str(d / "空")});
  ASSERT_FALSE(o.accident);
  EXPECT_EQ(names_of(*o.value), (std::vector<std::string>{".", ".."}));

  fs::create_directory(d / "满");
  for (const char* n : {"a", ".隐藏", "子目录/", "文件.txt"}) {
    std::string p = d / (std::string("满/") + n);
    if (p.back() == '/')
      fs::create_directory(p);
    else
      put(p, "");
  }
  o = call(文件系统::读文件夹, {str(d / "满")});
  EXPECT_EQ(names_of(*o.value), (std::vector<std::string>{".", "..", ".隐藏", "a", "子目录", "文件.txt"}));

  // The counted array of the primitive.
  Value counted = Zelk_同步列出文件夹(str(d / "空"));
  ASSERT_TRUE(zk::is_tuple(counted, 2));
  EXPECT_EQ(zk::as_int(zk::ptr(counted)[1]), 2);
  EXPECT_EQ(zk::count(zk::ptr(counted)[0]), 2u);
}

TEST(文件系统, 条目多于堆的空余的文件夹) {
  TempDir d;
  fs::create_directory(d / "多");
  // Names of about 150 bytes: the listing takes about twice the one-megabyte heap.
  std::string prefix = "一个相当长的条目名字，使名字占满几个槽，一个相当长的条目名字，使名字占满几个槽-";
  std::vector<std::string> want = {".", ".."};
  for (int i = 0; i < 8000; i++) {
    want.push_back(prefix + std::to_string(i));
    int fd = open((d / "多/" + want.back()).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  zktest::Run r = eval(d.path(), "(文件系统.写文件 \"names\" (字符串术.间合 \"\\n\" (文件系统.读文件夹 \"多\")))",
                       {{"ZK_GC_INITIAL_HEAP_SIZE_MB", "1"}});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> got = zktest::lines(contents(d / "names"));
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_TRUE(got == want) << got.size() << " names listed";
}

TEST(文件系统, 路径的检验) {
  TempDir d;
  put(d / "f", "x");
  put(d / "x", "#!/bin/sh\n", 0755);
  fs::create_directory(d / "d");
  fs::create_symlink(d / "d", d / "ld");
  fs::create_symlink(d / "x", d / "lx");
  struct {
    const char* name;
    bool dir, regular, executable;
  } cases[] = {
      {"f", false, true, false},
      {"x", false, true, true},
      {"d", true, false, false},
      // Symbolic links are followed.
      {"ld", true, false, false},
      {"lx", false, true, true},
  };
  zk::host::Scope scope;
  auto ask = [](Value f, const std::string& p) { return zk::truthy(*call(f, {str(p)}).value); };
  for (auto& c : cases) {
    std::string p = d / c.name;
    EXPECT_TRUE(ask(文件系统::路径存在, p)) << c.name;
    EXPECT_EQ(ask(文件系统::路径是文件夹, p), c.dir) << c.name;
    EXPECT_EQ(ask(文件系统::其文件夹乎, p), c.dir) << c.name;
    EXPECT_EQ(ask(文件系统::路径是普通文件, p), c.regular) << c.name;
    EXPECT_EQ(ask(文件系统::路径可执行, p), c.executable) << c.name;
  }
  // A link to nothing does not exist, and cannot be examined.
  fs::create_symlink(d / "没有", d / "断");
  EXPECT_FALSE(ask(文件系统::路径存在, d / "断"));
  EXPECT_FALSE(ask(文件系统::路径可执行, d / "断"));
  zktest::Run r = eval(d.path(), "(文件系统.路径是普通文件 \"断\")");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "无法读取路径状态：断\n判断路径是否为普通文件失败\n");
  // A path that is no string is the empty path, which names nothing.
  EXPECT_FALSE(ask(文件系统::路径存在, ""));
}

TEST(文件系统, 修改时间与stat相同) {
  TempDir d;
  put(d / "旧", "x");
  put(d / "新", "x");
  struct timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (d / "旧").c_str(), times, 0), 0);
  zk::host::Scope scope;
  for (const char* name : {"旧", "新"}) {
    struct stat st;
    ASSERT_EQ(stat((d / name).c_str(), &st), 0);
    Value t = *call(文件系统::获得文件修改时间, {str(d / name)}).value;
    EXPECT_EQ(zk::kind(t), zk::K整数);
    EXPECT_EQ(zk::as_int(t), int64_t(st.st_mtime)) << name;
  }
  EXPECT_EQ(zk::as_int(*call(文件系统::获得文件修改时间, {str(d / "旧")}).value), 1234567890);
}

TEST(文件系统, 删文件) {
  TempDir d;
  put(d / "f", "x");
  fs::create_directory(d / "空");
  fs::create_directory(d / "满");
  put(d / "满/f", "x");
  zk::host::Scope scope;
  for (const char* name : {"f", "空"}) {
    auto o = call(文件系统::删文件, {str(d / name)});
    ASSERT_FALSE(o.accident);
    EXPECT_FALSE(fs::exists(d / name)) << name;
  }
  zktest::Run r = eval(d.path(), "(文件系统.删文件 \"满\")");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "无法删除文件：满\n删除文件失败\n");
  EXPECT_TRUE(fs::exists(d / "满/f"));
}

TEST(文件系统, 当前路径可以长过1024字节) {
  TempDir d;
  KeepCwd keep;
  ASSERT_EQ(chdir(d.path().c_str()), 0);
  // Over 1024 bytes, then past the system's own path limit; made one step at a time.
  std::string step(200, 'd');
  zk::host::Scope scope;
  for (int i = 0; i < 25; i++) {
    ASSERT_EQ(mkdir(step.c_str(), 0755), 0);
    ASSERT_EQ(chdir(step.c_str()), 0);
    if (i != 5 && i != 24) continue;
    std::vector<char> buf(1 << 16);
    ASSERT_NE(getcwd(buf.data(), buf.size()), nullptr);
    std::string want = buf.data();
    ASSERT_GT(want.size(), i == 5 ? 1024u : 4096u);
    auto o = call(文件系统::获取当前路径, {zk::null()});
    ASSERT_FALSE(o.accident);
    EXPECT_EQ(text(*o.value), want);
  }
  // Removed the way it was made: a path this long is past what removing by name can reach.
  for (int i = 0; i < 25; i++) {
    ASSERT_EQ(chdir(".."), 0);
    ASSERT_EQ(rmdir(step.c_str()), 0);
  }
}

TEST(文件系统, 切换当前路径) {
  TempDir d;
  KeepCwd keep;
  fs::create_directory(d / "子");
  ASSERT_EQ(chdir(d.path().c_str()), 0);
  std::string here = fs::current_path();
  zk::host::Scope scope;
  Value r = *call(文件系统::切换当前路径, {ZK_S("没有这个文件夹")}).value;
  ASSERT_TRUE(zk::is_tuple(r, 2));
  EXPECT_EQ(zk::as_int(zk::ptr(r)[0]), ENOENT);
  EXPECT_EQ(text(zk::ptr(r)[1]), strerror(ENOENT));
  EXPECT_EQ(std::string(fs::current_path()), here);
  r = *call(文件系统::切换当前路径, {ZK_S("子")}).value;
  EXPECT_EQ(zk::as_int(zk::ptr(r)[0]), 0);
  EXPECT_EQ(zk::kind(zk::ptr(r)[1]), zk::K堆串);
  EXPECT_EQ(text(zk::ptr(r)[1]), "");
  EXPECT_EQ(text(*call(文件系统::获取当前路径, {zk::null()}).value), here + "/子");
  // A file is no directory to change to.
  put(d / "f", "x");
  r = *call(文件系统::切换当前路径, {str(d / "f")}).value;
  EXPECT_EQ(zk::as_int(zk::ptr(r)[0]), ENOTDIR);
}

TEST(文件系统, 查找可执行程序) {
  TempDir d;
  put(d / "ls", "#!/bin/sh\n", 0755);
  put(d / "zk程序", "#!/bin/sh\n", 0755);
  put(d / "plain", "x", 0644);
  fs::create_directories(d / "一");
  fs::create_directories(d / "二");
  put(d / "一/工具", "x", 0644);
  put(d / "二/工具", "#!/bin/sh\n", 0755);
  put(d / "一/先", "#!/bin/sh\n", 0755);
  put(d / "二/先", "#!/bin/sh\n", 0755);
  std::string path12 = d / "一:" + d / "二", missing2 = "/zk/没有:" + d / "二";
  struct {
    const char* name;
    const char* path;  // PATH, or null to unset it
    std::string out;
  } cases[] = {
      // The current directory is not searched before PATH: "./ls" does not hide /bin/ls, and a
      // program found only there is not found.
      {"ls", "/bin", "(tuple 阳 \"/bin/ls\")"},
      {"zk程序", "/bin", "(tuple 阴 \"\")"},
      // An empty entry of PATH is the current directory, at its place in the order.
      {"zk程序", ":/bin", "(tuple 阳 \"./zk程序\")"},
      {"ls", "/bin:", "(tuple 阳 \"/bin/ls\")"},
      {"ls", "::/bin", "(tuple 阳 \"./ls\")"},
      // Entries in order; one that does not qualify (not executable) is passed over.
      {"工具", path12.c_str(), "(tuple 阳 \"" + d / "二/工具" + "\")"},
      {"先", path12.c_str(), "(tuple 阳 \"" + d / "一/先" + "\")"},
      {"先", missing2.c_str(), "(tuple 阳 \"" + d / "二/先" + "\")"},
      // A name with "/" is its only candidate.
      {"./zk程序", "/bin", "(tuple 阳 \"./zk程序\")"},
      {"./plain", "/bin", "(tuple 阴 \"\")"},
      {"一", ":", "(tuple 阴 \"\")"},
      {"/no/such", "/bin", "(tuple 阴 \"\")"},
      {"", "/bin", "(tuple 阴 \"\")"},
  };
  for (auto& c : cases) {
    std::string expr = std::string("(文件系统.查找可执行程序 \"") + c.name + "\")";
    zktest::Run r = eval(d.path(), expr, {{"PATH", c.path}});
    EXPECT_EQ(r.out, c.out + "\n") << c.name << " with PATH=" << c.path;
    EXPECT_EQ(r.status, 0) << r.err;
  }
  // Without PATH the usual directories are searched in order.
  std::string want;
  for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
    std::string p = std::string(dir) + "/sh";
    if (want.empty() && access(p.c_str(), X_OK) == 0) want = p;
  }
  zktest::Run r = eval(d.path(), "(文件系统.查找可执行程序 \"sh\")", {{"PATH", nullptr}});
  EXPECT_EQ(r.out, "(tuple 阳 \"" + want + "\")\n");
}

TEST(文件系统, 读与读文件是同一个闭包) {
  EXPECT_EQ(文件系统::读.payload, 文件系统::读文件.payload);
  EXPECT_EQ(文件系统::读.tag, 文件系统::读文件.tag);
  EXPECT_NE(文件系统::路径是文件夹.payload, 文件系统::其文件夹乎.payload);
}
