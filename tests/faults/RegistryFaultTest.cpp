// The registry's operations never allocate: with every allocation failing,
// each store, fetch and clear of the ten clearable slots still succeeds.
#include <gtest/gtest.h>

#include <memory>

#include "AllocationWalk.h"
#include "ClearableSlots.h"
#include "connector/Connector.h"

namespace {

using connector_test::ArmedAllocator;
using quenz::soltra::tavi::Connector;
using SlotOperations = connector_test::ClearableSlot;
using Handle = SlotOperations::Handle;

class RegistryWithoutAllocation : public ::testing::TestWithParam<SlotOperations> {
 protected:
  void TearDown() override { GetParam().clear(); }
};

TEST_P(RegistryWithoutAllocation, StoreFetchAndClearSucceedWithEveryAllocationFailing) {
  const SlotOperations& s = GetParam();
  const Handle first = s.make(nullptr);
  const Handle second = s.make(nullptr);
  Handle fetched;
  {
    ArmedAllocator armed(0);  // the first allocation from here fails
    s.set(first);
    fetched = s.get();
    s.set(fetched);  // the handle the slot holds
    s.set(second);
    s.set(nullptr);
    s.set(first);
    s.clear();
    s.clear();
    EXPECT_FALSE(armed.fired()) << "a registry operation allocated";
  }
  EXPECT_EQ(fetched, first);
  EXPECT_EQ(s.get(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    ClearableSlots, RegistryWithoutAllocation,
    ::testing::ValuesIn(connector_test::clearableSlots()),
    [](const ::testing::TestParamInfo<SlotOperations>& caseInfo) { return caseInfo.param.name; });

}  // namespace
