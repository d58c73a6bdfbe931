// The helpers a component's tests use beside the doubles: the client counts,
// the ErrorInfo matchers and printer, the fake time service and the client
// that holds a notification open. Those whose header lets any thread call
// them are also called from several threads at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "Bounded.h"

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

// Threads register and unregister while others notify and count: every
// client registered for the whole time is notified by every notification,
// and the count comes back to the clients that stayed.
TEST(ClientCount, CountsRegistrationsMadeFromSeveralThreadsOnTheMock) {
  auto server = std::make_shared<NiceMock<MockConfigServer>>();
  auto stays = std::make_shared<::testing::StrictMock<MockConfigClient>>();
  const int notifiers = 2, notifications = 100, churners = 3, churns = 100;
  EXPECT_CALL(*stays, configurationChanged(::testing::ElementsAre("a")))
      .Times(notifiers * notifications);
  server->registerConfigClient(stays);
  std::vector<std::function<void()>> tasks;
  for (int t = 0; t < churners; ++t)
    tasks.push_back([&server] {
      for (int i = 0; i < churns; ++i) {
        auto passing = std::make_shared<NiceMock<MockConfigClient>>();
        server->registerConfigClient(passing);
        static_cast<void>(server->clientCount());
        server->unregisterConfigClient(passing);
      }
    });
  for (int t = 0; t < notifiers; ++t)
    tasks.push_back([&server] {
      for (int i = 0; i < notifications; ++i) server->notifyChanged({"a"});
    });
  connector_test::runConcurrently(tasks);
  EXPECT_EQ(server->clientCount(), 1u);
  server->unregisterConfigClient(stays);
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

// Every error type, as the record's printer names it.
TEST(ErrorInfoPrinter, NamesEveryErrorType) {
  const struct {
    WEV_ERR_TYPE type;
    const char* printed;
  } rows[] = {
      {WEV_ERR_NONE, "0 (WEV_ERR_NONE)"},       {WEV_ERR_INFO, "1 (WEV_ERR_INFO)"},
      {WEV_ERR_WARNING, "2 (WEV_ERR_WARNING)"}, {WEV_ERR_ERROR, "3 (WEV_ERR_ERROR)"},
      {WEV_ERR_FATAL, "4 (WEV_ERR_FATAL)"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(::testing::PrintToString(ErrorInfo(row.type, "C", "m", "r")),
              std::string("{type ") + row.printed + ", code \"C\", message \"m\", mri \"r\"}");
  EXPECT_EQ(::testing::PrintToString(ErrorInfo(static_cast<WEV_ERR_TYPE>(-1), "", "", "")),
            "{type -1, code \"\", message \"\", mri \"\"}");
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

// Several threads move the clocks while others read them: no move is lost,
// and no reader sees the monotonic clock go back.
TEST(FakeTimeService, TakesMovesAndReadsFromSeveralThreadsAtOnce) {
  FakeTimeService time;
  const int movers = 4, moves = 500;
  std::atomic<bool> wentBack(false);
  std::vector<std::function<void()>> tasks;
  for (int t = 0; t < movers; ++t)
    tasks.push_back([&] {
      for (int i = 0; i < moves; ++i) time.advance(std::chrono::nanoseconds(1));
    });
  for (int t = 0; t < 2; ++t)
    tasks.push_back([&] {
      std::chrono::nanoseconds last(0);
      for (int i = 0; i < moves; ++i) {
        const std::chrono::nanoseconds now = time.monotonicTime();
        if (now < last) wentBack = true;
        last = now;
        static_cast<void>(time.wallClockTime());
      }
    });
  connector_test::runConcurrently(tasks);
  EXPECT_FALSE(wentBack);
  EXPECT_EQ(time.monotonicTime(), std::chrono::nanoseconds(movers * moves));
  EXPECT_EQ(time.wallClockTime() - FakeTimeService::WallTime(),
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::nanoseconds(movers * moves)));
}

// Threads set both clocks while others read them: each read gives the
// starting value or one that was set, and the last settings stay.
TEST(FakeTimeService, TakesSettingsAndReadsFromSeveralThreadsAtOnce) {
  FakeTimeService time;
  const int setters = 2, sets = 500;
  std::atomic<bool> strange(false);
  std::vector<std::function<void()>> tasks;
  for (int t = 0; t < setters; ++t)
    tasks.push_back([&time] {
      for (int i = 1; i <= sets; ++i) {
        time.setMonotonicTime(std::chrono::seconds(i % 2 + 1));
        time.setWallClockTime(FakeTimeService::WallTime() + std::chrono::hours(i % 2 + 1));
      }
    });
  for (int t = 0; t < 2; ++t)
    tasks.push_back([&] {
      for (int i = 0; i < sets; ++i) {
        const std::chrono::nanoseconds now = time.monotonicTime();
        const std::chrono::system_clock::duration wall = time.wallClockTime() - FakeTimeService::WallTime();
        if (now != std::chrono::seconds(0) && now != std::chrono::seconds(1) &&
            now != std::chrono::seconds(2))
          strange = true;
        if (wall != std::chrono::hours(0) && wall != std::chrono::hours(1) &&
            wall != std::chrono::hours(2))
          strange = true;
      }
    });
  connector_test::runConcurrently(tasks);
  EXPECT_FALSE(strange) << "a read gave a value no thread set";
  EXPECT_EQ(time.monotonicTime(), std::chrono::seconds(1));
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

// Notifications from several threads are all held at once, one release()
// lets every one of them return, and a notification after it passes at once.
// The holder's bound is longer than the test's wait for the calls, so a call
// that release() does not wake fails the test rather than passing late.
TEST(HoldingConfigClient, HoldsNotificationsOfSeveralThreadsAndReleasesThemAll) {
  HoldingConfigClient holder(std::chrono::minutes(5));
  const int threads = 3;
  std::vector<std::future<void>> calls;
  for (int t = 0; t < threads; ++t)
    calls.push_back(std::async(std::launch::async, [&holder, t] {
      holder.configurationChanged({"key." + std::to_string(t)});
    }));
  ASSERT_TRUE(holder.waitUntilHeld(std::chrono::seconds(30), threads - 1))
      << "not every notification entered";
  for (auto& call : calls)
    EXPECT_EQ(call.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "a notification returned before release()";
  holder.release();
  for (auto& call : calls) connector_test::waitBounded(call, connector_test::kTaskBound, "a notification");
  std::async(std::launch::async, [&holder] { holder.configurationChanged({"after"}); }).get();
  EXPECT_FALSE(holder.timedOut()) << "a notification waited out its bound";
  EXPECT_EQ(holder.notifications().size(), static_cast<std::size_t>(threads + 1));
  EXPECT_EQ(holder.notifications().back(), Keys{"after"});
}

TEST(HoldingConfigClient, ACallbackNeverReleasedReturnsAtItsBound) {
  HoldingConfigClient holder(std::chrono::milliseconds(1));
  holder.configurationChanged({"panel.beep"});  // returns: nobody releases it
  EXPECT_TRUE(holder.timedOut());
  EXPECT_TRUE(holder.waitUntilHeld(std::chrono::milliseconds(0)));
  EXPECT_FALSE(holder.waitUntilHeld(std::chrono::milliseconds(0), 1)) << "only one entered";
}

}  // namespace
