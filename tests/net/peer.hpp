// A helper script of tests/net run as a process of its own: the far end of a loopback test. Its
// standard output comes back through a pipe, line by line; a peer still running when the test
// is done is killed.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "support/limits.hpp"

extern char** environ;

namespace zktest {

class Peer {
 public:
  // Runs python3 tests/net/<script> with the arguments.
  Peer(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"python3", std::string(ZK_SOURCE_DIR) + "/tests/net/" + script};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> av;
    for (std::string& a : argv) av.push_back(a.data());
    av.push_back(nullptr);
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, p[1], 1);
    if (posix_spawnp(&pid_, "python3", &fa, nullptr, av.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(p[1]);
    out_ = p[0];
  }
  ~Peer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // The next line of output without its line end; "" at the end or after a long silence.
  std::string line() {
    for (;;) {
      size_t nl = buf_.find('\n');
      if (nl != std::string::npos) {
        std::string l = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return l;
      }
      if (!fill()) {
        std::string l = buf_;
        buf_.clear();
        return l;
      }
    }
  }

  // The port from the first line, "port N", of a serving peer; -1 when there is none.
  int port() {
    std::string l = line();
    return l.rfind("port ", 0) == 0 ? std::stoi(l.substr(5)) : -1;
  }

  // The rest of the output, once the peer has ended; its exit status in *status.
  std::string rest(int* status = nullptr) {
    while (fill()) {
    }
    std::string r = buf_;
    buf_.clear();
    int w = 0;
    if (pid_ > 0 && waitpid(pid_, &w, 0) == pid_) pid_ = -1;
    if (status) *status = WIFEXITED(w) ? WEXITSTATUS(w) : 128 + WTERMSIG(w);
    return r;
  }

 private:
  bool fill() {
    if (out_ < 0) return false;
    pollfd p = {out_, POLLIN, 0};
    if (poll(&p, 1, limit(60000)) <= 0) return false;
    char b[4096];
    ssize_t n = read(out_, b, sizeof b);
    if (n <= 0) return false;
    buf_.append(b, size_t(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string buf_;
};

// Bytes as hexadecimal text, for passing binary data to a peer on its command line.
inline std::string hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string h;
  for (unsigned char c : s) {
    h += d[c >> 4];
    h += d[c & 15];
  }
  return h;
}

// n bytes that repeat only every 251, so a shifted or dropped piece shows.
inline std::string pattern(size_t n) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; i++) s[i] = char(i % 251);
  return s;
}

// The descriptors open in this process.
inline std::set<int> open_fds() {
  std::set<int> r;
  for (int fd = 0; fd < 4096; fd++)
    if (fcntl(fd, F_GETFD) >= 0) r.insert(fd);
  return r;
}

}  // namespace zktest
