// Seeded random sequences of registrations, removals and notifications on a
// configuration server, each step checked against a plain model of the list.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "ConfigServerModel.h"

namespace {

using connector_test::model::runOperations;

std::vector<std::uint8_t> randomOperations(std::uint32_t seed, std::size_t size) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

TEST(ConfigServerModel, RandomSequencesMatchTheModelStepByStep) {
  constexpr std::uint32_t kSequences = 3000;
  for (std::uint32_t seed = 0; seed < kSequences; ++seed) {
    // Short and long sequences: long ones reach full lists and dropped clients.
    const auto bytes = randomOperations(seed, 16 + seed % 7 * 48);
    const std::string mismatch = runOperations(bytes.data(), bytes.size());
    ASSERT_EQ(mismatch, "") << "seed " << seed;
  }
}

}  // namespace
