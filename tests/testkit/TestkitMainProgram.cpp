// A test program with no main() of its own: connector::testkit_main gives it
// one, which must run the tests with the RegistryGuard installed. CTest runs
// it twice (tests/testkit/CMakeLists.txt): the tidy test alone must pass, and
// the whole program must report the leaking suite by name.
#include <gtest/gtest.h>

#include <memory>

#include "connector/Connector.h"
#include "connector/testkit/FakeConfigServer.h"

namespace {

using quenz::soltra::tavi::Connector;

TEST(Tidy, LeavesTheRegistryAlone) { EXPECT_EQ(Connector::getConfigServer(), nullptr); }

// Stores a server for its tests and forgets to take it away.
class MainLeakingSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Connector::setConfigServer(
        std::make_shared<quenz::soltra::tavi::testkit::FakeConfigServer>());
  }
};

TEST_F(MainLeakingSuite, StartsFromTheServerItsSuiteStored) {
  EXPECT_NE(Connector::getConfigServer(), nullptr);
}

}  // namespace
