// Runs every fuzz target over every input kept in its folder (tests/fuzz/<target>/): the corpus
// the fuzzer grew and each input that once found a fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "targets.hpp"

namespace zkfuzz {
// Test names and failure reports show a target by its name.
void PrintTo(const Entry& e, std::ostream* os) { *os << e.name; }
}  // namespace zkfuzz

namespace {

class Replay : public testing::TestWithParam<zkfuzz::Entry> {};

TEST_P(Replay, KeptInputs) {
  const zkfuzz::Entry& t = GetParam();
  std::filesystem::path dir = std::filesystem::path(ZK_SOURCE_DIR) / "tests/fuzz" / t.name;
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << "no inputs in " << dir;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A failed invariant aborts, naming this file.
    zkfuzz::g_input_name = f.string();
    t.run(data.data(), data.size());
  }
  zkfuzz::g_input_name.clear();
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Replay, testing::ValuesIn(zkfuzz::kTargets, zkfuzz::kTargets + zkfuzz::kTargetCount),
                         [](const testing::TestParamInfo<zkfuzz::Entry>& i) { return std::string(i.param.name); });

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  zkfuzz::setup();
  return RUN_ALL_TESTS();
}
