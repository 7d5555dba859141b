// What a whole-file write keeps of the file the user had, on real file systems: faults of each
// system call (a preloaded library makes them fail), a disk out of inodes, a device that fails
// during writeback, a power loss right after the write, kills at random points, ending signals,
// owners, ACLs and extended attributes, hard links, bind mounts and symbolic links. File systems
// of their own are loop-device images under /tmp, each mounted and removed again by the test that
// makes it; tests that need one skip, saying why, where the kernel refuses a loop device or a
// mount.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/proc.hpp"
#include "support/tempdir.hpp"

namespace fs = std::filesystem;
using zktest::Run;
using zktest::zkeval;

namespace {

using zktest::put;

struct TempDir : zktest::TempDir {
  TempDir() : zktest::TempDir("zk替换测试") {}
};

// Read with one call per megabyte: the kill test compares 50 MB twice a round.
std::string contents(const std::string& path) {
  std::string s;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return s;
  for (;;) {
    size_t at = s.size();
    s.resize(at + (1 << 20));
    ssize_t n = read(fd, &s[at], 1 << 20);
    s.resize(at + size_t(n > 0 ? n : 0));
    if (n <= 0) break;
  }
  close(fd);
  return s;
}

// Bytes that differ for each seed, made fast enough for 100 MB in the sanitizer build.
std::string random_bytes(size_t n, uint64_t seed) {
  std::string s(n, '\0');
  uint64_t x = seed;
  for (size_t i = 0; i + 8 <= n; i += 8) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z ^= z >> 31;
    std::memcpy(&s[i], &z, 8);
  }
  return s;
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> v;
  for (auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename());
  std::sort(v.begin(), v.end());
  return v;
}

struct stat stat_of(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) ADD_FAILURE() << "no " << path;
  return st;
}

Run sh(const std::string& script) { return zktest::run({"/bin/sh", "-c", script}); }

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// The evaluator in dir, writing the file source's contents to target (as bytes, or as text).
Run copy_into(const std::string& dir, const std::string& target, const std::string& source, bool bytes = true,
              const std::map<std::string, const char*>& env = {}, const std::vector<std::string>& wrap = {}) {
  std::string expr = bytes ? "(文件系统.写文件字节串 \"" + target + "\" (文件系统.读文件字节串 \"" + source + "\"))"
                           : "(文件系统.写文件 \"" + target + "\" (文件系统.读文件 \"" + source + "\"))";
  std::vector<std::string> argv = wrap;
  argv.insert(argv.end(), {zkeval(), "--", expr});
  return zktest::run(argv, env, "", dir);
}

// A file system of its own: an image file under /tmp (in `under` when given, a directory whose
// own file system then holds it) mounted through a loop device on a fresh directory, unmounted
// and removed with its loop device when the object goes. The image of another, copied, is
// mounted and removed the same way.
class LoopFs {
 public:
  LoopFs(const std::string& type, const std::string& mount_options, const std::string& under = "/tmp",
         int megabytes = 320) {
    image_ = under + "/zk-loop-" + type + "." + std::to_string(getpid()) + "." + std::to_string(counter_++);
    std::string mkfs = type == "xfs"     ? "mkfs.xfs -q -f "
                       : type == "btrfs" ? "mkfs.btrfs -q -f "
                                         : "mkfs.ext4 -q -F -E nodiscard,lazy_itable_init=1,lazy_journal_init=1 ";
    zktest::Run r = sh("truncate -s " + std::to_string(megabytes) + "M " + image_ + " && " + mkfs + image_);
    if (r.status != 0) {
      why_ = "cannot make a " + type + " image: " + r.err;
      return;
    }
    mount_image(mount_options);
  }
  // The copy of from's image as it is now, what a power loss would leave of it; mounted as an
  // Image once from is gone (file systems that know their devices by their id would take
  // one for the other).
  static std::string copy_of(const LoopFs& from) {
    std::string copy = from.image_ + ".copy";
    return sh("cp --sparse=always " + from.image_ + " " + copy).status == 0 ? copy : "";
  }
  struct Image {
    std::string path;
  };
  LoopFs(const Image& image, const std::string& mount_options) : image_(image.path) { mount_image(mount_options); }
  ~LoopFs() {
    if (mounted_) sh("umount " + dir_);
    // A loop device left attached (a failed unmount) is detached anyway.
    sh("for d in $(losetup -j " + image_ + " -O NAME -n); do umount $d; losetup -d $d; done 2>/dev/null");
    std::error_code ec;
    fs::remove(dir_, ec);
    fs::remove(image_, ec);
  }
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::string& dir() const { return dir_; }
  std::string operator/(const std::string& name) const { return dir_ + "/" + name; }

 private:
  void mount_image(const std::string& options) {
    dir_ = image_ + ".mnt";
    std::error_code ec;
    fs::create_directory(dir_, ec);
    zktest::Run r = sh("mount -o loop" + (options.empty() ? "" : "," + options) + " " + image_ + " " + dir_);
    if (r.status != 0) {
      why_ = "the kernel refuses a loop mount of " + image_ + ": " + r.err;
      return;
    }
    mounted_ = true;
  }

  static inline int counter_ = 0;
  std::string image_, dir_, why_;
  bool mounted_ = false;
};

// Unmounts dir when the test ends, however it ends.
struct Unmount {
  std::string dir;
  ~Unmount() { umount2(dir.c_str(), MNT_DETACH); }
};

void fsync_path(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(fsync(fd), 0);
  close(fd);
}

// Temporaries of the writes: ".NAME.XXXXXXXX.zk-tmp".
std::vector<std::string> temporaries(const std::string& dir) {
  std::vector<std::string> v;
  for (const std::string& e : entries(dir))
    if (e.size() > 7 && e.compare(e.size() - 7, 7, ".zk-tmp") == 0) v.push_back(e);
  return v;
}

}  // namespace

// Each step of a replace that fails, on the temporary only, leaves the old file as it was, with
// its mode, and no temporary: the write fails with the usual messages.
TEST(文件替换, 每一步的失败都保留原文件) {
  TempDir d;
  std::string old = "旧的内容", fresh = random_bytes(100000, 1);
  put(d / "new", fresh);
  struct {
    const char* call;
    bool bytes;
    const char* err;
  } cases[] = {
      {"write", true, "无法写入文件：keep\n写入文件字节串失败\n"},
      {"write", false, "无法写入文件：keep\n写入文件失败\n"},
      {"fchmod", true, "无法写入文件：keep\n写入文件字节串失败\n"},
      {"fchown", false, "无法写入文件：keep\n写入文件失败\n"},
      {"fdatasync", true, "无法写入文件：keep\n写入文件字节串失败\n"},
      {"fdatasync", false, "无法写入文件：keep\n写入文件失败\n"},
      {"close", true, "关闭已写入文件失败\n"},
      {"close", false, "无法写入文件：keep\n写入文件失败\n"},
      {"rename", true, "无法写入文件：keep\n写入文件字节串失败\n"},
      {"fsetxattr", true, "无法写入文件：keep\n写入文件字节串失败\n"},
  };
  for (auto& c : cases) {
    put(d / "keep", old, 0604);
    // An attribute to carry over, where the file system has them.
    bool attribute = setxattr((d / "keep").c_str(), "user.zk", "值", 3, 0) == 0;
    if (!attribute && std::string(c.call) == "fsetxattr") continue;
    zktest::Run r = copy_into(d.path(), "keep", d / "new", c.bytes,
                      {{"LD_PRELOAD", ZK_FAULT_SHIM},
                       {"ZK_FAULT", c.call},
                       {"ZK_FAULT_PATH", ".zk-tmp"},
                       {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}});
    EXPECT_EQ(r.status, 1) << c.call;
    EXPECT_EQ(r.err, c.err) << c.call;
    EXPECT_EQ(contents(d / "keep"), old) << c.call;
    EXPECT_EQ(stat_of(d / "keep").st_mode & 07777, 0604u) << c.call;
    char value[8];
    if (attribute) {
      EXPECT_EQ(getxattr((d / "keep").c_str(), "user.zk", value, sizeof value), 3) << c.call;
    }
    EXPECT_EQ(entries(d.path()), (std::vector<std::string>{"keep", "new"})) << c.call;
  }
  // A new file needs no sync: a failing one is never called.
  zktest::Run r = copy_into(d.path(), "made", d / "new", true,
                    {{"LD_PRELOAD", ZK_FAULT_SHIM},
                     {"ZK_FAULT", "fdatasync"},
                     {"ZK_FAULT_PATH", ".zk-tmp"},
                     {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contents(d / "made") == fresh);
}

// No inode left for the temporary: the write fails and the old file stays whole; writing in
// place would have left it a partial copy of the new data.
TEST(文件替换, 没有空余inode时失败而不就地写) {
  TempDir d;
  fs::create_directory(d / "盘");
  // The root directory and the file take the two inodes.
  if (mount("tmpfs", (d / "盘").c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,nr_inodes=2") != 0)
    GTEST_SKIP() << "no tmpfs: " << strerror(errno);
  Unmount unmount{d / "盘"};
  std::string old = random_bytes(600000, 2);
  put(d / "盘/keep", old);
  put(d / "new", random_bytes(900000, 3));
  for (bool bytes : {true, false}) {
    zktest::Run r = copy_into(d / "盘", "keep", d / "new", bytes);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("无法写入文件：keep\n") + (bytes ? "写入文件字节串失败\n" : "写入文件失败\n"));
    EXPECT_TRUE(contents(d / "盘/keep") == old);
  }
}

// The data of a replace is on the disk before the rename: an image copied right after the write
// returned and an unrelated file was synced (what a power loss then would leave) holds the old
// file or the new one, never an empty or partial one.
TEST(文件替换, 断电后是旧内容或新内容) {
  TempDir d;
  std::string old = random_bytes(300000, 4), fresh = random_bytes(400000, 5);
  put(d / "new", fresh);
  struct {
    const char *type, *options;
  } cases[] = {{"xfs", ""}, {"ext4", "noauto_da_alloc"}, {"ext4", ""}, {"btrfs", ""}};
  int tried = 0;
  for (auto& c : cases) {
    std::string what = std::string(c.type) + " " + c.options, copy;
    {
      LoopFs disk(c.type, c.options);
      if (!disk.mounted()) {
        std::cerr << "skipped " << what << ": " << disk.why() << "\n";
        continue;
      }
      tried++;
      put(disk / "keep", old);
      ASSERT_EQ(sh("sync -f " + quoted(disk / "keep")).status, 0);
      zktest::Run r = copy_into(disk.dir(), "keep", d / "new");
      ASSERT_EQ(r.status, 0) << what << r.err;
      put(disk / "other", "x");
      fsync_path(disk / "other");
      copy = LoopFs::copy_of(disk);
      ASSERT_NE(copy, "") << what;
    }
    LoopFs after(LoopFs::Image{copy}, c.options);
    ASSERT_TRUE(after.mounted()) << what << ": the copy does not mount: " << after.why();
    std::string found = contents(after / "keep");
    EXPECT_TRUE(found == old || found == fresh) << what << ": " << found.size() << " bytes, neither old nor new";
  }
  if (tried == 0) GTEST_SKIP() << "no loop device could be mounted";
}

// ext4 on a loop device whose image lies on a tmpfs too small for it: the device fails during
// writeback. The failure surfaces from the write while the old file is still in place.
TEST(文件替换, 写回时的设备错误在原文件还在时报告) {
  TempDir d;
  fs::create_directory(d / "小");
  if (mount("tmpfs", (d / "小").c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=24m") != 0)
    GTEST_SKIP() << "no tmpfs: " << strerror(errno);
  Unmount unmount{d / "小"};
  put(d / "new", random_bytes(60 << 20, 6));
  {
    LoopFs disk("ext4", "", d / "小", 128);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    put(disk / "keep", "旧");
    ASSERT_EQ(sh("sync -f " + quoted(disk / "keep")).status, 0);
    zktest::Run r = copy_into(disk.dir(), "keep", d / "new");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "无法写入文件：keep\n写入文件字节串失败\n");
    EXPECT_EQ(contents(disk / "keep"), "旧");
  }
}

// Root writing a user's file keeps its owner and group; a user writing a file of another's (which
// the temporary cannot be given) writes it in place, so that the owner stays too.
TEST(文件替换, 保留属主与属组) {
  auto user = zktest::unprivileged_user();
  if (geteuid() != 0 || !user) GTEST_SKIP() << "needs root and a user without privileges";
  TempDir d;
  chmod(d.path().c_str(), 0755);
  fs::create_directory(d / "家");
  ASSERT_EQ(chown((d / "家").c_str(), user->uid, user->gid), 0);
  fs::copy_file(zkeval(), d / "家/zkeval");
  chmod((d / "家/zkeval").c_str(), 0755);

  put(d / "家/mine", "旧", 0640);
  ASSERT_EQ(chown((d / "家/mine").c_str(), user->uid, user->gid), 0);
  zktest::Run r = zktest::run({zkeval(), "--", "(文件系统.写文件 \"mine\" \"新\")"}, {}, "", d / "家");
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat st = stat_of(d / "家/mine");
  EXPECT_EQ(contents(d / "家/mine"), "新");
  EXPECT_EQ(st.st_uid, user->uid);
  EXPECT_EQ(st.st_gid, user->gid);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // Root's file, writable by the user's group, in the user's directory.
  put(d / "家/theirs", "旧", 0664);
  ASSERT_EQ(chown((d / "家/theirs").c_str(), 0, user->gid), 0);
  ino_t inode = stat_of(d / "家/theirs").st_ino;
  r = zktest::run({d / "家/zkeval", "--", "(文件系统.写文件 \"theirs\" \"新\")"}, {}, "", d / "家", 0, user);
  EXPECT_EQ(r.status, 0) << r.err;
  st = stat_of(d / "家/theirs");
  EXPECT_EQ(contents(d / "家/theirs"), "新");
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, user->gid);
  EXPECT_EQ(st.st_ino, inode);
  EXPECT_EQ(entries(d / "家"), (std::vector<std::string>{"mine", "theirs", "zkeval"}));
}

// ACLs and extended attributes stay, and with them the group bits: the mask does not turn into
// group write permission. A directory's default ACL gives the file none it did not have.
TEST(文件替换, 保留ACL与扩展属性) {
  TempDir d;
  put(d / "f", "旧", 0640);
  zktest::Run r = sh("cd " + d.path() + " && setfacl -m u:nobody:rw,m::r f && setfattr -n user.note -v 备注 f");
  if (r.status != 0) GTEST_SKIP() << "no ACLs or user attributes here: " << r.err;
  std::string show = "cd " + d.path() + " && getfacl -cp f && getfattr -d f";
  std::string before = sh(show).out;
  mode_t mode = stat_of(d / "f").st_mode;
  ino_t inode = stat_of(d / "f").st_ino;
  r = zktest::run({zkeval(), "--", "(文件系统.写文件 \"f\" \"新\")"}, {}, "", d.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(contents(d / "f"), "新");
  EXPECT_NE(stat_of(d / "f").st_ino, inode) << "replaced, not written in place";
  EXPECT_EQ(sh(show).out, before);
  EXPECT_EQ(stat_of(d / "f").st_mode, mode);

  fs::create_directory(d / "默认");
  put(d / "默认/plain", "旧", 0600);
  ASSERT_EQ(sh("cd " + d.path() + " && setfacl -d -m u:nobody:rwx 默认").status, 0);
  r = zktest::run({zkeval(), "--", "(文件系统.写文件 \"默认/plain\" \"新\")"}, {}, "", d.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(sh("cd " + d.path() + " && getfacl -cp 默认/plain").out, "user::rw-\ngroup::---\nother::---\n\n");
  EXPECT_EQ(stat_of(d / "默认/plain").st_mode & 07777, 0600u);
}

// What a replace cannot do without losing what the user had is written in place: a file with a
// second name (which would keep the old contents), a file that is a bind mount of its own (the
// rename would fail, as containers mount single files).
TEST(文件替换, 硬链接与绑定挂载的文件就地写入) {
  TempDir d;
  put(d / "one", "旧");
  ASSERT_EQ(link((d / "one").c_str(), (d / "two").c_str()), 0);
  zktest::Run r = zktest::run({zkeval(), "--", "(文件系统.写文件 \"one\" \"新\")"}, {}, "", d.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(contents(d / "two"), "新");
  EXPECT_EQ(stat_of(d / "one").st_ino, stat_of(d / "two").st_ino);

  put(d / "source", "旧");
  put(d / "mounted", "");
  if (mount((d / "source").c_str(), (d / "mounted").c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "no bind mount: " << strerror(errno);
  Unmount unmount{d / "mounted"};
  r = zktest::run({zkeval(), "--", "(文件系统.写文件字节串 \"mounted\" \"新内容\")"}, {}, "", d.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(contents(d / "mounted"), "新内容");
  EXPECT_EQ(contents(d / "source"), "新内容");
  EXPECT_TRUE(temporaries(d.path()).empty());
}

// A symbolic link is followed to its final file, which is replaced in its own directory; the links
// stay. A link that names a descriptor (/dev/stdout on a regular file) is written in place, and a
// link to nothing makes the file it names.
TEST(文件替换, 符号链接替换其最终文件) {
  TempDir d;
  fs::create_directories(d / "别处/深");
  put(d / "别处/深/real", "旧");
  fs::create_symlink("深/real", d / "别处/near");
  fs::create_symlink("别处/near", d / "link");
  ino_t inode = stat_of(d / "别处/深/real").st_ino;
  zktest::Run r = zktest::run({zkeval(), "--", "(文件系统.写文件 \"link\" \"新\")"}, {}, "", d.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(contents(d / "别处/深/real"), "新");
  EXPECT_NE(stat_of(d / "别处/深/real").st_ino, inode);
  EXPECT_TRUE(fs::is_symlink(d / "link"));
  EXPECT_TRUE(fs::is_symlink(d / "别处/near"));
  EXPECT_EQ(entries(d / "别处/深"), (std::vector<std::string>{"real"}));
  EXPECT_EQ(entries(d / "别处"), (std::vector<std::string>{"near", "深"}));

  fs::create_symlink("没有", d / "断");
  r = zktest::run({zkeval(), "--", "(文件系统.写文件 \"断\" \"新\")"}, {}, "", d.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(contents(d / "没有"), "新");
  EXPECT_TRUE(fs::is_symlink(d / "断"));

  // Replaced, the shell's file would lose what the program prints after the write.
  put(d / "out", "之前的内容");
  inode = stat_of(d / "out").st_ino;
  r = sh("cd " + d.path() + " && " + zkeval() + " -- '(文件系统.写文件 \"/dev/stdout\" \"输出\")' >> out");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(contents(d / "out"), "输出null\n");
  EXPECT_EQ(stat_of(d / "out").st_ino, inode);
}

// SIGINT, SIGTERM and SIGHUP in the middle of a write, and SIGXFSZ past the file size limit: the
// temporary goes before the signal ends the process, and the old file stays. A program that
// ignores the signal writes on.
TEST(文件替换, 终止信号移除临时文件) {
  TempDir d;
  std::string old = "旧", fresh = random_bytes(2600000, 10);
  put(d / "new", fresh);
  std::map<std::string, const char*> shim = {{"LD_PRELOAD", ZK_FAULT_SHIM},
                                             {"ZK_FAULT", "write"},
                                             {"ZK_FAULT_PATH", ".zk-tmp"},
                                             {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}};
  struct {
    int sig;
    const char* number;
  } cases[] = {{SIGINT, "2"}, {SIGTERM, "15"}, {SIGHUP, "1"}};
  for (auto& c : cases) {
    put(d / "keep", old);
    std::map<std::string, const char*> env = shim;
    env["ZK_FAULT_SIGNAL"] = c.number;
    zktest::Run r = copy_into(d.path(), "keep", d / "new", true, env);
    EXPECT_EQ(r.status, 128 + c.sig) << c.number << r.err;
    EXPECT_EQ(contents(d / "keep"), old) << c.number;
    EXPECT_EQ(entries(d.path()), (std::vector<std::string>{"keep", "new"})) << c.number;
  }
  // The limit is in blocks of 512 or 1024 bytes; the write of 2.6 MB crosses it.
  put(d / "keep", old);
  zktest::Run r = copy_into(d.path(), "keep", d / "new", false, {},
                    {"/bin/sh", "-c", "ulimit -f 64; exec \"$0\" \"$@\""});
  EXPECT_EQ(r.status, 128 + SIGXFSZ) << r.err;
  EXPECT_EQ(contents(d / "keep"), old);
  EXPECT_EQ(entries(d.path()), (std::vector<std::string>{"keep", "new"}));

  std::map<std::string, const char*> env = shim;
  env["ZK_FAULT_SIGNAL"] = "2";
  r = copy_into(d.path(), "keep", d / "new", true, env, {"/bin/sh", "-c", "trap '' INT; exec \"$0\" \"$@\""});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contents(d / "keep") == fresh);
  EXPECT_EQ(entries(d.path()), (std::vector<std::string>{"keep", "new"}));
}

// Killed at any point, a writer of 50 MB leaves the old contents or the new ones, each time.
TEST(文件替换, 随时被杀都是旧内容或新内容) {
  TempDir d;
  std::string a = random_bytes(50 << 20, 7), b = random_bytes(50 << 20, 8);
  put(d / "a", a);
  put(d / "b", b);
  put(d / "target", a);
  // One write, unkilled, for the range of the kill times.
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(copy_into(d.path(), "target", "b").status, 0);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(contents(d / "target") == b);
  std::mt19937_64 g(9);
  int old_seen = 0, new_seen = 0;
  const std::string* current = &b;
  for (int round = 0; round < 50; round++) {
    const char* source = round % 2 ? "b" : "a";
    const std::string& before = *current;
    const std::string& after = round % 2 ? b : a;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(d.path().c_str()) != 0 || !freopen("/dev/null", "w", stdout)) _exit(126);
      std::string e = std::string("(文件系统.写文件字节串 \"target\" (文件系统.读文件字节串 \"") + source + "\"))";
      execl(zkeval().c_str(), "zkeval", "--", e.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    auto delay = std::chrono::nanoseconds(int64_t(g() % uint64_t(took.count() * 5 / 4 + 1)));
    std::this_thread::sleep_for(delay);
    kill(pid, SIGKILL);
    int w;
    ASSERT_EQ(waitpid(pid, &w, 0), pid);
    std::string found = contents(d / "target");
    bool is_old = found == before, is_new = found == after;
    ASSERT_TRUE(is_old || is_new) << "round " << round << ": " << found.size() << " bytes, neither old nor new";
    (is_new && !is_old ? new_seen : old_seen)++;
    if (is_new) current = &after;
    // A killed writer cannot remove its temporary; the pattern finds it.
    for (const std::string& t : temporaries(d.path())) fs::remove(d / t);
  }
  std::cerr << "old " << old_seen << ", new " << new_seen << " of 50\n";
  EXPECT_EQ(entries(d.path()), (std::vector<std::string>{"a", "b", "target"}));
}

// A path so long that the temporary's name beside it would pass the system's limit on paths: the
// file is written in place, as it could be before.
TEST(文件替换, 临时文件名过长时就地写入) {
  TempDir d;
  std::string path = d.path();
  while (path.size() < 3880) path += "/" + std::string(200, 'd');
  path += "/" + std::string(4087 - path.size(), 'd') + "/f";
  ASSERT_EQ(path.size(), 4090u);
  for (const char* text : {"旧", "新"}) {
    zktest::Run r = zktest::run({zkeval(), "--", std::string("(文件系统.写文件 \"") + path + "\" \"" + text + "\")"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(contents(path), text);
  }
}
