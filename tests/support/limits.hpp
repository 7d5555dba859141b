// The time limits of the tests. A limit is there to catch a hang: it is set far above what the
// work takes on a slow machine, and ZK_TEST_TIME_SCALE (a whole number, 1 when unset) stretches
// every limit by that factor where even that is too little (a small machine, or a busy one).
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zktest {

inline int time_scale() {
  static const int scale = [] {
    const char* text = std::getenv("ZK_TEST_TIME_SCALE");
    if (!text || !*text) return 1;
    char* end = nullptr;
    long n = std::strtol(text, &end, 10);
    if (*end || n < 1 || n > 1000) {
      std::fprintf(stderr, "ZK_TEST_TIME_SCALE must be a whole number from 1 to 1000, not \"%s\"\n", text);
      std::exit(2);
    }
    return int(n);
  }();
  return scale;
}

// A time limit of ms milliseconds (or seconds: any unit) on a machine of ordinary speed, stretched.
inline int limit(int ms) { return ms * time_scale(); }

// How long a test waits, in milliseconds, for what is sure to come (a peer's bytes, a child's line).
inline int patience_ms() { return limit(30000); }

}  // namespace zktest
