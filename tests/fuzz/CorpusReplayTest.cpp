// Every input of the fuzzer's committed corpus, run through the model driver
// as a regression test, in every build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ConfigServerModel.h"

namespace {

namespace fs = std::filesystem;

TEST(FuzzCorpus, EveryInputMatchesTheModel) {
  std::vector<fs::path> inputs;
  for (const auto& entry : fs::directory_iterator(CONNECTOR_FUZZ_CORPUS))
    if (entry.is_regular_file()) inputs.push_back(entry.path());
  // Directory iteration has no specified order; sorting keeps the sequence of inputs the same
  // between runs.
  std::sort(inputs.begin(), inputs.end());
  // With no inputs the loop below would check nothing and the test would pass.
  ASSERT_FALSE(inputs.empty()) << "no corpus in " << CONNECTOR_FUZZ_CORPUS;
  for (const fs::path& input : inputs) {
    std::ifstream in(input, std::ios::binary);
    // An unreadable file would otherwise be replayed as an empty input.
    ASSERT_TRUE(in) << input;
    const std::vector<char> raw((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
    const std::vector<std::uint8_t> bytes(raw.begin(), raw.end());
    // An empty result means that each step matched; otherwise the failure prints the step's
    // description, and the remaining inputs still run.
    EXPECT_EQ(connector_test::model::runOperations(bytes.data(), bytes.size()), "")
        << input.filename();
  }
}

}  // namespace
