/*
 * Starts a child with its standard streams on pipes, feeds its input and drains both outputs in
 * one poll loop, then reaps it once both outputs have closed. Setup failures in the child come
 * back as exit statuses 125 to 127, which the search for an unprivileged user relies on when it
 * tries out a switch of user.
 */
#include "support/proc.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace zktest {

Run run(const std::vector<std::string>& argv, const std::map<std::string, const char*>& env,
        const std::string& input, const std::string& cwd, int cpu_seconds, const std::optional<User>& as) {
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) abort();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (auto& [k, v] : env) {
      if (v)
        setenv(k.c_str(), v, 1);
      else
        unsetenv(k.c_str());
    }
    // Groups go first and the uid last: once setuid has given up root, the other two calls would
    // be refused.
    if (as && (setgroups(0, nullptr) != 0 || setgid(as->gid) != 0 || setuid(as->uid) != 0)) _exit(125);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    if (cpu_seconds > 0) {
      rlimit lim{rlim_t(cpu_seconds), rlim_t(cpu_seconds) + 1};
      setrlimit(RLIMIT_CPU, &lim);
    }
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    execvp(a[0], a.data());
    _exit(127);
  }
  // While the parent held a write end of the outputs, its reads would never reach end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  size_t written = 0;
  if (input.empty()) {
    close(in[1]);
    in[1] = -1;
  } else {
    // A blocking write of large input could deadlock with a child that is itself stuck on a full
    // output pipe.
    fcntl(in[1], F_SETFL, O_NONBLOCK);
  }
  Run r;
  pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (poll(fds, 3, -1) < 0) continue;
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd >= 0 && fds[i].revents) {
        char buf[65536];
        ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n > 0)
          (i == 0 ? r.out : r.err).append(buf, size_t(n));
        else {
          close(fds[i].fd);
          // poll skips negative descriptors, and the loop ends when both outputs are -1.
          fds[i].fd = -1;
        }
      }
    }
    if (fds[2].fd >= 0 && fds[2].revents) {
      ssize_t n = write(fds[2].fd, input.data() + written, input.size() - written);
      if (n > 0) written += size_t(n);
      if (n < 0 || written == input.size()) {
        close(fds[2].fd);
        fds[2].fd = -1;
      }
    }
  }
  if (fds[2].fd >= 0) close(fds[2].fd);
  int w;
  waitpid(pid, &w, 0);
  r.status = WIFEXITED(w) ? WEXITSTATUS(w) : 128 + WTERMSIG(w);
  return r;
}

std::optional<User> unprivileged_user() {
  if (geteuid() != 0) return User{geteuid(), getegid()};
  // The probe below runs once per process; later calls as root reuse its answer.
  static const std::optional<User> user = []() -> std::optional<User> {
    const passwd* pw = getpwnam("nobody");
    if (pw == nullptr || pw->pw_uid == 0) return std::nullopt;
    User u{pw->pw_uid, pw->pw_gid};
    if (run({"/bin/sh", "-c", "exit 0"}, {}, "", "", 0, u).status != 0) return std::nullopt;
    return u;
  }();
  return user;
}

std::string zkeval() {
  std::string p = ZK_BUILD_DIR "/zkeval";
  return access(p.c_str(), X_OK) == 0 ? p : ZK_BUILD_DIR "/tools/zkeval/zkeval";
}

std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> v;
  size_t a = 0;
  while (a < s.size()) {
    size_t b = s.find('\n', a);
    // An unterminated last line still counts: "a\n\nb" gives "a", "", "b", while "a\n" gives just
    // "a".
    if (b == std::string::npos) b = s.size();
    v.push_back(s.substr(a, b - a));
    a = b + 1;
  }
  return v;
}

}  // namespace zktest
