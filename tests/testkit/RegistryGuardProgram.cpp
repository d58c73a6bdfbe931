// A test program with RegistryGuard installed as a component team installs
// it. After its tests have run, main() checks what the guard did to them:
// the test that leaves the Pelk HID slot changed failed, with the slot named,
// at the test's own line; the test after it found the slot put back; the test
// that puts back what it changed passed; the same for a test that changes the
// error conversion table; and a suite whose SetUpTestSuite() stores a service
// that its TearDownTestSuite() forgets failed, naming the suite and the slot,
// while its own test (which starts from the stored service) passed and the
// next suite found the slot empty. The program passes (exit status 0) only
// then; the failures of the leaking test and suite are the expected ones.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "connector/Connector.h"
#include "connector/ErrorInfo.h"
#include "connector/testkit/FakeConfigServer.h"
#include "connector/testkit/MockPelkHid.h"
#include "connector/testkit/MockPowerServer.h"
#include "connector/testkit/RegistryGuard.h"
#include "connector/testkit/ScopedService.h"

namespace {

namespace tavi = quenz::soltra::tavi;
namespace testkit = quenz::soltra::tavi::testkit;
namespace vexa = quenz::iface::vexa;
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

TEST(GuardedProgram, ConvertsDebugErrors) {
  tavi::ErrorInfo::convertVexaErrorTypeToWev[vexa::ERROR_TYPE_DEBUG] = WEV_ERR_INFO;
}

TEST(GuardedProgram, FindsTheConversionTablePutBack) {
  EXPECT_EQ(tavi::ErrorInfo::convertVexaErrorTypeToWev.count(vexa::ERROR_TYPE_DEBUG), 0u);
}

// Stores a server for its tests and forgets to take it away.
class LeakingSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Connector::setConfigServer(std::make_shared<testkit::FakeConfigServer>());
  }
  static void TearDownTestSuite() {}
};

TEST_F(LeakingSuite, StartsFromTheServerItsSuiteStored) {
  EXPECT_NE(Connector::getConfigServer(), nullptr);
}

TEST(AfterTheLeakingSuite, FindsTheConfigServerSlotPutBack) {
  EXPECT_EQ(Connector::getConfigServer(), nullptr);
}

const ::testing::TestSuite* suiteNamed(const char* name) {
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  for (int i = 0; i < unit.total_test_suite_count(); ++i)
    if (std::strcmp(unit.GetTestSuite(i)->name(), name) == 0) return unit.GetTestSuite(i);
  return nullptr;
}

// Whether some non-fatal failure of `result` contains `phrase` (at `line`,
// unless it is 0).
bool failsWith(const ::testing::TestResult& result, const char* phrase, int line = 0) {
  for (int i = 0; i < result.total_part_count(); ++i) {
    const ::testing::TestPartResult& part = result.GetTestPartResult(i);
    if (part.nonfatally_failed() && (line == 0 || part.line_number() == line) &&
        std::string(part.message()).find(phrase) != std::string::npos)
      return true;
  }
  return false;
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
  const ::testing::TestResult* converts = resultOf("ConvertsDebugErrors");
  const ::testing::TestResult* afterTable = resultOf("FindsTheConversionTablePutBack");
  const ::testing::TestResult* inSuite = resultOf("StartsFromTheServerItsSuiteStored");
  const ::testing::TestResult* afterSuite = resultOf("FindsTheConfigServerSlotPutBack");
  const ::testing::TestSuite* suite = suiteNamed("LeakingSuite");
  if (!leaking || !next || !tidy || !converts || !afterTable || !inSuite || !afterSuite ||
      !suite) {
    verdict(false, "the seven tests ran");
    return 1;
  }
  bool ok = verdict(status != 0, "RUN_ALL_TESTS() reported a failure");
  ok = verdict(leaking->Failed(), "the test that leaves a slot changed failed") && ok;
  ok = verdict(failsWith(*leaking, "the test left registry slots changed: PelkHidServer",
                         leakingLine),
               "its failure names PelkHidServer, at the test's line") && ok;
  ok = verdict(next->Passed(), "the next test found the slot put back") && ok;
  ok = verdict(tidy->Passed(), "the test that puts back what it changed passed") && ok;
  ok = verdict(failsWith(*converts, "the error conversion table changed"),
               "the test that changes the conversion table failed, naming it") && ok;
  ok = verdict(afterTable->Passed(), "the next test found the table put back") && ok;
  ok = verdict(inSuite->Passed(), "the leaking suite's test passed") && ok;
  ok = verdict(failsWith(suite->ad_hoc_test_result(),
                         "the test suite LeakingSuite left registry slots changed: ConfigServer"),
               "the leaking suite failed, naming itself and ConfigServer") && ok;
  ok = verdict(afterSuite->Passed(), "the next suite found the slot put back") && ok;
  return ok ? 0 : 1;
}
