// Slot, ScopedService, RegistrySnapshot and RegistryGuard on the real
// registry. The objects stored are the kit's own mocks. Each test starts and
// ends with every slot empty (the time-service slot holding no handle).
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ClearableSlots.h"
#include "connector/Connector.h"
#include "connector/testkit/FakeConfigServer.h"
#include "connector/testkit/MockBootAndUDServer.h"
#include "connector/testkit/MockConfigServer.h"
#include "connector/testkit/MockConnectionServer.h"
#include "connector/testkit/MockEngineStateServer.h"
#include "connector/testkit/MockHardwareAbstractionServer.h"
#include "connector/testkit/MockPelkHid.h"
#include "connector/testkit/MockPowerServer.h"
#include "connector/testkit/MockTaviDataLog.h"
#include "connector/testkit/MockTimeService.h"
#include "connector/testkit/MockTransitionActionServer.h"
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

// The registry is reached through static functions and so is shared by all tests in the process;
// emptying it on both sides keeps a test from seeing another's services or leaving its own behind.
class RegistryHelpers : public ::testing::Test {
 protected:
  void SetUp() override { emptyEverySlot(); }
  // Runs after the test body's locals are destroyed, so an override that ends with the body has
  // already put its slot back. It also runs when an assertion ends the body early.
  void TearDown() override { emptyEverySlot(); }
};

// A plain TEST without the fixture, since names are looked up without touching the registry.
TEST(SlotName, NamesEverySlotAsItsOperationsAreNamed) {
  // Rows stand in the numeric order of the enumerators, because the loop compares each row's index
  // with its slot's value. A new slot needs its row at the matching place.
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
  // An ASSERT, since the loop indexes the table up to slotCount and would read past its end if
  // rows were missing. The table has 11 rows, so slotCount must be 11.
  ASSERT_EQ(sizeof slots / sizeof slots[0], static_cast<std::size_t>(slotCount));
  for (int i = 0; i < slotCount; ++i) {
    EXPECT_EQ(static_cast<int>(slots[i].slot), i) << "slot order";
    EXPECT_STREQ(slotName(slots[i].slot), slots[i].name);
    // GoogleTest's messages name a slot through PrintTo.
    EXPECT_EQ(::testing::PrintToString(slots[i].slot), slots[i].name);
  }
  // One past the last slot (11) and, below, one before the first (-1): a value outside the range
  // gets a fixed text through either way of naming it.
  EXPECT_STREQ(slotName(static_cast<Slot>(slotCount)), "unknown slot");
  EXPECT_EQ(::testing::PrintToString(static_cast<Slot>(-1)), "unknown slot");
}

// For each slot: the kit's mock of its interface, and the slot's own fetch
// from Connector, written out here rather than taken from SlotTraits, so that
// a slot whose traits reach another slot's operations shows.
template <Slot S>
struct SlotCase;
// The primary template is only declared, so a slot without a case here fails to compile when it is
// tested. fetch() returns shared_ptr<void> so that one template can compare slots of unrelated
// interface types; the conversion keeps the address and shares ownership.
#define CONNECTOR_TEST_SLOT_CASE(slot, mock, getter)                               \
  template <>                                                                      \
  struct SlotCase<Slot::slot> {                                                    \
    typedef mock Mock;                                                             \
    static std::shared_ptr<void> fetch() { return Connector::getter(); }           \
  };
// The print and scan engine state slots use the same mock type, so for them only the getter tells
// whether the right slot was reached.
CONNECTOR_TEST_SLOT_CASE(ConfigServer, MockConfigServer, getConfigServer)
CONNECTOR_TEST_SLOT_CASE(HardwareAbstractionServer, MockHardwareAbstractionServer,
                         getHardwareAbstractionServer)
CONNECTOR_TEST_SLOT_CASE(PowerServer, MockPowerServer, getPowerServer)
CONNECTOR_TEST_SLOT_CASE(BootAndUDServer, MockBootAndUDServer, getBootAndUDServer)
CONNECTOR_TEST_SLOT_CASE(ConnectionServer, MockConnectionServer, getConnectionServer)
CONNECTOR_TEST_SLOT_CASE(PrintEngineStateServer, MockEngineStateServer, getPrintEngineStateServer)
CONNECTOR_TEST_SLOT_CASE(ScanEngineStateServer, MockEngineStateServer, getScanEngineStateServer)
CONNECTOR_TEST_SLOT_CASE(TransitionActionServer, MockTransitionActionServer,
                         getTransitionActionServer)
CONNECTOR_TEST_SLOT_CASE(DataLog, MockTaviDataLog, getDataLog)
CONNECTOR_TEST_SLOT_CASE(PelkHidServer, MockPelkHid, getPelkHidServer)
CONNECTOR_TEST_SLOT_CASE(Timer, MockTimeService, getTimer)
#undef CONNECTOR_TEST_SLOT_CASE

// Slot S overridden, then stored into directly: only S changes, and both the
// override's end and the snapshot put back what S held.
template <Slot S>
void expectEachHelperReachesOnlyItsSlot() {
  // The same lines run for every slot, so the trace adds the slot's name to any failure reported
  // from them.
  SCOPED_TRACE(slotName(S));
  auto mock = std::make_shared<NiceMock<typename SlotCase<S>::Mock>>();
  // Taken before the first change, as both halves below, the override and the direct store, are
  // measured against it.
  const RegistrySnapshot before;
  // Under the fixture this is empty for every slot but Timer, whose getter hands out the factory's
  // object when the slot holds no handle.
  const std::shared_ptr<void> held = SlotCase<S>::fetch();
  {
    ScopedService<S> scoped(mock);
    // fetch() made its void pointer from an interface pointer, so the mock is converted to the
    // same interface first. A base class part may lie at another address than the whole object,
    // and comparing with mock.get() directly could then differ.
    EXPECT_EQ(SlotCase<S>::fetch().get(), static_cast<typename SlotTraits<S>::Interface*>(mock.get()));
    // The list must hold S and nothing else: traits that reach another slot would put that slot in
    // it, or leave S out.
    EXPECT_EQ(before.changedSlots(), std::vector<Slot>{S});
  }
  EXPECT_EQ(SlotCase<S>::fetch(), held);
  EXPECT_TRUE(before.changedSlots().empty());
  // Stores through the traits with no override to undo it, so that only restore() can put the slot
  // back.
  SlotTraits<S>::set(mock);
  EXPECT_EQ(before.changedSlots(), std::vector<Slot>{S});
  before.restore();
  EXPECT_EQ(SlotCase<S>::fetch(), held);
  // The override has ended and restore() has replaced the slot's handle, which leaves the local
  // variable as the one owner.
  EXPECT_EQ(mock.use_count(), 1) << "the registry still holds the mock";
}

// The slot is a template argument, which a run-time loop could not supply. The unnamed parameter
// serves only to deduce I..., and the fold over the comma operator calls the checks one by one in
// rising order.
template <int... I>
void expectForEverySlot(std::integer_sequence<int, I...>) {
  (expectEachHelperReachesOnlyItsSlot<static_cast<Slot>(I)>(), ...);
}

// The sequence runs from 0 to slotCount - 1, so a slot added to the enumeration is covered as soon
// as slotCount grows.
TEST_F(RegistryHelpers, EveryHelperReachesEverySlotAndOnlyIt) {
  expectForEverySlot(std::make_integer_sequence<int, slotCount>());
}

TEST_F(RegistryHelpers, ScopedServiceStoresItsServiceAndPutsBackThePreviousOne) {
  auto previous = std::make_shared<NiceMock<MockPowerServer>>();
  // A weak_ptr watches the object without keeping it alive, so expired() shows whether anyone else
  // still owns it.
  std::weak_ptr<tavi::IPowerServer> previousAlive = previous;
  Connector::setPowerServer(previous);
  previous.reset();  // now only the slot holds it
  auto override = std::make_shared<NiceMock<MockPowerServer>>();
  std::weak_ptr<tavi::IPowerServer> overrideAlive = override;
  {
    ScopedService<Slot::PowerServer> scoped(override);
    // Gives up the test's own reference, so that the override's end can be seen to release the
    // mock.
    override.reset();
    EXPECT_EQ(Connector::getPowerServer(), overrideAlive.lock());
    // The slot now holds the override and the test has dropped its own handle, so the previous
    // server lives only because the ScopedService owns it.
    EXPECT_FALSE(previousAlive.expired()) << "the previous server died while overridden";
  }
  EXPECT_EQ(Connector::getPowerServer(), previousAlive.lock());
  EXPECT_TRUE(overrideAlive.expired()) << "the slot's reference was the override's last";
}

// Each override records what the slot held when it was made: a the empty slot, b the outer mock.
// Ending them in the other order would leave the outer mock stored, because a would empty the slot
// and b would then put outer back.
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
  // The first fetch after the override's end: the slot is empty again, yet getTimer() still
  // returns an object. It must not be the mock, and it must be the one that GetTimeService()
  // gives.
  factorys = Connector::getTimer();
  EXPECT_NE(factorys, nullptr);
  EXPECT_NE(factorys, mock);
  EXPECT_EQ(factorys, quenz::proglibs::timeservice::ITimeService::GetTimeService());
}

TEST_F(RegistryHelpers, SnapshotListsChangedSlotsInSlotOrderAndRestoresThem) {
  // Stored before the snapshot, so DataLog is recorded with an object while the other slots are
  // recorded empty; restoring has to handle both kinds.
  auto log = std::make_shared<NiceMock<MockTaviDataLog>>();
  Connector::setDataLog(log);
  const RegistrySnapshot snapshot;
  EXPECT_TRUE(snapshot.changedSlots().empty());
  auto server = std::make_shared<FakeConfigServer>();
  // The stores go DataLog, ConfigServer, Timer, but the list expected below follows slot numbers:
  // 0, 8, 10.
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
  // Both handles point to the same address, so the slot counts as unchanged although their owners
  // differ. The second handle's deleter does nothing, since hid already deletes the mock.
  EXPECT_TRUE(snapshot.changedSlots().empty());
  // An empty slot against a recorded object is a change. Clearing also takes away the handle that
  // does not own the mock before hid goes out of scope.
  Connector::clearPelkHidServer();
  EXPECT_EQ(snapshot.changedSlots(), std::vector<Slot>{Slot::PelkHidServer});
}

TEST_F(RegistryHelpers, SnapshotKeepsTheRecordedObjectsAlive) {
  auto power = std::make_shared<NiceMock<MockPowerServer>>();
  std::weak_ptr<tavi::IPowerServer> alive = power;
  Connector::setPowerServer(power);
  power.reset();
  const RegistrySnapshot snapshot;
  // After this neither the slot nor the test owns the mock, so the snapshot's own handle is all
  // that keeps it from being destroyed.
  Connector::clearPowerServer();
  EXPECT_FALSE(alive.expired());
  snapshot.restore();
  EXPECT_EQ(Connector::getPowerServer(), alive.lock());
}

TEST_F(RegistryHelpers, ASnapshotRestoresAgainAfterEveryLaterChange) {
  auto log = std::make_shared<NiceMock<MockTaviDataLog>>();
  Connector::setDataLog(log);
  const RegistrySnapshot snapshot;
  Connector::setDataLog(std::make_shared<NiceMock<MockTaviDataLog>>());
  snapshot.restore();
  EXPECT_EQ(Connector::getDataLog(), log);
  // Used again: restore() keeps its record.
  Connector::clearDataLog();
  // This slot was recorded empty, so the second restore has to clear it as well as bring the log
  // back.
  Connector::setPelkHidServer(std::make_shared<NiceMock<MockPelkHid>>());
  EXPECT_EQ(snapshot.changedSlots(), (std::vector<Slot>{Slot::DataLog, Slot::PelkHidServer}));
  snapshot.restore();
  EXPECT_EQ(Connector::getDataLog(), log);
  EXPECT_EQ(Connector::getPelkHidServer(), nullptr);
  // A copy records the same handles, and outlives the original's use.
  const RegistrySnapshot copy = snapshot;
  Connector::clearDataLog();
  // The log comes back from the copy alone; the original then finds nothing changed, since both
  // recorded the same objects.
  copy.restore();
  EXPECT_EQ(Connector::getDataLog(), log);
  EXPECT_TRUE(snapshot.changedSlots().empty());
}

// A ScopedService cannot be copied or moved (a moved-from one would store an
// empty handle at its end); a test that ends an override early holds it in
// an optional, and may make another one in its place.
static_assert(!std::is_copy_constructible<ScopedService<Slot::PelkHidServer>>::value, "");
// This trait is also true for a type that can merely be copied, as a copy constructor accepts a
// temporary; false therefore rules out both ways.
static_assert(!std::is_move_constructible<ScopedService<Slot::PelkHidServer>>::value, "");
static_assert(!std::is_move_assignable<ScopedService<Slot::PelkHidServer>>::value, "");

TEST_F(RegistryHelpers, AnOverrideEndedEarlyPutsBackThePreviousServiceAndMayBeMadeAgain) {
  auto previous = std::make_shared<NiceMock<MockPelkHid>>();
  Connector::setPelkHidServer(previous);
  auto first = std::make_shared<NiceMock<MockPelkHid>>();
  auto second = std::make_shared<NiceMock<MockPelkHid>>();
  // emplace() builds the override inside the optional, which needs neither copy nor move, and
  // reset() runs its destructor at a moment the test chooses.
  std::optional<ScopedService<Slot::PelkHidServer>> scoped;
  scoped.emplace(first);
  EXPECT_EQ(Connector::getPelkHidServer(), first);
  scoped.reset();
  EXPECT_EQ(Connector::getPelkHidServer(), previous);
  // The slot holds the previous service again at this point, so the second override records that
  // one and not the first mock.
  scoped.emplace(second);
  EXPECT_EQ(Connector::getPelkHidServer(), second);
  scoped.reset();
  EXPECT_EQ(Connector::getPelkHidServer(), previous);
  // Neither the registry nor an ended override keeps a reference to the mocks.
  EXPECT_EQ(first.use_count(), 1);
  EXPECT_EQ(second.use_count(), 1);
}

// The guard's two halves called as GoogleTest calls them around a test.
TEST_F(RegistryHelpers, GuardFailsATestThatLeavesASlotChangedNamingItAndRestoresIt) {
  const ::testing::TestInfo& self = *::testing::UnitTest::GetInstance()->current_test_info();
  // A local guard that is not added to the listeners: GoogleTest neither calls nor owns it, and
  // the test decides when each half runs.
  RegistryGuard guard;
  guard.OnTestStart(self);
  // PelkHidServer is changed first, but the message expected below names PowerServer first, as
  // slot order has it (2 before 9).
  Connector::setPelkHidServer(std::make_shared<NiceMock<MockPelkHid>>());
  Connector::setPowerServer(std::make_shared<NiceMock<MockPowerServer>>());
  // The macro catches the guard's failure so that it does not count against this test, and demands
  // exactly one non-fatal failure that contains the text.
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
    // EXPECT_NONFATAL_FAILURE needs a failure to occur, so its absence is checked by collecting
    // what the guard reports. The reporter's block closes before the size is checked, so that a
    // failure of that check reaches the real results.
    guard.OnTestEnd(self);
  }
  EXPECT_EQ(results.size(), 0);
}

// One guard around one test after another, and one suite after another, as
// GoogleTest calls it: each is compared with its own start, not with an
// earlier one's. A service stored between two tests (as a suite's
// SetUpTestSuite() does) is the next test's starting point.
TEST_F(RegistryHelpers, GuardComparesEachTestAndSuiteWithItsOwnStart) {
  const ::testing::TestInfo& self = *::testing::UnitTest::GetInstance()->current_test_info();
  // The running suite is that of the fixture, which is why the message expected at the suite's end
  // names RegistryHelpers.
  const ::testing::TestSuite& suite =
      *::testing::UnitTest::GetInstance()->current_test_suite();
  RegistryGuard guard;
  // Records the suite's start with every slot empty; the suite's end is compared with this,
  // whatever the tests in between start from.
  guard.OnTestSuiteStart(suite);
  guard.OnTestStart(self);
  Connector::setPowerServer(std::make_shared<NiceMock<MockPowerServer>>());
  EXPECT_NONFATAL_FAILURE(guard.OnTestEnd(self), "the test left registry slots changed: PowerServer");
  // The test's end emptied the slot again, so PowerServer is not part of the suite's message
  // further down.
  EXPECT_EQ(Connector::getPowerServer(), nullptr);

  auto log = std::make_shared<NiceMock<MockTaviDataLog>>();
  Connector::setDataLog(log);  // between the tests
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter intercept(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    // This start records the log, so the matching end sees no change; compared with the first
    // test's start, it would report DataLog and remove it.
    guard.OnTestStart(self);
    guard.OnTestEnd(self);
  }
  EXPECT_EQ(results.size(), 0) << "the second test changed nothing of its own start";
  EXPECT_EQ(Connector::getDataLog(), log) << "the second test's end put back the first's start";

  // The suite's end compares with the suite's start: the log stored since.
  EXPECT_NONFATAL_FAILURE(guard.OnTestSuiteEnd(suite),
                          "the test suite RegistryHelpers left registry slots changed: DataLog");
  EXPECT_EQ(Connector::getDataLog(), nullptr);
  // The next suite starts from what the last one's end put back.
  guard.OnTestSuiteStart(suite);
  // Stored and cleared before the suite ends: only the states at start and end are compared, both
  // empty here, so nothing is reported.
  Connector::setDataLog(log);
  Connector::clearDataLog();
  ::testing::TestPartResultArray quiet;
  {
    ::testing::ScopedFakeTestPartResultReporter intercept(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &quiet);
    guard.OnTestSuiteEnd(suite);
  }
  EXPECT_EQ(quiet.size(), 0);
}

}  // namespace
