// Runs a program as a child process and collects what it did.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace zktest {

struct Run {
  int status = -1;      // exit code, or 128 + signal
  std::string out, err;
};

// env entries are added to (or, with a null value, removed from) the current environment. A
// child that uses more than cpu_seconds of processor time (when given) is killed with SIGXCPU.
Run run(const std::vector<std::string>& argv, const std::map<std::string, const char*>& env = {},
        const std::string& input = "", const std::string& cwd = "", int cpu_seconds = 0);

std::vector<std::string> lines(const std::string& s);

}  // namespace zktest
