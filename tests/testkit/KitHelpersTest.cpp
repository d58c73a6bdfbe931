// The helpers a component's tests use beside the doubles: the client counts,
// the ErrorInfo matchers and printer, the fake time service and the client
// that holds a notification open.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "connector/ErrorInfo.h"
#include "connector/testkit/ErrorInfoMatchers.h"
#include "connector/testkit/FakeConfigServer.h"
#include "connector/testkit/FakeTimeService.h"
#include "connector/testkit/HoldingConfigClient.h"
#include "connector/testkit/MockConfigClient.h"
#include "connector/testkit/MockConfigServer.h"

namespace {

namespace tavi = quenz::soltra::tavi;
using quenz::soltra::tavi::ErrorInfo;
using quenz::soltra::tavi::testkit::ErrorInfoEq;
using quenz::soltra::tavi::testkit::ErrorInfoIs;
using quenz::soltra::tavi::testkit::FakeConfigServer;
using quenz::soltra::tavi::testkit::FakeTimeService;
using quenz::soltra::tavi::testkit::HoldingConfigClient;
using quenz::soltra::tavi::testkit::MockConfigClient;
using quenz::soltra::tavi::testkit::MockConfigServer;
using ::testing::_;
using ::testing::HasSubstr;
using ::testing::NiceMock;
using Keys = std::vector<std::string>;

// Registrations count one each, duplicates and empty handles included, and
// an unregistration removes one.
template <class Server>
void expectRegistrationsCounted(Server& server) {
  auto a = std::make_shared<NiceMock<MockConfigClient>>();
  auto b = std::make_shared<NiceMock<MockConfigClient>>();
  EXPECT_EQ(server.clientCount(), 0u);
  server.registerConfigClient(a);
  server.registerConfigClient(b);
  server.registerConfigClient(a);
  server.registerConfigClient(nullptr);
  EXPECT_EQ(server.clientCount(), 4u);
  server.unregisterConfigClient(a);
  EXPECT_EQ(server.clientCount(), 3u);
  server.unregisterConfigClient(a);
  server.unregisterConfigClient(b);
  server.unregisterConfigClient(nullptr);
  EXPECT_EQ(server.clientCount(), 0u);
}

TEST(ClientCount, CountsEveryRegistrationOnTheFake) {
  FakeConfigServer server;
  expectRegistrationsCounted(server);
}

TEST(ClientCount, CountsEveryRegistrationOnTheMockWithoutCallingAClient) {
  MockConfigServer server;
  // Strict: counting must not notify it.
  auto strict = std::make_shared<::testing::StrictMock<MockConfigClient>>();
  server.registerConfigClient(strict);
  EXPECT_EQ(server.clientCount(), 1u);
  server.unregisterConfigClient(strict);
  expectRegistrationsCounted(server);
}

TEST(ErrorInfoMatchers, MatchEachFieldAndExplainTheOneThatDiffers) {
  const ErrorInfo error(WEV_ERR_ERROR, "E42", "LED 3 is out of range", "MRI-7");
  EXPECT_THAT(error, ErrorInfoIs(WEV_ERR_ERROR, "E42", HasSubstr("LED"), _));
  EXPECT_THAT(error, ErrorInfoEq(ErrorInfo(WEV_ERR_ERROR, "E42", "LED 3 is out of range", "MRI-7")));
  // One row per field that differs; the explanation names it.
  const struct {
    ErrorInfo other;
    const char* field;
  } rows[] = {
      {ErrorInfo(WEV_ERR_FATAL, "E42", "LED 3 is out of range", "MRI-7"), "type"},
      {ErrorInfo(WEV_ERR_ERROR, "E43", "LED 3 is out of range", "MRI-7"), "code"},
      {ErrorInfo(WEV_ERR_ERROR, "E42", "LED 4 is out of range", "MRI-7"), "message"},
      {ErrorInfo(WEV_ERR_ERROR, "E42", "LED 3 is out of range", "MRI-8"), "mri"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.field);
    const ::testing::Matcher<const ErrorInfo&> eq = ErrorInfoEq(row.other);
    EXPECT_FALSE(eq.Matches(error));
    ::testing::StringMatchResultListener listener;
    eq.MatchAndExplain(error, &listener);
    EXPECT_THAT(listener.str(), HasSubstr(std::string("whose field `") + row.field + "`"));
  }
}

TEST(ErrorInfoPrinter, PrintsTheFourFieldsAndTheTypesName) {
  const ErrorInfo error(WEV_ERR_WARNING, "W1", std::string("low\0toner", 9), "");
  EXPECT_EQ(::testing::PrintToString(error),
            "{type 2 (WEV_ERR_WARNING), code \"W1\", message \"low\\0toner\", mri \"\"}");
  EXPECT_EQ(::testing::PrintToString(static_cast<WEV_ERR_TYPE>(9)), "9");
}

TEST(FakeTimeService, ClocksStandStillUntilTheTestMovesThem) {
  FakeTimeService time;
  EXPECT_EQ(time.monotonicTime(), std::chrono::nanoseconds(0));
  EXPECT_EQ(time.wallClockTime(), FakeTimeService::WallTime());
  time.advance(std::chrono::milliseconds(1500));
  EXPECT_EQ(time.monotonicTime(), std::chrono::milliseconds(1500));
  EXPECT_EQ(time.wallClockTime() - FakeTimeService::WallTime(), std::chrono::milliseconds(1500));
  // Setting the calendar clock back leaves the monotonic one.
  time.setWallClockTime(FakeTimeService::WallTime() + std::chrono::hours(24));
  time.setWallClockTime(FakeTimeService::WallTime() + std::chrono::hours(1));
  EXPECT_EQ(time.wallClockTime() - FakeTimeService::WallTime(), std::chrono::hours(1));
  EXPECT_EQ(time.monotonicTime(), std::chrono::milliseconds(1500));
  time.setMonotonicTime(std::chrono::seconds(7));
  EXPECT_EQ(time.monotonicTime(), std::chrono::seconds(7));
  EXPECT_EQ(time.wallClockTime() - FakeTimeService::WallTime(), std::chrono::hours(1));
}

TEST(HoldingConfigClient, HoldsTheNotificationOpenUntilReleased) {
  FakeConfigServer server;
  server.defineInt("scan.resolution.dpi", 300, 75, 1200);
  auto holder = std::make_shared<HoldingConfigClient>();
  server.registerConfigClient(holder);
  std::future<void> write =
      std::async(std::launch::async, [&] { server.setInt("scan.resolution.dpi", 600); });
  ASSERT_TRUE(holder->waitUntilHeld(std::chrono::seconds(30))) << "no notification came";
  // Held: the write has not returned, and its change is already visible.
  EXPECT_EQ(write.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_EQ(server.getInt("scan.resolution.dpi"), 600);
  holder->release();
  ASSERT_EQ(write.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "the write did not return after release()";
  write.get();
  EXPECT_EQ(holder->notifications(), std::vector<Keys>{Keys{"scan.resolution.dpi"}});
  EXPECT_FALSE(holder->timedOut());
  server.unregisterConfigClient(holder);
}

TEST(HoldingConfigClient, ACallbackNeverReleasedReturnsAtItsBound) {
  HoldingConfigClient holder(std::chrono::milliseconds(1));
  holder.configurationChanged({"panel.beep"});  // returns: nobody releases it
  EXPECT_TRUE(holder.timedOut());
  EXPECT_TRUE(holder.waitUntilHeld(std::chrono::milliseconds(0)));
  EXPECT_FALSE(holder.waitUntilHeld(std::chrono::milliseconds(0), 1)) << "only one entered";
}

}  // namespace
