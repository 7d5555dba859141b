// Start-up of the process: arguments, sizes, heap, handler, random seed, frame stack.
#pragma once
#include "frame.hpp"

namespace zk {

// Steps 1 to 8 of start-up: everything but entering the program.
void start(int argc, char** argv);
// The whole program: start-up, the root frame, the program entry; returns main's status.
int main(int argc, char** argv);

}  // namespace zk
