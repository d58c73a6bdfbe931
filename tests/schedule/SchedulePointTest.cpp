// The schedule points pause when CONNECTOR_PAUSES holds a seed (the tests of
// this program run with CONNECTOR_PAUSES=5) and say so, and the library has
// them exactly when it was built with CONNECTOR_SCHEDULE_POINTS: a step that
// reruns the tests with pauses must not be running them without any.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "ConfigClients.h"
#include "TestConfigServer.h"
#include "schedule/SchedulePoint.h"

namespace {

namespace schedule = quenz::soltra::tavi::schedule;

TEST(SchedulePoints, PauseAtSomeButNotEveryPointWhenGivenASeed) {
  constexpr int kPoints = 2000;
  const unsigned long long before = schedule::pausesMade();
  std::thread([] {
    for (int i = 0; i < kPoints; ++i) schedule::point();
  }).join();
  const unsigned long long made = schedule::pausesMade() - before;
  EXPECT_GT(made, 0U);
  EXPECT_LT(made, static_cast<unsigned long long>(kPoints));
}

// In a child whose standard error is the pipe: one registration and one
// notification reach the library's points, and the library's copy of the
// engine prints its seed.
TEST(SchedulePoints, TheLibraryHasThemExactlyWhenBuiltWithThem) {
  const auto child = [](int fd) {
    if (::dup2(fd, STDERR_FILENO) < 0) ::_exit(4);
    auto server = std::make_shared<connector_test::TestConfigServer>();
    server->registerConfigClient(nullptr);
    server->notify([](std::shared_ptr<quenz::soltra::tavi::IConfigClient>) {});
  };
  std::string output;
  ASSERT_NO_FATAL_FAILURE(unload_test::runChild(child, output));
  const std::string library = "schedule points of libconnector: random pauses, seed 5 ";
  if (LIBRARY_HAS_SCHEDULE_POINTS) {
    EXPECT_NE(output.find(library), std::string::npos) << output;
  } else {
    EXPECT_EQ(output.find(library), std::string::npos) << output;
  }
}

}  // namespace
