// What the preview server answers: where a request head ends and the limits around it, and the
// stages around the routing.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "服务器/站点.hpp"

namespace {

std::string line(size_t target) { return "GET /" + std::string(target - 1, 'a') + " HTTP/1.1\r\n"; }

TEST(站点, 请求头的长度与界限) {
  using site::kMaxHead;
  using site::kMaxTarget;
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

// The stages around the routing: the strict head check, validators, conditions, ranges, and the
// framing every answer gets.
namespace {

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
    EXPECT_TRUE(site::load(dir, s, error)) << error;
    site::Answer a = site::respond(s, get("/a.txt"), long(get("/a.txt").size()), 0);
    file = a.file;
  }
  ~Fixture() { std::filesystem::remove_all(dir); }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir + "/" + name, std::ios::binary) << text;
  }
  static std::string get(const std::string& path, const std::string& fields = "", const std::string& method = "GET",
                         const std::string& version = "HTTP/1.1") {
    return method + " " + path + " " + version + "\r\nHost: x\r\n" + fields + "\r\n";
  }
  site::Answer ask(const std::string& head) const { return site::respond(s, head, long(head.size()), 784111777); }
};

// The value of a header field of a response ("" when it is missing), and its status.
std::string field(const std::string& bytes, const std::string& name) {
  size_t end = bytes.find("\r\n\r\n");
  size_t at = bytes.find("\r\n" + name + ": ");
  if (at == std::string::npos || at > end) return "";
  at += name.size() + 4;
  return bytes.substr(at, bytes.find("\r\n", at) - at);
}
int status(const std::string& bytes) { return std::stoi(bytes.substr(9, 3)); }
std::string body(const std::string& bytes) { return bytes.substr(bytes.find("\r\n\r\n") + 4); }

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
    EXPECT_EQ(status(a.bytes), c.want) << c.fields;
    // A refused head may be followed by anything: the connection ends with it.
    if (c.want == 400) EXPECT_FALSE(a.keep_alive) << c.fields;
  }
  EXPECT_EQ(f.ask(Fixture::get("/a.txt", "Transfer-Encoding: chunked\r\n", "GET", "HTTP/1.0")).status, 400);
  // Controls in the request line.
  for (std::string path : {std::string("/a\rb.txt"), std::string("/a\0.txt", 7), std::string("/a\tb"), std::string("/a\x7f")})
    EXPECT_EQ(f.ask(Fixture::get(path)).status, 400) << path;
}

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
    EXPECT_EQ(field(a.bytes, "Accept-Ranges"), "bytes") << c.fields;
    if (c.want == 416) {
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
      if (a.status < 400) EXPECT_EQ(field(a.bytes, "X-Rule"), "1") << what;
      if (asked == "HEAD") {
        EXPECT_TRUE(body(a.bytes).empty() && a.file.path.empty() && a.length == 0) << what;
      } else {
        uint64_t sent = body(a.bytes).size() + a.length;
        EXPECT_EQ(field(a.bytes, "Content-Length"), std::to_string(sent)) << what;
      }
      EXPECT_EQ(a.method, asked) << what;
    }
  }
  // A head refused before its end: a HEAD's refusal has no body either.
  for (const char* method : {"GET", "HEAD"}) {
    std::string got = std::string(method) + " " + target;
    site::Answer a = site::respond(f.s, got, site::head_length(got), 0);
    EXPECT_EQ(a.status, 414);
    EXPECT_EQ(body(a.bytes).empty(), std::string(method) == "HEAD");
    EXPECT_FALSE(a.keep_alive);
  }
}

TEST(站点, 日期) {
  EXPECT_EQ(site::http_date(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(site::http_date(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  for (int64_t t : {int64_t(0), int64_t(951782400), int64_t(1798761599), int64_t(4107542400)})
    EXPECT_EQ(site::parse_http_date(site::http_date(t)), t) << t;
  for (const char* bad : {"", "Sun, 06 Nov 1994 08:49:37", "Sun, 06 Foo 1994 08:49:37 GMT",
                          "Sun, 06 Nov 1994 25:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT"})
    EXPECT_EQ(site::parse_http_date(bad), -1) << bad;
}

}  // namespace
