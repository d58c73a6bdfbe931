// The main() of connector::testkit_main: what GoogleTest's gtest_main does,
// with the RegistryGuard installed, so that a component's test program writes
// no main() and every test and suite in it is guarded. gMock's flags are read
// too (--gmock_verbose=info), since the kit's doubles are gMock mocks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "connector/testkit/RegistryGuard.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  // GoogleTest owns and deletes the listener.
  ::testing::UnitTest::GetInstance()->listeners().Append(
      new quenz::soltra::tavi::testkit::RegistryGuard);
  return RUN_ALL_TESTS();
}
