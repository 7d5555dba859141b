// The readable form of values, as the evaluator prints results.
#pragma once
#include <string>

#include "runtime/value.hpp"

namespace zkeval {

// Appends the readable form of v to out. Reads the heap without allocating; shared structure is
// shown each time it is reached, and a value reached again inside itself shows as "<循环>".
void show(Value v, std::string& out);

// A float as the shortest %.{p}g text that reads back as the same double, with ".0" when it would
// otherwise read as an integer.
std::string show_real(double d);

}  // namespace zkeval
