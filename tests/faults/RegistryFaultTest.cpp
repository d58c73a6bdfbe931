// The registry's operations never allocate: with every allocation failing,
// each store, fetch and clear of the ten clearable slots still succeeds.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "AllocationWalk.h"
#include "ServiceStubs.h"
#include "TestConfigServer.h"
#include "connector/Connector.h"

namespace {

using connector_test::ArmedAllocator;
using quenz::soltra::tavi::Connector;
using Handle = std::shared_ptr<void>;

struct SlotOperations {
  std::string name;
  std::function<Handle()> make;  // a fresh stub, as a handle of the slot's type
  std::function<Handle()> get;
  std::function<void(const Handle&)> set;
  std::function<void()> clear;
};

void PrintTo(const SlotOperations& s, std::ostream* os) { *os << s.name; }

template <class I, class Stub>
SlotOperations slot(std::string name, std::shared_ptr<I> (*get)(), void (*set)(std::shared_ptr<I>),
                    void (*clear)()) {
  SlotOperations s;
  s.name = std::move(name);
  s.make = []() -> Handle { return std::shared_ptr<I>(std::make_shared<Stub>()); };
  s.get = [get]() -> Handle { return get(); };
  s.set = [set](const Handle& h) { set(std::static_pointer_cast<I>(h)); };
  s.clear = clear;
  return s;
}

namespace t = quenz::soltra::tavi;
namespace ct = connector_test;

class RegistryWithoutAllocation : public ::testing::TestWithParam<SlotOperations> {
 protected:
  void TearDown() override { GetParam().clear(); }
};

TEST_P(RegistryWithoutAllocation, StoreFetchAndClearSucceedWithEveryAllocationFailing) {
  const SlotOperations& s = GetParam();
  const Handle first = s.make();
  const Handle second = s.make();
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
    ::testing::Values(
        slot<t::IConfigServer, ct::TestConfigServer>("ConfigServer", &Connector::getConfigServer,
                                                     &Connector::setConfigServer,
                                                     &Connector::clearConfigServer),
        slot<t::IHardwareAbstractionServer, ct::StubHardwareAbstractionServer>(
            "HardwareAbstractionServer", &Connector::getHardwareAbstractionServer,
            &Connector::setHardwareAbstractionServer, &Connector::clearHardwareAbstractionServer),
        slot<t::IPowerServer, ct::StubPowerServer>("PowerServer", &Connector::getPowerServer,
                                                   &Connector::setPowerServer,
                                                   &Connector::clearPowerServer),
        slot<t::IBootAndUDServer, ct::StubBootAndUDServer>("BootAndUDServer",
                                                           &Connector::getBootAndUDServer,
                                                           &Connector::setBootAndUDServer,
                                                           &Connector::clearBootAndUDServer),
        slot<t::IConnectionServer, ct::StubConnectionServer>("ConnectionServer",
                                                             &Connector::getConnectionServer,
                                                             &Connector::setConnectionServer,
                                                             &Connector::clearConnectionServer),
        slot<t::IEngineStateServer, ct::StubEngineStateServer>(
            "PrintEngineStateServer", &Connector::getPrintEngineStateServer,
            &Connector::setPrintEngineStateServer, &Connector::clearPrintEngineStateServer),
        slot<t::IEngineStateServer, ct::StubEngineStateServer>(
            "ScanEngineStateServer", &Connector::getScanEngineStateServer,
            &Connector::setScanEngineStateServer, &Connector::clearScanEngineStateServer),
        slot<t::ITransitionActionServer, ct::StubTransitionActionServer>(
            "TransitionActionServer", &Connector::getTransitionActionServer,
            &Connector::setTransitionActionServer, &Connector::clearTransitionActionServer),
        slot<t::ITaviDataLog, ct::StubDataLog>("DataLog", &Connector::getDataLog,
                                               &Connector::setDataLog, &Connector::clearDataLog),
        slot<t::IPelkHid, ct::StubPelkHid>("PelkHidServer", &Connector::getPelkHidServer,
                                           &Connector::setPelkHidServer,
                                           &Connector::clearPelkHidServer)),
    [](const ::testing::TestParamInfo<SlotOperations>& caseInfo) { return caseInfo.param.name; });

}  // namespace
