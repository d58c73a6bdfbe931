// The ten slots with store, fetch and clear, run through one table
// (ClearableSlots.h). Handles are compared through shared_ptr<void>, which
// keeps the object pointer and the control block of the typed handle.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ClearableSlots.h"
#include "connector/Connector.h"

using namespace connector_test;
using quenz::soltra::tavi::Connector;

// Assigning a Connector does nothing, and a move assignment says it cannot throw.
static_assert(std::is_nothrow_move_assignable<Connector>::value, "noexcept move assignment");

namespace {

using Slot = ClearableSlot;
using Handle = Slot::Handle;

const std::vector<Slot>& allSlots() { return clearableSlots(); }

bool sameOwner(const Handle& a, const Handle& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

// What a destructor saw when it fetched from its own slot.
struct Seen {
  bool ran = false;
  const void* object = nullptr;
  Handle handle;  // kept only to compare control blocks after the call
};

// What the stubs' destructors write to lives in the fixture, so that an object
// still stored when a test ends may die in TearDown() safely.
class SlotTest : public ::testing::TestWithParam<Slot> {
 protected:
  void SetUp() override { emptyEverySlot(); }
  void TearDown() override { emptyEverySlot(); }

  bool destroyed = false;
  Seen seen;
};

TEST_P(SlotTest, FetchFromAnEmptySlotYieldsAnEmptyHandleAndLeavesItEmpty) {
  const Slot& s = GetParam();
  EXPECT_EQ(s.get(), nullptr);
  EXPECT_EQ(s.get().use_count(), 0);
  EXPECT_EQ(s.get(), nullptr);
}

TEST_P(SlotTest, StoreThenFetchSharesTheObjectWithExactlyOneRegistryReference) {
  const Slot& s = GetParam();
  Handle mine = s.make([&] { destroyed = true; });
  s.set(mine);
  EXPECT_EQ(mine.use_count(), 2);  // mine + the slot's

  Handle a = s.get();
  Handle b = s.get();
  EXPECT_EQ(a.get(), mine.get());
  EXPECT_EQ(b.get(), mine.get());
  EXPECT_TRUE(sameOwner(a, mine));
  EXPECT_EQ(mine.use_count(), 4);
  a.reset();
  b.reset();
  EXPECT_EQ(mine.use_count(), 2);

  // The slot's reference alone keeps the object alive.
  const void* object = mine.get();
  mine.reset();
  EXPECT_FALSE(destroyed);
  Handle again = s.get();
  EXPECT_EQ(again.get(), object);
  EXPECT_EQ(again.use_count(), 2);
  again.reset();

  s.clear();
  EXPECT_TRUE(destroyed);
}

TEST_P(SlotTest, StoringTheHandleTheSlotHoldsChangesNothing) {
  const Slot& s = GetParam();
  s.set(s.make([&] { destroyed = true; }));  // the slot holds the only reference

  s.set(s.get());
  EXPECT_FALSE(destroyed);
  Handle held = s.get();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held.use_count(), 2);

  s.set(held);
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(held.use_count(), 2);
  EXPECT_EQ(s.get().get(), held.get());
}

TEST_P(SlotTest, StoringAnEmptyHandleOrClearingEmptiesTheSlot) {
  const Slot& s = GetParam();
  Handle mine = s.make(nullptr);

  s.set(mine);
  s.set(Handle());
  EXPECT_EQ(s.get(), nullptr);
  EXPECT_EQ(mine.use_count(), 1);

  s.set(mine);
  s.clear();
  EXPECT_EQ(s.get(), nullptr);
  EXPECT_EQ(mine.use_count(), 1);

  // Clearing or emptying an empty slot does nothing.
  s.clear();
  s.set(Handle());
  EXPECT_EQ(s.get(), nullptr);
  EXPECT_EQ(mine.use_count(), 1);
}

TEST_P(SlotTest, ObjectReleasedByAStoreIsDestroyedInsideItAndSeesTheNewHandle) {
  const Slot& s = GetParam();
  s.set(s.make([&] {
    seen.ran = true;
    seen.handle = s.get();
    seen.object = seen.handle.get();
  }));
  Handle next = s.make(nullptr);

  s.set(next);
  ASSERT_TRUE(seen.ran) << "the previous object must die inside the store";
  EXPECT_EQ(seen.object, next.get());
  // The slot's both halves were replaced before the release: the handle
  // fetched in the destructor shares the new object's count, not the old one.
  EXPECT_TRUE(sameOwner(seen.handle, next));
  seen.handle.reset();
  EXPECT_EQ(next.use_count(), 2);
}

TEST_P(SlotTest, ObjectReleasedByAClearIsDestroyedInsideItAndSeesAnEmptySlot) {
  const Slot& s = GetParam();
  s.set(s.make([&] {
    seen.ran = true;
    seen.handle = s.get();
  }));

  s.clear();
  ASSERT_TRUE(seen.ran) << "the object must die inside the clear";
  EXPECT_EQ(seen.handle, nullptr);
  EXPECT_EQ(seen.handle.use_count(), 0);
  EXPECT_EQ(s.get(), nullptr);
}

TEST_P(SlotTest, HandleFetchedBeforeAClearOrOverwriteKeepsItsObject) {
  const Slot& s = GetParam();
  s.set(s.make([&] { destroyed = true; }));
  Handle fetched = s.get();

  s.clear();
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(fetched.use_count(), 1);

  s.set(fetched);
  s.set(s.make(nullptr));  // overwritten
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(fetched.use_count(), 1);
  EXPECT_NE(s.get().get(), fetched.get());

  fetched.reset();
  EXPECT_TRUE(destroyed);
}

INSTANTIATE_TEST_SUITE_P(EverySlot, SlotTest, ::testing::ValuesIn(allSlots()),
                         [](const ::testing::TestParamInfo<Slot>& param) {
                           return param.param.name;
                         });

class Slots : public ::testing::Test {
 protected:
  void SetUp() override { emptyEverySlot(); }
  void TearDown() override { emptyEverySlot(); }
};

// A store or clear of one slot touches no other, the two slots of one
// interface type (print-engine and scan-engine state) included.
TEST_F(Slots, EachSlotKeepsItsOwnHandle) {
  const std::vector<Slot>& slots = allSlots();
  std::vector<Handle> mine;
  for (const Slot& s : slots) {
    mine.push_back(s.make(nullptr));
    s.set(mine.back());
  }
  for (std::size_t cleared = 0; cleared < slots.size(); ++cleared) {
    slots[cleared].clear();
    for (std::size_t i = 0; i < slots.size(); ++i) {
      SCOPED_TRACE(slots[cleared].name + " cleared, looking at " + slots[i].name);
      EXPECT_EQ(slots[i].get().get(), i <= cleared ? nullptr : mine[i].get());
      EXPECT_EQ(mine[i].use_count(), i <= cleared ? 1 : 2);
    }
  }
}

TEST_F(Slots, PrintAndScanEngineStateAreSeparateSlots) {
  auto print = std::make_shared<StubEngineStateServer>();
  auto scan = std::make_shared<StubEngineStateServer>();

  Connector::setPrintEngineStateServer(print);
  EXPECT_EQ(Connector::getScanEngineStateServer(), nullptr);
  Connector::setScanEngineStateServer(scan);
  EXPECT_EQ(Connector::getPrintEngineStateServer(), print);
  EXPECT_EQ(Connector::getScanEngineStateServer(), scan);

  Connector::clearPrintEngineStateServer();
  EXPECT_EQ(Connector::getScanEngineStateServer(), scan);
  Connector::setPrintEngineStateServer(print);
  Connector::clearScanEngineStateServer();
  EXPECT_EQ(Connector::getPrintEngineStateServer(), print);
  EXPECT_EQ(print.use_count(), 2);
  EXPECT_EQ(scan.use_count(), 1);
}

// The registry's state is process-wide: assigning one Connector to another
// returns the left-hand object and leaves every slot as it was.
TEST_F(Slots, AssigningAConnectorChangesNothing) {
  auto power = std::make_shared<StubPowerServer>();
  Connector::setPowerServer(power);
  Connector left;
  Connector right;

  Connector& copied = (left = right);
  Connector& moved = (left = std::move(right));

  EXPECT_EQ(&copied, &left);
  EXPECT_EQ(&moved, &left);
  EXPECT_EQ(Connector::getPowerServer(), power);
  EXPECT_EQ(power.use_count(), 2);
  EXPECT_EQ(Connector::getConfigServer(), nullptr);
}

}  // namespace
