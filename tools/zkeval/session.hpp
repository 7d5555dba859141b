// The evaluator at a terminal.
#pragma once
#include <vector>

#include "syntax.hpp"

namespace zkeval {

// Reads entries from the terminal until the end of input and hands each complete, well-formed
// entry to run, in a child process of its own. Returns the session's exit status.
int session(void (*run)(const std::vector<const Node*>& exprs));

// Writes the reader's messages to standard error, one line each.
void report(const std::vector<std::string>& errors);

}  // namespace zkeval
