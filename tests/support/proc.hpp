// Runs a program as a child process and collects what it did.
#pragma once
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zktest {

struct Run {
  int status = -1;      // exit code, or 128 + signal
  std::string out, err;
};

// A user and group to run a child as.
struct User {
  uid_t uid;
  gid_t gid;
};

// env entries are added to (or, with a null value, removed from) the current environment. A
// child that uses more than cpu_seconds of processor time (when given) is killed with SIGXCPU.
// With as, the child drops to that user (no supplementary groups) before it changes to cwd and
// starts the program; a child that cannot exits with status 125.
Run run(const std::vector<std::string>& argv, const std::map<std::string, const char*>& env = {},
        const std::string& input = "", const std::string& cwd = "", int cpu_seconds = 0,
        const std::optional<User>& as = std::nullopt);

// A user without privileges that children can run as: the present one when it is not root; as
// root, "nobody" once a child has been seen to become it. None where no such user can be had.
std::optional<User> unprivileged_user();

std::vector<std::string> lines(const std::string& s);

// The evaluator of the build under test.
std::string zkeval();

}  // namespace zktest
