// Fuzz targets over the code that reads outside text: each takes one input, runs the code under
// test on it and stops the process (abort) when a result breaks an invariant. The same functions
// run under the coverage-guided fuzzer (build-fuzz/) and over the kept corpora in the suite.
//
// Inputs the code under test would reject with a fatal error are recognised beforehand and end
// the run normally: a fatal error is the intended answer to them, not a finding.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace zkfuzz {

using Target = int (*)(const uint8_t* data, size_t size);

struct Entry {
  const char* name;  // also the folder of its corpus, tests/fuzz/<name>/
  Target run;
};

// Every target, in a fixed order.
extern const Entry kTargets[];
extern const size_t kTargetCount;
const Entry* find_target(const std::string& name);

// Starts the runtime and initialises the library, once.
void setup();

// Named in a failure report (the replay sets it to the corpus file).
extern std::string g_input_name;

}  // namespace zkfuzz
