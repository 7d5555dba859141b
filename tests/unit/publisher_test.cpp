// zidova as a process, in a copy of a small repository, with stand-ins for npm, make, jekyll
// and npx on PATH beside the real test, rm, mkdir and cp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "support/proc.hpp"

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

namespace {

const std::string kUsage = "用法：在仓库根目录运行 ./zidova 构建、检查或发布。发布只上传已有产物。";
const std::string kDone = "构建完成。请预览 dist/网站，确认后运行 ./zidova 发布。";
const std::string kFixtures = ZK_SOURCE_DIR "/tests/publisher";

// Order matters: tests take kCheck[0] as the first check to fail and the first six entries as the
// run that ends at _redirects.
const Lines kCheck = {
    "test -s dist/网站/index.html",    "test -s dist/网站/教程/index.html", "test -s dist/网站/文档/index.html",
    "test -s dist/网站/源码/index.html", "test -s dist/网站/共用/界面.js",    "test -s dist/网站/_redirects",
    "test -s dist/网站/_headers",
};

// Four tests, then the copy. Callers rely on there being five lines and on the first being the
// test that fails when the directory is wrong.
Lines legal_lines(const std::string& dir) {
  return {"test -s " + dir + "/条款/条款.汉语.html", "test -s " + dir + "/条款/条款.文言.html",
          "test -s " + dir + "/条款/隐私.汉语.html", "test -s " + dir + "/条款/隐私.文言.html",
          "cp -R " + dir + "/条款 dist/网站/"};
}

// The left operand is taken by value, so appending never changes the caller's list, such as
// kCheck.
Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Replaces what the file held, and the temporary stream closes at the end of the statement, so a
// child started next sees the full text. Empty text leaves a file of zero bytes, which "test -s"
// rejects.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// A file that cannot be opened reads as "", so comparing the log with "" also holds when no stub
// ever created it.
std::string read(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Descriptors of this process that a child would inherit, beyond the standard three.
std::set<int> inheritable_fds() {
  std::set<int> r;
  for (int fd = 3; fd < 1024; fd++) {
    // F_GETFD gives -1 for a number that is not open, so closed descriptors drop out here.
    int fl = fcntl(fd, F_GETFD);
    if (fl >= 0 && !(fl & FD_CLOEXEC)) r.insert(fd);
  }
  return r;
}

// The descriptor numbers in "ls -l /proc/self/fd" output, without the one ls reads the listing with.
std::set<int> listed_fds(const std::string& listing) {
  std::set<int> r;
  for (const std::string& l : zktest::lines(listing)) {
    size_t arrow = l.find(" -> ");
    // Lines without an arrow, such as the "total" line, name no descriptor.
    if (arrow == std::string::npos) continue;
    std::string target = l.substr(arrow + 4);
    if (target.rfind("/proc/", 0) == 0 && target.size() > 3 && target.substr(target.size() - 3) == "/fd") continue;
    // The number sits between the last space before the arrow and the arrow. In "x 12 ->
    // /dev/null" the arrow is at 4 and the space at 1, so two characters from index 2 give 12.
    size_t sp = l.rfind(' ', arrow - 1);
    r.insert(std::stoi(l.substr(sp + 1, arrow - sp - 1)));
  }
  return r;
}

// A fresh copy of the fixture repository in a temporary folder of its own, with its bin folder
// as the whole PATH and the legal pages outside the repository.
class Site {
 public:
  // Without make in the bin folder, which is the whole PATH, zidova cannot find one installed on
  // the machine either.
  explicit Site(bool with_make = true) {
    // mkdtemp writes the chosen name into this buffer, so it must be a writable array and not a
    // literal.
    char tmpl[] = "/tmp/zidova-test-XXXXXX";
    root_ = mkdtemp(tmpl);
    repo_ = root_ / "仓库";
    bin_ = root_ / "bin";
    legal_ = root_ / "条款目录";
    fs::copy(kFixtures + "/仓库", repo_, fs::copy_options::recursive);
    fs::copy(kFixtures + "/条款", legal_, fs::copy_options::recursive);
    fs::create_directories(bin_);
    for (const char* p : {"npm", "make", "jekyll", "npx", "记录.sh"}) {
      if (std::string(p) == "make" && !with_make) continue;
      fs::copy(kFixtures + "/stubs/" + p, bin_ / p);
    }
    for (const char* p : {"test", "rm", "mkdir", "cp"}) {
      for (const char* d : {"/usr/bin/", "/bin/"}) {
        if (access((std::string(d) + p).c_str(), X_OK) == 0) {
          fs::create_symlink(std::string(d) + p, bin_ / p);
          // One link per name: where both folders hold the program, a second create_symlink would
          // throw because the name exists.
          break;
        }
      }
    }
    fs::copy_file(ZK_BUILD_DIR "/zidova", repo_ / "zidova");
    // The map keeps bare pointers into bin_, legal_ and log_, so these must not change while the
    // Site is in use. A string that a test puts in must likewise outlive its runs. A null value
    // means unset, which keeps the developer's own HOME out of the tests.
    env_ = {{"PATH", bin_.c_str()},
            {"ZK_WEBSITE_LEGAL_DIR", legal_.c_str()},
            {"HOME", nullptr},
            {"ZK_STUB_LOG", nullptr},
            {"ZK_STUB_FAIL", nullptr},
            {"ZK_STUB_FDS", nullptr}};
    log_ = (root_ / "记录").string();
    env_["ZK_STUB_LOG"] = log_.c_str();
  }
  ~Site() { fs::remove_all(root_); }

  // The seven files of a built site, with the legal pages already copied.
  void built() {
    for (const char* f : {"index.html", "教程/index.html", "文档/index.html", "源码/index.html", "共用/界面.js",
                          "_redirects", "_headers"})
      write(repo_ / "dist/网站" / f, "x\n");
  }

  zktest::Run run(const Lines& words, const std::string& input = "") {
    Lines argv = {"./zidova"};
    argv.insert(argv.end(), words.begin(), words.end());
    return zktest::run(argv, env_, input, repo_.string());
  }

  Lines log() const { return zktest::lines(read(log_)); }

  const fs::path& repo() const { return repo_; }
  const fs::path& root() const { return root_; }
  std::string legal() const { return legal_.string(); }
  std::map<std::string, const char*> env_;

 private:
  fs::path root_, repo_, bin_, legal_;
  std::string log_;
};

// Tests cut this list by position: 3 lines reach the guard on zkZel构_stable, 8 the echoed make and
// 20 the echoed jekyll. Adding or moving a step means changing those counts.
Lines build_lines(const std::string& legal) {
  return Lines{
             "test -f 网站/入口/发布配置.jsonc",
             "test -x zk_bs_stable",
             "test -x zkZel构_stable",
             "npm ci --prefix 网站",
             "npm 桩：ci",
             "npm test --prefix 网站",
             "npm 桩：test",
             "make -j1 zk2_bs",
             "make 桩：zk2_bs",
             "./zkZel构_stable 构建 源码树浏览器 --编译器 ./zk2_bs --输出 zk网站源码",
             "zkZel构 桩：源码树浏览器 → zk网站源码",
             "./zkZel构_stable 构建 文档网站生成器 --编译器 ./zk2_bs --输出 zk网站文档",
             "zkZel构 桩：文档网站生成器 → zk网站文档",
             "./zkZel构_stable 构建 网站资料生成 --编译器 ./zk2_bs --输出 zk网站资料",
             "zkZel构 桩：网站资料生成 → zk网站资料",
             "rm -rf 网站/教程 网站/指南 dist/网站",
             "mkdir -p 网站/教程/示例 网站/指南",
             "./zk网站资料 ",
             "cp -R 文档/Zelk赋/示例/. 网站/教程/示例/",
             "jekyll build --source 网站 --destination dist/网站",
             "jekyll 桩：网站 → dist/网站",
             "./zk网站文档 构建 Zelk编译器/入口。Zel dist/网站/文档",
             "./zk网站源码 构建 dist/网站/源码",
         } +
         legal_lines(legal) + kCheck + Lines{kDone};
}

}  // namespace

TEST(发布器, 除一个命令词外都只打印用法) {
  Site s;
  s.built();
  // The command word must match exactly: a trailing space or newline is not trimmed, and a second
  // word is refused even when both are valid.
  const std::vector<Lines> cases = {{}, {"构建", "检查"}, {"检查", "检查"}, {"部署"}, {""}, {"检查 "}, {"发布\n"}};
  for (const Lines& words : cases) {
    zktest::Run r = s.run(words);
    std::string shown;
    for (auto& w : words) shown += "[" + w + "]";
    EXPECT_EQ(r.out, kUsage + "\n") << shown;
    EXPECT_EQ(r.err, "") << shown;
    EXPECT_EQ(r.status, 1) << shown;
  }
  EXPECT_EQ(read(s.root() / "记录"), "") << "no command may run on a usage error";
}

TEST(发布器, 检查完整站点) {
  Site s;
  s.built();
  for (const Lines& words : {Lines{"检查"}, Lines{"@Zelk:启用性能分析=1", "检查"}}) {
    zktest::Run r = s.run(words);
    EXPECT_EQ(zktest::lines(r.out), kCheck) << words[0];
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

// A check whose echoed lines cannot be written has not done its job.
TEST(发布器, 写不出标准输出即失败) {
  Site s;
  s.built();
  // /dev/full refuses every write. The shell is named by its full path because PATH holds only the
  // bin folder, and exec makes the status zidova's own.
  zktest::Run r = zktest::run({"/bin/sh", "-c", "exec ./zidova 检查 > /dev/full"}, s.env_, "", s.repo().string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("无法写入标准输出"), std::string::npos) << r.err;
}

TEST(发布器, 检查停在第一个缺少或为空的文件) {
  Site s;
  zktest::Run r = s.run({"检查"});
  EXPECT_EQ(zktest::lines(r.out), Lines{kCheck[0]});
  EXPECT_EQ(r.status, 1);

  s.built();
  write(s.repo() / "dist/网站/_redirects", "");
  r = s.run({"检查"});
  // _redirects is the sixth check, so its echoed line is the last one and _headers is never
  // reached.
  EXPECT_EQ(zktest::lines(r.out), Lines(kCheck.begin(), kCheck.begin() + 6));
  EXPECT_EQ(r.status, 1);
}

TEST(发布器, 完整构建) {
  Site s;
  zktest::Run r = s.run({"构建"});
  EXPECT_EQ(zktest::lines(r.out), build_lines(s.legal()));
  EXPECT_TRUE(r.out.ends_with(kDone + "\n")) << "the closing message ends its line";
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // The log brackets each argument, which shows word boundaries that the echoed lines, joined by
  // spaces, cannot.
  EXPECT_EQ(s.log(), (Lines{"npm [ci] [--prefix] [网站]", "npm [test] [--prefix] [网站]", "make [-j1] [zk2_bs]",
                            "jekyll [build] [--source] [网站] [--destination] [dist/网站]"}));
  // The steps did their work where the check looks for it.
  EXPECT_EQ(read(s.repo() / "网站/教程/示例/你好。Zel"), "打印行 \"你好\"\n");
  EXPECT_EQ(read(s.repo() / "dist/网站/教程/index.html"), "<h1>教程</h1>\n");
  EXPECT_EQ(read(s.repo() / "dist/网站/文档/index.html"), "<h1>文档</h1>\n-- 编译器入口\n");
  EXPECT_EQ(read(s.repo() / "dist/网站/条款/隐私.文言.html"), "<p>隐私.文言</p>\n");
}

TEST(发布器, 构建的守卫在任何改动之前) {
  {
    Site s;
    // A site is put in place first so that its survival shows the guard came before the rm step.
    s.built();
    fs::remove(s.repo() / "网站/入口/发布配置.jsonc");
    zktest::Run r = s.run({"构建"});
    EXPECT_EQ(zktest::lines(r.out), Lines{"test -f 网站/入口/发布配置.jsonc"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(fs::exists(s.repo() / "dist/网站/index.html")) << "nothing may be deleted";
    EXPECT_EQ(read(s.root() / "记录"), "");
  }
  {
    Site s;
    fs::permissions(s.repo() / "zkZel构_stable", fs::perms::owner_read | fs::perms::owner_write);
    zktest::Run r = s.run({"构建"});
    // The legal directory can be empty here because only the three guard lines are used.
    Lines all = build_lines("");
    EXPECT_EQ(zktest::lines(r.out), Lines(all.begin(), all.begin() + 3));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read(s.root() / "记录"), "");
  }
}

TEST(发布器, 构建在失败的一步停下) {
  Site s;
  // This leftover page must be gone afterwards, which shows that the old folders are cleared
  // before jekyll runs.
  write(s.repo() / "网站/教程/旧.html", "旧\n");
  s.env_["ZK_STUB_FAIL"] = "jekyll";
  zktest::Run r = s.run({"构建"});
  Lines all = build_lines(s.legal());
  Lines upto(all.begin(), all.begin() + 20);  // through the echoed line of jekyll
  EXPECT_EQ(zktest::lines(r.out), upto);
  EXPECT_EQ(r.err, "jekyll 桩：失败\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(s.repo() / "dist/网站"));
  EXPECT_FALSE(fs::exists(s.repo() / "网站/教程/旧.html"));
  EXPECT_TRUE(fs::exists(s.repo() / "网站/教程/index.html"));
  EXPECT_TRUE(fs::exists(s.repo() / "网站/指南/index.html"));
  EXPECT_TRUE(fs::exists(s.repo() / "网站/教程/示例/你好。Zel"));
  // A following check fails on the missing site.
  r = s.run({"检查"});
  EXPECT_EQ(r.status, 1);

  // With both streams in one pipe, each echoed line still comes before what its child writes.
  r = zktest::run({"/bin/sh", "-c", "exec ./zidova 构建 2>&1"}, s.env_, "", s.repo().string());
  Lines merged = zktest::lines(r.out);
  // Guards the end() - 2 below, which needs two lines.
  ASSERT_GE(merged.size(), 2u);
  EXPECT_EQ(Lines(merged.end() - 2, merged.end()),
            (Lines{"jekyll build --source 网站 --destination dist/网站", "jekyll 桩：失败"}));
  EXPECT_EQ(r.status, 1);
}

TEST(发布器, 找不到的程序) {
  Site s(false);
  zktest::Run r = s.run({"构建"});
  Lines all = build_lines(s.legal());
  EXPECT_EQ(zktest::lines(r.out), Lines(all.begin(), all.begin() + 8));
  EXPECT_EQ(r.err, "派生子进程失败： make: No such file or directory\n");
  EXPECT_EQ(r.status, 1);
}

TEST(发布器, 发布完整站点) {
  Site s;
  s.built();
  // npx answers from the publisher's own standard input.
  zktest::Run r = s.run({"发布"}, "是\n");
  Lines want = legal_lines(s.legal()) + kCheck +
               Lines{"npx --yes wrangler@4.129.0 deploy --config 网站/入口/发布配置.jsonc", "npx 桩：上传（是）"};
  EXPECT_EQ(zktest::lines(r.out), want);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // A single entry shows that publishing runs neither npm, make nor jekyll.
  EXPECT_EQ(s.log(), Lines{"npx [--yes] [wrangler@4.129.0] [deploy] [--config] [网站/入口/发布配置.jsonc]"});
  EXPECT_EQ(read(s.repo() / "dist/网站/条款/条款.汉语.html"), "<p>条款.汉语</p>\n");
}

TEST(发布器, 没有构建的站点不上传) {
  // Without dist/网站 the copy of the legal pages fails; with a site missing its front page
  // the first test of the check does.
  Site s;
  zktest::Run r = s.run({"发布"});
  // All four tests pass and the cp is echoed, then fails for want of its destination, so no check
  // line follows.
  EXPECT_EQ(zktest::lines(r.out), legal_lines(s.legal()));
  EXPECT_EQ(r.status, 1);
  s.built();
  fs::remove(s.repo() / "dist/网站/index.html");
  r = s.run({"发布"});
  EXPECT_EQ(zktest::lines(r.out), legal_lines(s.legal()) + Lines{kCheck[0]});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read(s.root() / "记录"), "");
}

TEST(发布器, 条款目录的来处) {
  struct Case {
    const char* name;
    // "*" here and in dir stands for the Site's own legal folder, whose path is known only at run
    // time.
    const char* legal;  // ZK_WEBSITE_LEGAL_DIR; null: unset
    bool home;          // HOME set to a home folder holding the pages
    std::string dir;    // the directory the pages are looked for in ("~" for the home folder)
    bool found;
  };
  // Starts with a slash, so with HOME unset the expected directory is this path taken from the
  // root.
  const std::string deflt = "/.local/share/Zelk/网站条款/静态补充";
  const Case cases[] = {
      {"变量优先于HOME", "*", true, "*", true},
      {"变量为空串也算设置", "", true, "", false},
      {"从HOME", nullptr, true, "~" + deflt, true},
      {"两者都未设置", nullptr, false, deflt, false},
  };
  for (const Case& c : cases) {
    Site s;
    s.built();
    std::string home = (s.root() / "家").string();
    fs::create_directories(home + deflt);
    // The home folder holds the pages in every case, so the empty-variable case fails only if
    // zidova does not fall back to HOME.
    fs::copy(s.legal(), home + deflt, fs::copy_options::recursive);
    std::string legal = c.legal && std::string(c.legal) == "*" ? s.legal() : c.legal ? c.legal : "";
    s.env_["ZK_WEBSITE_LEGAL_DIR"] = c.legal ? legal.c_str() : nullptr;
    s.env_["HOME"] = c.home ? home.c_str() : nullptr;
    // An empty dir is fine here: index 0 of an empty std::string is the null character, so the
    // last branch keeps "".
    std::string dir = c.dir == "*" ? s.legal() : c.dir[0] == '~' ? home + c.dir.substr(1) : c.dir;
    zktest::Run r = s.run({"发布"});
    Lines out = zktest::lines(r.out);
    if (c.found) {
      // The min keeps the range inside the output when a failed run printed fewer than five lines.
      EXPECT_EQ(Lines(out.begin(), out.begin() + std::min<size_t>(5, out.size())), legal_lines(dir)) << c.name;
      EXPECT_EQ(r.status, 0) << c.name;
    } else {
      EXPECT_EQ(out, Lines{legal_lines(dir)[0]}) << c.name;
      EXPECT_EQ(r.status, 1) << c.name;
    }
  }
}

TEST(发布器, 子进程只继承标准流) {
  Site s;
  s.built();
  std::string fds = (s.root() / "描述符").string();
  s.env_["ZK_STUB_FDS"] = fds.c_str();
  zktest::Run r = s.run({"发布"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::set<int> want = {0, 1, 2};
  // What this process already leaks may pass through zidova to the stub, so it is allowed for.
  // Anything beyond that set was opened by zidova and left inheritable.
  for (int fd : inheritable_fds()) want.insert(fd);
  EXPECT_EQ(listed_fds(read(fds)), want) << read(fds);
}
