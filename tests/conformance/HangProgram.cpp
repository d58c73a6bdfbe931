// A server team's test program, as the team would write it: the conformance
// suite instantiated on the fake, which passes every test, and on a server
// that holds one lock across its writes and its notifications, so that a
// client writing from its callback waits for itself. After the tests have
// run, main() checks what the team sees: RUN_ALL_TESTS() says failure; the
// one test of the promise the server breaks failed, as a hang; every other
// test of both instantiations ran and passed; and the XML result file was
// written, with that failure in it. The program passes (exit status 0) only
// then: the hang's failure is the expected one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "BrokenServers.h"
#include "connector/testkit/ConfigServerConformance.h"

namespace {

using broken::targetOf;
using quenz::soltra::tavi::testkit::ConfigServerConformance;

INSTANTIATE_TEST_SUITE_P(Fake, ConfigServerConformance,
                         ::testing::Values(targetOf<broken::FakeConfigServer>("FakeConfigServer")));
INSTANTIATE_TEST_SUITE_P(Hanging, ConfigServerConformance,
                         ::testing::Values(targetOf<broken::OneLockForWritesAndNotifications>(
                             "OneLock", std::chrono::milliseconds(1000))));

// The instantiation's one target is parameter 0.
const char* const hangingTest = "ClientsMayCallEveryOperationFromTheirCallback/0";

bool fail(const std::string& what) {
  std::fprintf(stderr, "HangProgram: %s\n", what.c_str());
  return false;
}

// What the run must have been, from GoogleTest's own record of it.
bool checkRun(int status) {
  if (status == 0) return fail("RUN_ALL_TESTS() reported success despite the hang");
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  int ran = 0, failed = 0;
  bool hangFailed = false;
  for (int i = 0; i < unit.total_test_suite_count(); ++i) {
    const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      const ::testing::TestInfo& test = *suite.GetTestInfo(j);
      if (!test.should_run()) continue;
      ++ran;
      if (!test.result()->Failed()) continue;
      ++failed;
      const std::string name = std::string(suite.name()) + "." + test.name();
      if (name != std::string("Hanging/ConfigServerConformance.") + hangingTest)
        return fail("a test other than the hanging one failed: " + name);
      const ::testing::TestPartResult& part = test.result()->GetTestPartResult(0);
      if (test.result()->total_part_count() != 1)
        return fail("the hanging test reported more than one failure");
      if (std::string(part.message()).find("a hang: no call of the server returned for 1 s") ==
          std::string::npos)
        return fail(std::string("the hanging test's failure is not a hang: ") + part.message());
      hangFailed = true;
    }
  }
  if (!hangFailed) return fail("the hanging test did not fail");
  if (failed != 1) return fail(std::to_string(failed) + " tests failed, not one");
  if (ran < 2 * 20) return fail("only " + std::to_string(ran) + " tests ran");
  return true;
}

bool checkResultFile(const std::string& path) {
  std::ifstream file(path);
  if (!file) return fail("no XML result file at " + path);
  std::stringstream text;
  text << file.rdbuf();
  const std::string xml = text.str();
  if (xml.find("</testsuites>") == std::string::npos) return fail("the XML result file is cut short");
  if (xml.find("a hang: no call of the server returned") == std::string::npos)
    return fail("the XML result file holds no hang failure");
  if (xml.find("failures=\"1\"") == std::string::npos)
    return fail("the XML result file does not count one failure");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Asked for before GoogleTest starts, which is when it sets up its output.
  const std::string path =
      ::testing::TempDir() + "connector-conformance-hang-" + std::to_string(getpid()) + ".xml";
  GTEST_FLAG_SET(output, "xml:" + path);
  ::testing::InitGoogleMock(&argc, argv);
  const int status = RUN_ALL_TESTS();
  const bool ok = checkRun(status) && checkResultFile(path);
  std::remove(path.c_str());
  if (ok) std::printf("HangProgram: the hang failed its one test; the others ran; the XML was written\n");
  return ok ? 0 : 1;
}
