// Running expressions on the frame stack.
#pragma once
#include "syntax.hpp"

namespace zkeval {

// Evaluates a top-level expression in a root frame at the bottom of the frame stack, with the
// handler that is current (at start, the global one: an uncaught accident ends the process).
// The result stays valid until the next evaluation.
Value evaluate(const Node* n);

}  // namespace zkeval
