// A test program with RegistryGuard installed as a component team installs
// it. After its tests have run, main() checks what the guard did to them:
// the test that leaves the Pelk HID slot changed failed, with the slot named,
// at the test's own line; the test after it found the slot put back; the test
// that puts back what it changed passed. The program passes (exit status 0)
// only then; the failure of the leaking test is the expected one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "connector/Connector.h"
#include "connector/testkit/MockPelkHid.h"
#include "connector/testkit/MockPowerServer.h"
#include "connector/testkit/RegistryGuard.h"
#include "connector/testkit/ScopedService.h"

namespace {

namespace testkit = quenz::soltra::tavi::testkit;
using quenz::soltra::tavi::Connector;
using ::testing::NiceMock;

const int leakingLine = __LINE__ + 1;
TEST(GuardedProgram, LeavesThePelkHidSlotChanged) {
  Connector::setPelkHidServer(std::make_shared<NiceMock<testkit::MockPelkHid>>());
}

TEST(GuardedProgram, FindsThePelkHidSlotPutBack) {
  EXPECT_EQ(Connector::getPelkHidServer(), nullptr);
}

TEST(GuardedProgram, PutsBackWhatItChanged) {
  testkit::ScopedService<testkit::Slot::PowerServer> power(
      std::make_shared<NiceMock<testkit::MockPowerServer>>());
  EXPECT_NE(Connector::getPowerServer(), nullptr);
}

const ::testing::TestResult* resultOf(const char* name) {
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  for (int i = 0; i < unit.total_test_suite_count(); ++i)
    for (int j = 0; j < unit.GetTestSuite(i)->total_test_count(); ++j)
      if (std::strcmp(unit.GetTestSuite(i)->GetTestInfo(j)->name(), name) == 0)
        return unit.GetTestSuite(i)->GetTestInfo(j)->result();
  return nullptr;
}

bool verdict(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "as expected" : "NOT AS EXPECTED", what);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new testkit::RegistryGuard);
  const int status = RUN_ALL_TESTS();  // not 0: one test is meant to fail

  const ::testing::TestResult* leaking = resultOf("LeavesThePelkHidSlotChanged");
  const ::testing::TestResult* next = resultOf("FindsThePelkHidSlotPutBack");
  const ::testing::TestResult* tidy = resultOf("PutsBackWhatItChanged");
  if (!leaking || !next || !tidy) {
    verdict(false, "the three tests ran");
    return 1;
  }
  bool named = false;
  for (int i = 0; i < leaking->total_part_count(); ++i) {
    const ::testing::TestPartResult& part = leaking->GetTestPartResult(i);
    named = named || (part.nonfatally_failed() && part.line_number() == leakingLine &&
                      std::string(part.message()).find(
                          "the test left registry slots changed: PelkHidServer") !=
                          std::string::npos);
  }
  bool ok = verdict(status != 0, "RUN_ALL_TESTS() reported a failure");
  ok = verdict(leaking->Failed(), "the test that leaves a slot changed failed") && ok;
  ok = verdict(named, "its failure names PelkHidServer, at the test's line") && ok;
  ok = verdict(next->Passed(), "the next test found the slot put back") && ok;
  ok = verdict(tidy->Passed(), "the test that puts back what it changed passed") && ok;
  return ok ? 0 : 1;
}
