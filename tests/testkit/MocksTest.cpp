// The mocks: each one stands in for its interface (through a handle of the
// interface type, as a component holds it) and answers as scripted; the
// configuration server's registration and notification are the library's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Bounded.h"
#include "connector/Connector.h"
#include "connector/testkit/testkit.h"

namespace {

namespace tavi = quenz::soltra::tavi;
using namespace quenz::soltra::tavi::testkit;
using ::testing::ElementsAre;
using ::testing::Return;
using ::testing::StrictMock;

// Each expectation sits on a mock of its own, so the calls below may come in any order among
// themselves. gMock checks each count when its mock is destroyed at the end of the test, so a call
// left out fails there.
TEST(Mocks, EachAnswersThroughItsInterfaceAsScripted) {
  // StrictMock turns a call that no expectation covers into a failure, so a wrong argument cannot
  // pass unnoticed with a default answer.
  auto hal = std::make_shared<StrictMock<MockHardwareAbstractionServer>>();
  EXPECT_CALL(*hal, getTemperature("fuser")).WillOnce(Return(180.5));
  auto power = std::make_shared<StrictMock<MockPowerServer>>();
  // With neither Times() nor an action given, gMock expects exactly one call, so this line is as
  // strict as those with WillOnce().
  EXPECT_CALL(*power, requestPowerMode(tavi::PowerMode::Sleep));
  auto boot = std::make_shared<StrictMock<MockBootAndUDServer>>();
  EXPECT_CALL(*boot, getFirmwareVersion()).WillOnce(Return("2.1"));
  auto connection = std::make_shared<StrictMock<MockConnectionServer>>();
  EXPECT_CALL(*connection, getAddresses("eth0")).WillOnce(Return(std::vector<std::string>{"10.0.0.2"}));
  auto engine = std::make_shared<StrictMock<MockEngineStateServer>>();
  EXPECT_CALL(*engine, getEngineState()).WillOnce(Return(tavi::EngineState::Busy));
  auto transition = std::make_shared<StrictMock<MockTransitionActionServer>>();
  EXPECT_CALL(*transition, requestTransition("sleep"));
  auto log = std::make_shared<StrictMock<MockTaviDataLog>>();
  EXPECT_CALL(*log, logEvent("scan", "done"));
  auto hid = std::make_shared<StrictMock<MockPelkHid>>();
  EXPECT_CALL(*hid, isKeyPressed(3)).WillOnce(Return(true));
  auto timer = std::make_shared<StrictMock<MockTimeService>>();
  EXPECT_CALL(*timer, monotonicTime()).WillOnce(Return(std::chrono::nanoseconds(7)));
  auto client = std::make_shared<StrictMock<MockConfigClient>>();
  // ElementsAre("a") accepts a list of exactly one element equal to "a"; an empty or longer list
  // would not match.
  EXPECT_CALL(*client, configurationChanged(ElementsAre("a")));

  // Converting to a handle of the interface type compiles only while the mock derives from that
  // interface, and the call then goes through it. The temporary handle shares ownership with hal
  // and ends with the statement. Only the call is checked here; the value is compared in the next
  // test.
  std::shared_ptr<tavi::IHardwareAbstractionServer>(hal)->getTemperature("fuser");
  std::shared_ptr<tavi::IPowerServer>(power)->requestPowerMode(tavi::PowerMode::Sleep);
  EXPECT_EQ(std::shared_ptr<tavi::IBootAndUDServer>(boot)->getFirmwareVersion(), "2.1");
  EXPECT_EQ(std::shared_ptr<tavi::IConnectionServer>(connection)->getAddresses("eth0").size(), 1u);
  EXPECT_EQ(std::shared_ptr<tavi::IEngineStateServer>(engine)->getEngineState(),
            tavi::EngineState::Busy);
  std::shared_ptr<tavi::ITransitionActionServer>(transition)->requestTransition("sleep");
  std::shared_ptr<tavi::ITaviDataLog>(log)->logEvent("scan", "done");
  EXPECT_TRUE(std::shared_ptr<tavi::IPelkHid>(hid)->isKeyPressed(3));
  EXPECT_EQ(std::shared_ptr<quenz::proglibs::timeservice::ITimeService>(timer)->monotonicTime(),
            std::chrono::nanoseconds(7));
  std::shared_ptr<tavi::IConfigClient>(client)->configurationChanged({"a"});
}

// A component's threads call the mocks at once, one of them fetched from
// the registry by every call: each answers every call as scripted, and gMock
// counts them all. The expectations are set before the threads start.
TEST(Mocks, AnswerCallsFromSeveralThreadsAtOnce) {
  // Each mock must get 4 * 200 = 800 calls in all; Times() is exact, so 799 or 801 would both
  // fail.
  const int threads = 4, calls = 200;
  auto hal = std::make_shared<StrictMock<MockHardwareAbstractionServer>>();
  EXPECT_CALL(*hal, getTemperature("fuser")).Times(threads * calls).WillRepeatedly(Return(180.5));
  auto timer = std::make_shared<StrictMock<MockTimeService>>();
  EXPECT_CALL(*timer, monotonicTime())
      .Times(threads * calls)
      .WillRepeatedly(Return(std::chrono::nanoseconds(7)));
  // The tasks fetch this mock through Connector::getTimer(), so the override has to be in place
  // before they start and last until they have ended.
  ScopedService<Slot::Timer> scoped(timer);
  // Atomic because the tasks increment it from different threads. They only count mismatches,
  // which leaves one assertion for the test's own thread.
  std::atomic<int> wrong(0);
  std::vector<std::function<void()>> tasks;
  // The lambda refers to hal, wrong and calls, which outlive the loop; it does not use t, which
  // would be gone by the time a task runs.
  for (int t = 0; t < threads; ++t)
    tasks.push_back([&] {
      // Every task holds its own handle to the one shared mock, whereas the timer is fetched anew
      // in each round so that the registry is read concurrently too.
      std::shared_ptr<tavi::IHardwareAbstractionServer> handle = hal;
      for (int i = 0; i < calls; ++i) {
        if (handle->getTemperature("fuser") != 180.5) ++wrong;
        if (tavi::Connector::getTimer()->monotonicTime() != std::chrono::nanoseconds(7)) ++wrong;
      }
    });
  // The comparison below and the captured references both need every task to have finished when
  // this returns.
  connector_test::runConcurrently(tasks);
  EXPECT_EQ(wrong, 0);
}

TEST(MockConfigServer, RegistersClientsForRealAndNotifiesThem) {
  // A strict mock would fail on an unscripted call to a mocked method; only getChoice() is
  // scripted here, so registering and notifying must run as real code.
  auto server = std::make_shared<StrictMock<MockConfigServer>>();
  auto stays = std::make_shared<StrictMock<MockConfigClient>>();
  auto leaves = std::make_shared<StrictMock<MockConfigClient>>();
  // Two notifications follow: this client is registered for both, the other only for the first,
  // hence 2 and 1.
  EXPECT_CALL(*stays, configurationChanged(ElementsAre("scan.colorMode"))).Times(2);
  EXPECT_CALL(*leaves, configurationChanged(ElementsAre("scan.colorMode"))).Times(1);
  EXPECT_CALL(*server, getChoice("scan.colorMode")).WillOnce(Return("gray"));

  std::shared_ptr<tavi::IConfigServer> handle = server;
  handle->registerConfigClient(stays);
  handle->registerConfigClient(leaves);
  server->notifyChanged({"scan.colorMode"});
  // Has to come between the two notifications: earlier, this client would get no call, later, it
  // would get a second one.
  handle->unregisterConfigClient(leaves);
  server->notifyChanged({"scan.colorMode"});
  EXPECT_EQ(handle->getChoice("scan.colorMode"), "gray");

  // The callback only counts non-empty handles and calls nothing on the client, so the counts
  // expected above stay as they are. With one client gone, the sum is 1.
  int handed = 0;
  server->notify([&handed](std::shared_ptr<tavi::IConfigClient> c) { handed += c ? 1 : 0; });
  EXPECT_EQ(handed, 1) << "notify() hands each registered client to the callback";
}

// An empty handle is a registration like any other, which notifyChanged()
// passes over: the clients after it are still told.
TEST(MockConfigServer, NotifyChangedPassesOverAnEmptyRegistration) {
  MockConfigServer server;
  auto client = std::make_shared<StrictMock<MockConfigClient>>();
  EXPECT_CALL(*client, configurationChanged(ElementsAre("panel.beep")));
  // Registered first on purpose: if notifying stopped at the empty handle, the client after it
  // would miss its one expected call.
  server.registerConfigClient(nullptr);
  server.registerConfigClient(client);
  server.notifyChanged({"panel.beep"});
  // The empty handle counts as well, so one empty and one real registration make 2.
  EXPECT_EQ(server.clientCount(), 2u);
  server.unregisterConfigClient(client);
  server.unregisterConfigClient(nullptr);
}

}  // namespace
