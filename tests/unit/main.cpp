#include <gtest/gtest.h>

#include "runtime/host.hpp"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Death tests fork; the runtime is started once, before any test runs.
  GTEST_FLAG_SET(death_test_style, "fast");
  static char name[] = "zk_unit_tests";
  static char* zargv[] = {name, nullptr};
  zk::host::start(1, zargv);
  std::string message;
  if (!zk::host::init_modules(zk::module_count(), &message)) {
    fprintf(stderr, "module initialisation raised: %s\n", message.c_str());
    return 1;
  }
  return RUN_ALL_TESTS();
}
