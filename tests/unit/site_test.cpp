// Where the preview server's request head ends, and the limits around it.
#include <gtest/gtest.h>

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
