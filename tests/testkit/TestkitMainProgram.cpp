// A test program with no main() of its own: connector::testkit_main gives it
// one, which must read GoogleTest's and gMock's options and run the tests
// with the RegistryGuard installed. CTest runs it several ways
// (tests/testkit/CMakeLists.txt), each judged by its exit status and its
// output: the tidy test alone passes; the whole program fails, reporting the
// leaking suite by name, which only the guard does, and again in every
// iteration of --gtest_repeat; --gmock_verbose=info makes gMock trace the
// expected call below, which only InitGoogleMock() arranges.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "connector/Connector.h"
#include "connector/testkit/FakeConfigServer.h"
#include "connector/testkit/MockPowerServer.h"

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

// One expected call, which gMock traces with --gmock_verbose=info.
TEST(GMockOptions, ExpectedCallOfAMock) {
  quenz::soltra::tavi::testkit::MockPowerServer power;
  EXPECT_CALL(power, requestPowerMode(quenz::soltra::tavi::PowerMode::Sleep));
  power.requestPowerMode(quenz::soltra::tavi::PowerMode::Sleep);
}

}  // namespace
