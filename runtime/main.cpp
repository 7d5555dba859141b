#include "startup.hpp"

int main(int argc, char** argv) { return zk::main(argc, argv); }
