// The preview server: where a request head ends and the limits around it, how a path is read,
// the config, the command line, the rule files, and the stages around the routing. (What the
// host answers for a whole site is host_parity.py's part.)
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "服务器/站点.hpp"

namespace {

// Runs the site functions in-process on hand-written strings and temporary trees, without opening
// a socket, and compares the results with tables of expected values. The rule and path tests call
// site::answer on a complete head through get() and header(), while the later ones use
// Fixture::ask, which calls site::respond with a head length and a fixed clock. Rule tests fill a
// Site straight from text; file tests write a tree first and then call site::load, since the rule
// files must exist by then. In an Answer, the head and any generated body are in bytes, while
// content from disk is described by file, from and length.
std::string line(size_t target) { return "GET /" + std::string(target - 1, 'a') + " HTTP/1.1\r\n"; }

// A positive result is the length of the head with its blank line, 0 means that more input is
// needed, and a negative one is the refusing status. So "GET / HTTP/1.1\r\nHost: x\r\n\r\nbody"
// gives 16 + 9 + 2 = 27, and the body is not counted.
TEST(站点, 请求头的长度与界限) {
  using site::kMaxHead;
  using site::kMaxTarget;
  // Longer than any case needs, so that substr can cut it to the exact length. The request line
  // takes 16 bytes: with kMaxHead - 20 of filler and the 4 closing bytes the head is exactly
  // kMaxHead and passes, and one byte more gives 431. Without an ending, kMaxHead - 1 bytes may
  // still be completed, but kMaxHead bytes leave no room for a blank line and are refused at once.
  std::string filler = "X: " + std::string(kMaxHead, 'b');
  struct Case {
    std::string in;
    long want;
  } cases[] = {
      {"", 0},
      {"GET / HTTP/1.1\r\nHost: x\r\n", 0},
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\nbody", 27},
      {"GET / HTTP/1.0\n\n", 16},
      // The target: refused as soon as it is too long, before its line ends.
      {line(kMaxTarget) + "\r\n", long(line(kMaxTarget).size() + 2)},
      {line(kMaxTarget + 1), -414},
      {"GET /" + std::string(kMaxTarget, 'a'), -414},
      {"GET /" + std::string(kMaxTarget - 1, 'a'), 0},
      // The head, blank line included.
      {"GET / HTTP/1.1\r\n" + filler.substr(0, kMaxHead - 20) + "\r\n\r\n", long(kMaxHead)},
      {"GET / HTTP/1.1\r\n" + filler.substr(0, kMaxHead - 19) + "\r\n\r\n", -431},
      {"GET / HTTP/1.1\r\n" + filler.substr(0, kMaxHead - 17), 0},
      {"GET / HTTP/1.1\r\n" + filler.substr(0, kMaxHead - 16), -431},
  };
  for (const Case& c : cases) EXPECT_EQ(site::head_length(c.in), c.want) << c.in.substr(0, 40) << " " << c.in.size();
}

}  // namespace

namespace {

// The status and Location (or "") of a GET of target.
std::pair<int, std::string> get(const site::Site& s, const std::string& target) {
  // Goes through site::answer, which takes no clock and no head length, so these tests see routing
  // and rules apart from the later stages.
  site::Answer a = site::answer(s, "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
  size_t at = a.bytes.find("\r\nLocation: ");
  // The 12 skipped bytes are the leading CRLF and "Location: ". Starting the search at the CRLF
  // keeps the name from matching in the middle of a line.
  std::string location = at == std::string::npos ? "" : a.bytes.substr(at + 12, a.bytes.find("\r\n", at + 12) - at - 12);
  return {a.status, location};
}

// Collects the values of a field that is sent more than once, in order and joined by " | ", so a
// test can tell one merged line ("1, 2") from two separate lines ("1, 2 | v"). A missing field
// gives "".
std::string header(const site::Site& s, const std::string& target, const std::string& name) {
  site::Answer a = site::answer(s, "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string found;
  // The step of 2 passes only the CRLF just matched, so the next search can find the CRLF that
  // ends this line and begins the next field.
  for (size_t at = 0; (at = a.bytes.find("\r\n" + name + ": ", at)) != std::string::npos; at += 2) {
    size_t from = at + 4 + name.size();
    found += (found.empty() ? "" : " | ") + a.bytes.substr(from, a.bytes.find("\r\n", from) - from);
  }
  return found;
}

// Dot segments are resolved even when their dots are escaped, and climbing above the root stays at
// the root. An escaped slash is no separator: "/..%2f..%2fx" is one segment and comes back
// unchanged, as does the case of its hex digits. Double slashes are kept, a backslash counts as a
// slash, and a fragment is dropped.
TEST(站点, 请求路径如浏览器所解析) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"/", "/"},
      {"/a/./b", "/a/b"},
      {"/a/../../b", "/b"},
      {"/a/%2E%2e/b", "/b"},
      {"/a/.%2E", "/"},
      {"/a/.", "/a/"},
      {"/a/..", "/"},
      {"//a//b", "//a//b"},
      {"/a%2Fb", "/a%2Fb"},
      {"/a\\b", "/a/b"},
      {"/a#frag", "/a"},
      {"/\xE6\x96\x87 \"<>^`{}|", "/%E6%96%87%20%22%3C%3E%5E%60%7B%7D|"},
      {"/..%2f..%2fx", "/..%2f..%2fx"},
  };
  for (const Case& c : cases) EXPECT_EQ(site::url_path(c.in), c.want) << c.in;
}

TEST(站点, 发布配置) {
  site::Config c;
  std::string error;
  // Comments and trailing commas, but not a comma or a comment inside a string.
  ASSERT_TRUE(site::parse_config(R"(// top
{ /* a, } */ "name": "a,]", "assets": { "directory": "d/,}", "not_found_handling": "404-page", }, // x,
})",
                                 "/repo/网站/入口", "f.jsonc", c, error))
      << error;
  // A relative directory is resolved against the folder passed in. The comma and brace at its end
  // show that the trailing-comma handling left the string alone.
  EXPECT_EQ(c.directory, "/repo/网站/入口/d/,}");
  // The config did not name html_handling, so this is the default.
  EXPECT_EQ(c.options.html, site::HtmlHandling::auto_trailing_slash);
  EXPECT_EQ(c.options.not_found, site::NotFoundHandling::page_404);
  ASSERT_TRUE(site::parse_config(R"({"assets": {"directory": "/abs", "html_handling": "none"}})", "/r", "f", c, error));
  EXPECT_EQ(c.directory, "/abs");
  EXPECT_EQ(c.options.html, site::HtmlHandling::none);
  // The reader's positions point into the file as written.
  EXPECT_FALSE(site::parse_config("{\"x\": [1,],\n  \"b\" 2}", "/r", "f", c, error));
  EXPECT_NE(error.find("line 2, column 7"), std::string::npos) << error;
  // In turn: a top level that is no object, assets of the wrong type, a directory that is a
  // number, an empty directory, an unknown key, and a value outside the known set. Each error must
  // begin with the file's name.
  for (const char* bad : {"[]", R"({"assets": "d"})", R"({"assets": {"directory": 1}})",
                          R"({"assets": {"directory": ""}})", R"({"assets": {"directory": "d", "x": "y"}})",
                          R"({"assets": {"directory": "d", "not_found_handling": "404"}})"}) {
    error.clear();
    EXPECT_FALSE(site::parse_config(bad, "/r", "f.jsonc", c, error)) << bad;
    EXPECT_EQ(error.rfind("f.jsonc：", 0), 0u) << bad << " " << error;
  }
}

// The first positional argument is the port, 0 when omitted, and the second a directory. A
// directory takes the place of a config, so inv.config is then empty and giving both is refused.
// Only ASCII digits up to 65535 make a port: the full-width "８０" fails.
TEST(站点, 命令行) {
  using V = std::vector<std::string>;
  struct Case {
    V args;
    bool ok;
    int port;
    std::string config, directory;
  } cases[] = {
      {{}, true, 0, site::kDefaultConfig, ""},
      {{"8080"}, true, 8080, site::kDefaultConfig, ""},
      {{"0", "站"}, true, 0, "", "站"},
      {{"--config", "c.jsonc"}, true, 0, "c.jsonc", ""},
      {{"--config=c.jsonc", "65535"}, true, 65535, "c.jsonc", ""},
      {{"1", "--config", "c.jsonc"}, true, 1, "c.jsonc", ""},
      {{"65536"}, false, 0, "", ""},
      {{"-1"}, false, 0, "", ""},
      {{"８０"}, false, 0, "", ""},
      {{"0", "站", "x"}, false, 0, "", ""},
      {{"--config"}, false, 0, "", ""},
      {{"--config="}, false, 0, "", ""},
      {{"--config", "a", "--config", "b"}, false, 0, "", ""},
      {{"--config", "a", "0", "站"}, false, 0, "", ""},
      {{"--host"}, false, 0, "", ""},
  };
  for (const Case& c : cases) {
    site::Invocation inv;
    std::string error;
    std::string what = c.args.empty() ? "()" : c.args[0] + "…" + std::to_string(c.args.size());
    // Stops the test on a mismatch, because the checks below mean nothing if parsing went the
    // other way.
    ASSERT_EQ(site::parse_arguments(c.args, inv, error), c.ok) << what;
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << what;
      continue;
    }
    EXPECT_EQ(inv.port, c.port) << what;
    EXPECT_EQ(inv.config, c.config) << what;
    EXPECT_EQ(inv.directory, c.directory) << what;
  }
}

TEST(站点, 重定向规则的匹配与替换) {
  site::Site s;
  // With no tree behind the site no file can answer, so a target that matches no rule ends in 404
  // and the table shows the rules alone.
  s.root = "/nonexistent";
  site::parse_redirects(
      "/a/* /b/:splat 301\n"
      "/f/:name.pdf /g/:name 302\n"
      "/p/:x/:y /q/:y/:x?k=1 308\n"
      "/m/*/end /n/:splat 303\n"
      "/s* /t#top\n"
      "/中 /文 307\n"
      "/evil/* //elsewhere.example/:splat 301\n"
      "/w https://example.com/ 301\n"
      "/x/:a-:b/* /y/:a/:b/:splat 301\n",
      s);
  EXPECT_TRUE(s.warnings.empty());
  struct Case {
    const char* target;
    int status;
    const char* location;
  } cases[] = {
      {"/a/x/y?q=1", 301, "/b/x/y?q=1"},
      {"/a/", 301, "/b/"},
      {"/a", 404, ""},
      {"/f/r.e.pdf", 302, "/g/r.e"},
      {"/f/a/b.pdf", 404, ""},
      {"/p/1/2?z=9", 308, "/q/2/1?k=1"},
      {"/p/1/2/3", 404, ""},
      {"/m/1/2/end", 303, "/n/1/2"},
      {"/s", 302, "/t#top"},
      {"/sx?a=b", 302, "/t?a=b#top"},
      {"/%E4%B8%AD", 307, "/%E6%96%87"},
      {"/%e4%b8%ad", 404, ""},
      {"/evil/x", 301, "/elsewhere.example/x"},
      {"/w?x=1", 301, "https://example.com/?x=1"},
      // Each wildcard takes the longest text that lets the rest match.
      {"/x/a-b-c/d/e", 301, "/y/a-b/c/d/e"},
      {"/x/a-/d", 404, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(get(s, c.target), std::make_pair(c.status, std::string(c.location))) << c.target;
}

TEST(站点, 规则文件的错误与上限) {
  site::Site s;
  s.root = "/nonexistent";
  // Nine of these lines are faulty: too few fields, too many, a status that is not allowed, a
  // source and then a target without a leading slash, a 200 to another host, a repeated source,
  // two stars, and a placeholder used twice. Of the two usable "/x" lines the first wins.
  site::parse_redirects(
      "/x\n/x /y /z 301\n/x /y 404\nx /y\n/x y\n/x https://e.example/ 200\n/x /first\n/x /second\n"
      "/two/*/* /y\n/ph/:a/:a /y\n/ok /y 301 # comment\n",
      s);
  EXPECT_EQ(s.warnings.size(), 9u);
  EXPECT_EQ(get(s, "/x"), std::make_pair(302, std::string("/first")));
  EXPECT_EQ(get(s, "/ok"), std::make_pair(301, std::string("/y")));
  EXPECT_EQ(get(s, "/two/a/b").first, 404);
  // 2000 static rules, then each further one is dropped; the 101st dynamic rule ends the file.
  std::string text;
  for (int i = 0; i < 2001; i++) text += "/s" + std::to_string(i) + " /y\n";
  for (int i = 0; i < 101; i++) text += "/d" + std::to_string(i) + "/* /y\n";
  text += "/after /y\n";
  s.warnings.clear();
  site::parse_redirects(text, s);
  // 2000 static and 100 dynamic rules. The two rules of the first parse are gone, so each parse
  // replaces the list; warnings are cleared by hand between the parses.
  EXPECT_EQ(s.redirects.size(), 2100u);
  EXPECT_EQ(s.warnings.size(), 2u);
  EXPECT_EQ(get(s, "/s1999").first, 302);
  EXPECT_EQ(get(s, "/s2000").first, 404);
  EXPECT_EQ(get(s, "/d99/a").first, 302);
  EXPECT_EQ(get(s, "/d100/a").first, 404);
  EXPECT_EQ(get(s, "/after").first, 404);
  text.clear();
  for (size_t i = 0; i < site::kMaxHeaderRules + 1; i++) text += "/h" + std::to_string(i) + "\n  X-H: 1\n";
  s.warnings.clear();
  site::parse_headers(text, s);
  EXPECT_EQ(s.rules.size(), site::kMaxHeaderRules);
  EXPECT_EQ(s.warnings.size(), 1u);
  s.warnings.clear();
  // Seven warnings: a field before any path, a bad name, an empty value, a bare CR in a value, a
  // "!" without a name, and then "/a" and "/b", which end up with nothing to apply. Only "/c"
  // remains.
  site::parse_headers("  X-Orphan: 1\n/a\n  Bad Name: 1\n  X-Empty:\n  X-Cr: a\rb\n  !\n/b\n/c\n  X: 1\n", s);
  EXPECT_EQ(s.rules.size(), 1u);
  EXPECT_EQ(s.warnings.size(), 7u);
}

TEST(站点, 头规则的合并与摘除) {
  site::Site s;
  s.root = "/nonexistent";
  site::parse_headers(
      "/*\n  X-A: 1\n  X-A: 2\n  X-Frame-Options: DENY\n  Content-Length: 9\n  Connection: keep-alive\n"
      "/k/*\n  X-Gone: 1\n"
      "/k/:n\n  ! X-Frame-Options\n  X-A: :n\n  X-Splat: :splat\n"
      "/%E4%B8%AD/*\n  X-Enc: e\n"
      "/中/*\n  X-Raw: r\n"
      "/k/*\n  ! Content-Length\n  X-Again: 1\n",
      s);
  // The same field given twice within one rule is merged into one line. A later rule that matches
  // adds a line of its own, as in "1, 2 | v" below.
  EXPECT_EQ(header(s, "/x", "X-A"), "1, 2");
  // The rule's 9 and keep-alive are discarded: the framing fields belong to the server, and a
  // length taken from a rule would misplace the end of the body.
  EXPECT_EQ(header(s, "/x", "Content-Length"), "0");
  EXPECT_EQ(header(s, "/x", "Connection"), "close");
  EXPECT_EQ(header(s, "/k/v", "X-A"), "1, 2 | v");
  EXPECT_EQ(header(s, "/k/v", "X-Frame-Options"), "");
  // The "/k/:n" rule has no star, so there is no splat to insert and the text stays literal.
  EXPECT_EQ(header(s, "/k/v", "X-Splat"), ":splat");
  // A path given again replaces its rule where it stood.
  EXPECT_EQ(header(s, "/k/v", "X-Gone"), "");
  EXPECT_EQ(header(s, "/k/v", "X-Again"), "1");
  // Both spellings of a path are one path.
  EXPECT_EQ(header(s, "/%E4%B8%AD/x", "X-Enc"), "");
  EXPECT_EQ(header(s, "/%E4%B8%AD/x", "X-Raw"), "r");
}

// The last matching pattern decides, so "!keep.secret" brings its file back, but nothing under an
// ignored directory can return: "/out/back.txt" stays ignored. A trailing slash matches
// directories only, hence the file "/build" is kept. "**" may stand for no directory at all, and
// neither "?" nor "*" needs a slash of its own to cover names at any depth. Trailing spaces are
// cut unless escaped.
TEST(站点, 不上传的文件) {
  site::Site s;
  site::parse_ignore(
      "# comment\n*.secret\n!keep.secret\n/anch.txt\nbuild/\nlogs/**\ndeep/**/z.txt\na?c.txt\n[x-y].md\n"
      "\\#hash\nend\\ \nspace   \nout/\n!out/back.txt\n",
      s);
  struct Case {
    const char* rel;
    bool ignored;
  } cases[] = {
      {"/a.secret", true},        {"/d/e/a.secret", true},    {"/d/keep.secret", false},
      {"/anch.txt", true},        {"/d/anch.txt", false},     {"/build/x.js", true},
      {"/d/build/x.js", true},    {"/build", false},          {"/logs/a/b", true},
      {"/logs", false},           {"/deep/z.txt", true},      {"/deep/1/2/z.txt", true},
      {"/deepz.txt", false},      {"/abc.txt", true},         {"/a/c.txt", false},
      {"/x.md", true},            {"/z.md", false},           {"/#hash", true},
      {"/end ", true},            {"/space", true},           {"/out/back.txt", true},
      {"/index.html", false},
  };
  for (const Case& c : cases) EXPECT_EQ(site::ignored(s, c.rel), c.ignored) << c.rel;
}

// Links inside the site are followed wherever they sit in the path, but only to files that are
// inside it and are not its rule files.
TEST(站点, 符号链接) {
  namespace fs = std::filesystem;
  // mkdtemp writes the final name over the X's, so this must be a writable array and not a pointer
  // to a literal.
  char tmpl[] = "/tmp/zk站点链接.XXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  std::string top = tmpl, root = top + "/站";
  fs::create_directories(root + "/d/e");
  fs::create_directories(top + "/外");
  for (const std::string& f : {root + "/a.css", root + "/d/e/b.css", root + "/_redirects", root + "/_headers",
                               top + "/外/x.css"})
    std::ofstream(f) << "x";
  // Relative link targets are read from the folder that holds the link, which is why the link
  // inside "d" needs "../".
  fs::create_symlink("a.css", root + "/链.css");
  fs::create_symlink("d", root + "/链目录");
  fs::create_symlink("../a.css", root + "/d/上.css");
  fs::create_symlink("_redirects", root + "/规则");
  fs::create_symlink(root + "/_headers", root + "/d/头.css");
  fs::create_symlink(top + "/外", root + "/出");
  fs::create_symlink("无", root + "/断.css");
  site::Site s;
  std::string error;
  ASSERT_TRUE(site::load(root, site::Options{}, s, error)) << error;
  struct Case {
    const char* target;
    int status;
  } cases[] = {
      {"/d/e/b.css", 200}, {"/链.css", 200}, {"/链目录/e/b.css", 200}, {"/d/上.css", 200},
      {"/规则", 404},       {"/d/头.css", 404}, {"/出/x.css", 404},      {"/断.css", 404},
      {"/a.css/x", 404},   {"/d/e", 404},
  };
  for (const Case& c : cases) {
    std::string target;
    // Bytes from 0x80 up are sent percent-encoded. The unsigned type matters: a signed char would
    // be negative there, pass the ch < 0x80 test and stay raw.
    for (unsigned char ch : std::string(c.target)) {
      char hex[4];
      snprintf(hex, sizeof hex, "%%%02X", ch);
      target += ch < 0x80 ? std::string(1, char(ch)) : std::string(hex);
    }
    EXPECT_EQ(get(s, target).first, c.status) << c.target;
  }
  std::error_code ec;
  fs::remove_all(tmpl, ec);
}

// Whatever the target, the answer is well formed, names no file outside the site or among its rule
// files, and sends no visitor to another host; under the sanitizers, nothing is touched out of
// bounds. The targets are made of the pieces that paths and rules treat specially.
TEST(站点, 任意请求目标) {
  namespace fs = std::filesystem;
  char tmpl[] = "/tmp/zk站点测试.XXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  std::string root = std::string(tmpl) + "/站";
  auto put = [&](const std::string& rel, const std::string& text) {
    fs::create_directories(fs::path(root + "/" + rel).parent_path());
    std::ofstream(root + "/" + rel) << text;
  };
  put("index.html", "i");
  put("a.html", "a");
  put("d/index.html", "d");
  put("d/404.html", "n");
  put("中/b.txt", "b");
  // Each rule tries a way out: a splat put into a path, captures swapped to the front of a
  // Location, a 200 that serves another path of the site, and a target that begins with two
  // slashes.
  put("_redirects", "/r/* /a/:splat 301\n/p/:x/:y /:y/:x 302\n/w/* /d/:splat 200\n/e/* //x.example/:splat 301\n");
  put("_headers", "/*\n  X-S: :splat\n/d/:n\n  X-N: :n\n  ! X-S\n");
  put(".assetsignore", "*.txt\n");
  std::ofstream(std::string(tmpl) + "/外.html") << "secret";
  // A link inside the root to a file beside it, which must never be the file that is served.
  fs::create_symlink(std::string(tmpl) + "/外.html", root + "/外.html");
  site::Site s;
  std::string error;
  site::Options o;
  o.not_found = site::NotFoundHandling::page_404;
  ASSERT_TRUE(site::load(root, o, s, error)) << error;
  const char* pieces[] = {"/",   "//", ".",   "..",  "%2e", "%2E", "%2f", "%2F", "%",      "%e4%b8%ad", "%E4",
                          "%00", "a",  "d",   "r",   "p",   "w",   "e",   "*",   ":x",     "?",         "#",
                          "\\", "index", ".html", "404", "中",  "外",  "_redirects", "_headers", "\xff", "x"};
  // A fixed seed and a generator whose output the standard defines give the same targets in every
  // run, so a failure can be repeated.
  std::mt19937 random(21);
  for (int n = 0; n < 20000; n++) {
    std::string target = "/";
    for (int k = int(random() % 9); k > 0; k--) target += pieces[random() % std::size(pieces)];
    for (const char* method : {"GET", "POST"}) {
      site::Answer a = site::answer(s, std::string(method) + " " + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
      size_t end = a.bytes.find("\r\n\r\n");
      ASSERT_NE(end, std::string::npos) << target;
      // Keeps the CRLF of the last field, so each line in the loop below has an end to find.
      std::string head = a.bytes.substr(0, end + 2);
      for (size_t at = 0; at < head.size();) {
        size_t eol = head.find("\r\n", at);
        std::string line = head.substr(at, eol - at);
        // The explicit length 3 makes the NUL part of the searched set; without it the string
        // would end before that byte.
        ASSERT_EQ(line.find_first_of(std::string("\r\n\0", 3)), std::string::npos) << target;
        if (line.rfind("Location: ", 0) == 0) {
          std::string to = line.substr(10);
          ASSERT_TRUE(to.rfind("/", 0) == 0 || to.rfind("https://", 0) == 0) << target << " " << to;
          // Browsers read both "//host" and "/\host" as the address of another host, so neither
          // may begin a Location.
          ASSERT_FALSE(to.size() > 1 && to[0] == '/' && (to[1] == '/' || to[1] == '\\')) << target << " " << to;
        }
        at = eol + 2;
      }
      if (!a.file.path.empty()) {
        ASSERT_EQ(a.file.path.rfind(s.root + "/", 0), 0u) << target;
        for (const char* hidden : {"/_redirects", "/_headers", "/.assetsignore", "/外.html"})
          ASSERT_NE(a.file.path, s.root + hidden) << target;
        // The .assetsignore excludes every .txt, including the one in the subfolder.
        ASSERT_NE(a.file.path.substr(a.file.path.size() - 4), ".txt") << target;
      }
    }
  }
  std::error_code ec;
  fs::remove_all(tmpl, ec);
}

}  // namespace

// The stages around the routing: the strict head check, validators, conditions, ranges, and the
// framing every answer gets.
namespace {

// A small site in a temporary directory that lives as long as the test's variable: the constructor
// builds and loads it, the destructor removes it. The ten bytes of a.txt are the basis of the
// numbers in the range tests.
struct Fixture {
  std::string dir;
  site::Site s;
  site::File file;  // a.txt
  Fixture() {
    char t[] = "/tmp/site_test_XXXXXX";
    dir = mkdtemp(t);
    write("a.txt", "0123456789");
    write("index.html", "<h1>i</h1>\n");
    // Rules that name what the server itself sets.
    write("_headers", "/*\n  X-Rule: 1\n  ETag: \"mine\"\n  Date: never\n  Connection: upgrade\n  Accept-Ranges: none\n");
    std::string error;
    // EXPECT rather than ASSERT, because the fatal gtest macros return from the function, which a
    // constructor does not allow.
    EXPECT_TRUE(site::load(dir, site::Options{}, s, error)) << error;
    site::Answer a = site::respond(s, get("/a.txt"), long(get("/a.txt").size()), 0);
    file = a.file;
  }
  ~Fixture() { std::filesystem::remove_all(dir); }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir + "/" + name, std::ios::binary) << text;
  }
  // Adds "Host: x" itself, so a caller that passes another Host field creates a duplicate. Each
  // line in fields must bring its own CRLF.
  static std::string get(const std::string& path, const std::string& fields = "", const std::string& method = "GET",
                         const std::string& version = "HTTP/1.1") {
    return method + " " + path + " " + version + "\r\nHost: x\r\n" + fields + "\r\n";
  }
  // Declares the whole text to be one complete head, bypassing site::head_length. The fixed time
  // is the one the Date checks expect, Sun, 06 Nov 1994 08:49:37 GMT.
  site::Answer ask(const std::string& head) const { return site::respond(s, head, long(head.size()), 784111777); }
};

// The value of a header field of a response ("" when it is missing), and its status.
std::string field(const std::string& bytes, const std::string& name) {
  size_t end = bytes.find("\r\n\r\n");
  size_t at = bytes.find("\r\n" + name + ": ");
  // A match beyond the blank line lies in the body and does not count as a field.
  if (at == std::string::npos || at > end) return "";
  at += name.size() + 4;
  return bytes.substr(at, bytes.find("\r\n", at) - at);
}
// The code starts after "HTTP/1.1 ", which is nine characters.
int status(const std::string& bytes) { return std::stoi(bytes.substr(9, 3)); }
std::string body(const std::string& bytes) { return bytes.substr(bytes.find("\r\n\r\n") + 4); }

// Anything that could make two readers disagree about where a request ends is a 400: a repeated
// length, even with equal values, a length that is not plain digits or does not fit in 64 bits, a
// length next to a transfer coding, bare CR or NUL, and folded lines.
TEST(站点, 请求头严格检查) {
  Fixture f;
  struct Case {
    std::string fields;
    int want;
  } cases[] = {
      {"", 200},
      {"Content-Length: 0\r\n", 200},
      {"Connection: keep-alive, Upgrade\r\n", 200},
      {"Host: y\r\n", 400},
      {"Content-Length: 5\r\nContent-Length: 5\r\n", 400},
      {"Content-Length: abc\r\n", 400},
      {"Content-Length: \r\n", 400},
      {"Content-Length: -1\r\n", 400},
      {"Content-Length: 1 2\r\n", 400},
      {"Content-Length: 5,5\r\n", 400},
      {"Content-Length: 99999999999999999999\r\n", 400},
      {"Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", 400},
      {"X-A: a\rb\r\n", 400},
      {std::string("X-A: a\0b\r\n", 10), 400},
      {"X-A: a\r\n b\r\n", 400},
  };
  for (const Case& c : cases) {
    site::Answer a = f.ask(Fixture::get("/a.txt", c.fields));
    EXPECT_EQ(a.status, c.want) << c.fields;
    // The status in the struct and the one in the sent bytes must agree.
    EXPECT_EQ(status(a.bytes), c.want) << c.fields;
    // A refused head may be followed by anything: the connection ends with it.
    if (c.want == 400) {
      EXPECT_FALSE(a.keep_alive) << c.fields;
    }
  }
  EXPECT_EQ(f.ask(Fixture::get("/a.txt", "Transfer-Encoding: chunked\r\n", "GET", "HTTP/1.0")).status, 400);
  // Controls in the request line.
  for (std::string path : {std::string("/a\rb.txt"), std::string("/a\0.txt", 7), std::string("/a\tb"), std::string("/a\x7f")})
    EXPECT_EQ(f.ask(Fixture::get(path)).status, 400) << path;
}

// An end beyond the file is clamped, so 0-100 becomes 0-9, and a suffix counts from the end: -3
// starts at 10 - 3 = 7, while -30 covers the whole file. A range that starts at the size or asks
// for the last 0 bytes is 416. A failed If-Range gives the whole file, so a client never joins
// parts of two versions.
TEST(站点, 范围请求) {
  Fixture f;
  std::string tag = field(f.ask(Fixture::get("/a.txt")).bytes, "ETag");
  ASSERT_FALSE(tag.empty());
  struct Case {
    std::string fields;
    int want;
    uint64_t from, length;  // the body's part of the file
    std::string range;      // Content-Range
  } cases[] = {
      {"Range: bytes=2-4\r\n", 206, 2, 3, "bytes 2-4/10"},
      {"Range: bytes=5-\r\n", 206, 5, 5, "bytes 5-9/10"},
      {"Range: bytes=-3\r\n", 206, 7, 3, "bytes 7-9/10"},
      {"Range: bytes=-30\r\n", 206, 0, 10, "bytes 0-9/10"},
      {"Range: bytes=0-100\r\n", 206, 0, 10, "bytes 0-9/10"},
      {"Range: bytes=9-9\r\n", 206, 9, 1, "bytes 9-9/10"},
      {"Range: bytes=10-\r\n", 416, 0, 0, "bytes */10"},
      {"Range: bytes=-0\r\n", 416, 0, 0, "bytes */10"},
      // What is not one satisfiable range of bytes is ignored: the whole file.
      {"Range: bytes=4-2\r\n", 200, 0, 10, ""},
      {"Range: bytes=1-2,4-5\r\n", 200, 0, 10, ""},
      {"Range: items=1-2\r\n", 200, 0, 10, ""},
      {"Range: bytes=x-2\r\n", 200, 0, 10, ""},
      {"Range: bytes=2-4\r\nIf-Range: \"other\"\r\n", 200, 0, 10, ""},
      {"Range: bytes=2-4\r\nIf-Range: " + tag + "\r\n", 206, 2, 3, "bytes 2-4/10"},
  };
  for (const Case& c : cases) {
    site::Answer a = f.ask(Fixture::get("/a.txt", c.fields));
    EXPECT_EQ(a.status, c.want) << c.fields;
    EXPECT_EQ(field(a.bytes, "Content-Range"), c.range) << c.fields;
    // Holds although the fixture's rule says "none".
    EXPECT_EQ(field(a.bytes, "Accept-Ranges"), "bytes") << c.fields;
    if (c.want == 416) {
      // The refusal's body is generated and lies in bytes, so its length is checked there and not
      // against a part of the file.
      EXPECT_TRUE(a.file.path.empty()) << c.fields;
      EXPECT_EQ(field(a.bytes, "Content-Length"), std::to_string(body(a.bytes).size())) << c.fields;
    } else {
      EXPECT_EQ(a.from, c.from) << c.fields;
      EXPECT_EQ(a.length, c.length) << c.fields;
      EXPECT_EQ(field(a.bytes, "Content-Length"), std::to_string(c.length)) << c.fields;
    }
  }
  // A page that is not a file has no ranges.
  site::Answer a = f.ask(Fixture::get("/missing", "Range: bytes=0-1\r\n"));
  EXPECT_EQ(a.status, 404);
  EXPECT_EQ(field(a.bytes, "Content-Range"), "");
}

TEST(站点, 条件请求) {
  Fixture f;
  site::Answer whole = f.ask(Fixture::get("/a.txt"));
  std::string tag = field(whole.bytes, "ETag"), modified = field(whole.bytes, "Last-Modified");
  int64_t m = site::parse_http_date(modified);
  // A failed parse gives -1; stopping here keeps the dates built from m below meaningful.
  ASSERT_GT(m, 0) << modified;
  struct Case {
    std::string fields;
    int want;
  } cases[] = {
      {"If-None-Match: " + tag + "\r\n", 304},
      {"If-None-Match: \"x\", " + tag + "\r\n", 304},
      {"If-None-Match: W/" + tag + "\r\n", 304},
      {"If-None-Match: *\r\n", 304},
      {"If-None-Match: \"x\"\r\n", 200},
      {"If-Modified-Since: " + modified + "\r\n", 304},
      {"If-Modified-Since: " + site::http_date(m + 60) + "\r\n", 304},
      {"If-Modified-Since: " + site::http_date(m - 1) + "\r\n", 200},
      {"If-Modified-Since: yesterday\r\n", 200},
      // An entity tag that does not match wins over a date that would.
      {"If-None-Match: \"x\"\r\nIf-Modified-Since: " + modified + "\r\n", 200},
      // Unchanged comes before a range.
      {"If-None-Match: " + tag + "\r\nRange: bytes=0-1\r\n", 304},
  };
  for (const Case& c : cases) {
    for (const char* method : {"GET", "HEAD"}) {
      site::Answer a = f.ask(Fixture::get("/a.txt", c.fields, method));
      EXPECT_EQ(a.status, c.want) << method << " " << c.fields;
      EXPECT_EQ(field(a.bytes, "ETag"), tag) << c.fields;
      if (c.want == 304) {
        EXPECT_TRUE(a.file.path.empty() && a.length == 0 && body(a.bytes).empty()) << c.fields;
        // A 304 has no body, and the connection stays usable because the client knows that without
        // a length.
        EXPECT_EQ(field(a.bytes, "Content-Length"), "") << c.fields;
        EXPECT_TRUE(a.keep_alive) << c.fields;
      }
    }
  }
  // A file that changes has another tag.
  f.write("a.txt", "01234567890");
  EXPECT_EQ(f.ask(Fixture::get("/a.txt", "If-None-Match: " + tag + "\r\n")).status, 200);
}

TEST(站点, 每个回答的框架) {
  Fixture f;
  std::string target = "/" + std::string(site::kMaxTarget + 10, 'a');
  struct Case {
    std::string head;
    int want;
    bool keep;
  } cases[] = {
      {Fixture::get("/a.txt"), 200, true},
      {Fixture::get("/a.txt", "Connection: close\r\n"), 200, false},
      {Fixture::get("/a.txt", "", "GET", "HTTP/1.0"), 200, false},
      {Fixture::get("/a.txt", "Connection: Keep-Alive\r\n", "GET", "HTTP/1.0"), 200, true},
      {Fixture::get("/missing"), 404, true},
      {Fixture::get("/a.txt", "Content-Length: 3\r\n", "POST"), 405, false},
      {Fixture::get("/a.txt", "Host: y\r\n"), 400, false},
      {"GET / HTTP/1.1\r\n\r\n", 400, false},
      {"GET / HTTP/2.0\r\nHost: x\r\n\r\n", 505, false},
  };
  for (const Case& c : cases) {
    for (const char* method : {"GET", "HEAD"}) {
      std::string head = c.head;
      // Turns only the GET cases into HEAD; the POST case runs twice as it is, which is why the
      // checks below use the method found in the head.
      if (head.compare(0, 4, "GET ") == 0 && std::string(method) == "HEAD") head = "HEAD" + head.substr(3);
      site::Answer a = f.ask(head);
      std::string what = head.substr(0, head.find('\r')), asked = head.substr(0, head.find(' '));
      EXPECT_EQ(a.status, c.want) << what;
      EXPECT_EQ(field(a.bytes, "Date"), "Sun, 06 Nov 1994 08:49:37 GMT") << what;
      EXPECT_EQ(field(a.bytes, "Connection"), c.keep ? "keep-alive" : "close") << what;
      EXPECT_EQ(a.keep_alive, c.keep) << what;
      // Never a second framing field or validator, whatever the stages or the site's rules did.
      for (const char* own : {"Content-Length:", "Connection:", "Date:", "ETag:", "Accept-Ranges:"})
        EXPECT_EQ(a.bytes.find(own), a.bytes.rfind(own)) << what << " " << own;
      if (a.status < 400) {
        EXPECT_EQ(field(a.bytes, "X-Rule"), "1") << what;
      }
      if (asked == "HEAD") {
        EXPECT_TRUE(body(a.bytes).empty() && a.file.path.empty() && a.length == 0) << what;
      } else {
        // Generated bodies are in bytes and file content is only counted in length, so the sum is
        // what the client receives.
        uint64_t sent = body(a.bytes).size() + a.length;
        EXPECT_EQ(field(a.bytes, "Content-Length"), std::to_string(sent)) << what;
      }
      EXPECT_EQ(a.method, asked) << what;
    }
  }
  // A head refused before its end: a HEAD's refusal has no body either.
  for (const char* method : {"GET", "HEAD"}) {
    std::string got = std::string(method) + " " + target;
    // The negative result of head_length is passed on as the refusal. The request line has no end
    // yet, so the method must be read from the partial text.
    site::Answer a = site::respond(f.s, got, site::head_length(got), 0);
    EXPECT_EQ(a.status, 414);
    EXPECT_EQ(body(a.bytes).empty(), std::string(method) == "HEAD");
    EXPECT_FALSE(a.keep_alive);
  }
}

TEST(站点, 日期) {
  EXPECT_EQ(site::http_date(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(site::http_date(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  // The times are the epoch, the leap day of 2000, the last second of 2026, and 1 March 2100, the
  // day after 28 February because 2100 is no leap year. The last one also exceeds a signed 32-bit
  // time.
  for (int64_t t : {int64_t(0), int64_t(951782400), int64_t(1798761599), int64_t(4107542400)})
    EXPECT_EQ(site::parse_http_date(site::http_date(t)), t) << t;
  // Only the fixed-length GMT form is accepted. Failure is -1 and not 0, because 0 is the valid
  // date of the epoch.
  for (const char* bad : {"", "Sun, 06 Nov 1994 08:49:37", "Sun, 06 Foo 1994 08:49:37 GMT",
                          "Sun, 06 Nov 1994 25:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT"})
    EXPECT_EQ(site::parse_http_date(bad), -1) << bad;
}

}  // namespace
