// Slot, ScopedService, RegistrySnapshot and RegistryGuard on the real
// registry. The objects stored are the kit's own mocks. Each test starts and
// ends with every slot empty (the time-service slot holding no handle).
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ClearableSlots.h"
#include "connector/Connector.h"
#include "connector/testkit/FakeConfigServer.h"
#include "connector/testkit/MockTaviDataLog.h"
#include "connector/testkit/MockPelkHid.h"
#include "connector/testkit/MockPowerServer.h"
#include "connector/testkit/MockTimeService.h"
#include "connector/testkit/RegistryGuard.h"
#include "connector/testkit/RegistrySnapshot.h"
#include "connector/testkit/ScopedService.h"
#include "connector/testkit/Slot.h"

namespace {

namespace tavi = quenz::soltra::tavi;
using namespace quenz::soltra::tavi::testkit;
using tavi::Connector;
using ::testing::NiceMock;
using connector_test::emptyEverySlot;

class RegistryHelpers : public ::testing::Test {
 protected:
  void SetUp() override { emptyEverySlot(); }
  void TearDown() override { emptyEverySlot(); }
};

TEST(SlotName, NamesEverySlotAsItsOperationsAreNamed) {
  const struct {
    Slot slot;
    const char* name;
  } slots[] = {
      {Slot::ConfigServer, "ConfigServer"},
      {Slot::HardwareAbstractionServer, "HardwareAbstractionServer"},
      {Slot::PowerServer, "PowerServer"},
      {Slot::BootAndUDServer, "BootAndUDServer"},
      {Slot::ConnectionServer, "ConnectionServer"},
      {Slot::PrintEngineStateServer, "PrintEngineStateServer"},
      {Slot::ScanEngineStateServer, "ScanEngineStateServer"},
      {Slot::TransitionActionServer, "TransitionActionServer"},
      {Slot::DataLog, "DataLog"},
      {Slot::PelkHidServer, "PelkHidServer"},
      {Slot::Timer, "Timer"},
  };
  ASSERT_EQ(sizeof slots / sizeof slots[0], static_cast<std::size_t>(slotCount));
  for (int i = 0; i < slotCount; ++i) {
    EXPECT_EQ(static_cast<int>(slots[i].slot), i) << "slot order";
    EXPECT_STREQ(slotName(slots[i].slot), slots[i].name);
  }
  EXPECT_STREQ(slotName(static_cast<Slot>(slotCount)), "unknown slot");
}

TEST_F(RegistryHelpers, ScopedServiceStoresItsServiceAndPutsBackThePreviousOne) {
  auto previous = std::make_shared<NiceMock<MockPowerServer>>();
  std::weak_ptr<tavi::IPowerServer> previousAlive = previous;
  Connector::setPowerServer(previous);
  previous.reset();  // now only the slot holds it
  auto override = std::make_shared<NiceMock<MockPowerServer>>();
  std::weak_ptr<tavi::IPowerServer> overrideAlive = override;
  {
    ScopedService<Slot::PowerServer> scoped(override);
    override.reset();
    EXPECT_EQ(Connector::getPowerServer(), overrideAlive.lock());
    EXPECT_FALSE(previousAlive.expired()) << "the previous server died while overridden";
  }
  EXPECT_EQ(Connector::getPowerServer(), previousAlive.lock());
  EXPECT_TRUE(overrideAlive.expired()) << "the slot's reference was the override's last";
}

TEST_F(RegistryHelpers, ScopedServicesNestAndUnwindInReverseOrder) {
  auto outer = std::make_shared<NiceMock<MockPelkHid>>();
  auto inner = std::make_shared<NiceMock<MockPelkHid>>();
  {
    ScopedService<Slot::PelkHidServer> a(outer);
    {
      ScopedService<Slot::PelkHidServer> b(inner);
      EXPECT_EQ(Connector::getPelkHidServer(), inner);
    }
    EXPECT_EQ(Connector::getPelkHidServer(), outer);
  }
  EXPECT_EQ(Connector::getPelkHidServer(), nullptr) << "the slot was empty before";
}

TEST_F(RegistryHelpers, ScopedTimeServicePutsBackTheFactorysObjectOfAnEmptySlot) {
  auto mock = std::make_shared<NiceMock<MockTimeService>>();
  std::shared_ptr<quenz::proglibs::timeservice::ITimeService> factorys;
  {
    ScopedService<Slot::Timer> scoped(mock);
    EXPECT_EQ(Connector::getTimer(), mock);
  }
  factorys = Connector::getTimer();
  EXPECT_NE(factorys, nullptr);
  EXPECT_NE(factorys, mock);
  EXPECT_EQ(factorys, quenz::proglibs::timeservice::ITimeService::GetTimeService());
}

TEST_F(RegistryHelpers, SnapshotListsChangedSlotsInSlotOrderAndRestoresThem) {
  auto log = std::make_shared<NiceMock<MockTaviDataLog>>();
  Connector::setDataLog(log);
  const RegistrySnapshot snapshot;
  EXPECT_TRUE(snapshot.changedSlots().empty());
  auto server = std::make_shared<FakeConfigServer>();
  Connector::setDataLog(std::make_shared<NiceMock<MockTaviDataLog>>());
  Connector::setConfigServer(server);
  Connector::setTimer(std::make_shared<NiceMock<MockTimeService>>());
  EXPECT_EQ(snapshot.changedSlots(),
            (std::vector<Slot>{Slot::ConfigServer, Slot::DataLog, Slot::Timer}));
  snapshot.restore();
  EXPECT_TRUE(snapshot.changedSlots().empty());
  EXPECT_EQ(Connector::getDataLog(), log);
  EXPECT_EQ(Connector::getConfigServer(), nullptr);
  EXPECT_EQ(server.use_count(), 1) << "restoring dropped the slot's reference";
}

TEST_F(RegistryHelpers, SnapshotComparesObjectsNotHandles) {
  auto hid = std::make_shared<NiceMock<MockPelkHid>>();
  Connector::setPelkHidServer(hid);
  const RegistrySnapshot snapshot;
  // Another handle to the same object, with a control block of its own.
  Connector::setPelkHidServer(std::shared_ptr<tavi::IPelkHid>(hid.get(), [](tavi::IPelkHid*) {}));
  EXPECT_TRUE(snapshot.changedSlots().empty());
  Connector::clearPelkHidServer();
  EXPECT_EQ(snapshot.changedSlots(), std::vector<Slot>{Slot::PelkHidServer});
}

TEST_F(RegistryHelpers, SnapshotKeepsTheRecordedObjectsAlive) {
  auto power = std::make_shared<NiceMock<MockPowerServer>>();
  std::weak_ptr<tavi::IPowerServer> alive = power;
  Connector::setPowerServer(power);
  power.reset();
  const RegistrySnapshot snapshot;
  Connector::clearPowerServer();
  EXPECT_FALSE(alive.expired());
  snapshot.restore();
  EXPECT_EQ(Connector::getPowerServer(), alive.lock());
}

// The guard's two halves called as GoogleTest calls them around a test.
TEST_F(RegistryHelpers, GuardFailsATestThatLeavesASlotChangedNamingItAndRestoresIt) {
  const ::testing::TestInfo& self = *::testing::UnitTest::GetInstance()->current_test_info();
  RegistryGuard guard;
  guard.OnTestStart(self);
  Connector::setPelkHidServer(std::make_shared<NiceMock<MockPelkHid>>());
  Connector::setPowerServer(std::make_shared<NiceMock<MockPowerServer>>());
  EXPECT_NONFATAL_FAILURE(guard.OnTestEnd(self),
                          "the test left registry slots changed: PowerServer, PelkHidServer");
  EXPECT_EQ(Connector::getPelkHidServer(), nullptr);
  EXPECT_EQ(Connector::getPowerServer(), nullptr);
}

TEST_F(RegistryHelpers, GuardPassesATestThatPutsBackWhatItChanged) {
  const ::testing::TestInfo& self = *::testing::UnitTest::GetInstance()->current_test_info();
  RegistryGuard guard;
  guard.OnTestStart(self);
  { ScopedService<Slot::DataLog> scoped(std::make_shared<NiceMock<MockTaviDataLog>>()); }
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter intercept(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    guard.OnTestEnd(self);
  }
  EXPECT_EQ(results.size(), 0);
}

}  // namespace
