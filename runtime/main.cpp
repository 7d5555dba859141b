// The native entry of every program.
#include "startup.hpp"

int main(int argc, char** argv) { return zk::main(argc, argv); }
