// The ten registry slots that have a clear operation, as one table: each row
// names a slot and holds its store, fetch and clear, and a maker of the stub
// that implements its interface. Handles are passed as shared_ptr<void>,
// which keeps the object pointer and the control block of the typed handle.
#ifndef CONNECTOR_TESTS_CLEARABLESLOTS_H
#define CONNECTOR_TESTS_CLEARABLESLOTS_H

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ServiceStubs.h"
#include "TestConfigServer.h"
#include "connector/Connector.h"
#include "connector/testkit/Slot.h"

namespace connector_test {

struct ClearableSlot {
  using Handle = std::shared_ptr<void>;
  std::string name;
  // A new stub whose destructor runs `onDestroy` (if set), as a handle of the
  // slot's interface type.
  std::function<Handle(std::function<void()> onDestroy)> make;
  std::function<Handle()> get;
  std::function<void(const Handle&)> set;
  std::function<void()> clear;
};

inline void PrintTo(const ClearableSlot& s, std::ostream* os) { *os << s.name; }

// A row for slot S: its name, fetch and store come from the test kit's
// table of slots; `clear` is the slot's clear operation.
template <quenz::soltra::tavi::testkit::Slot S, class Stub>
ClearableSlot clearableSlot(void (*clear)()) {
  namespace testkit = quenz::soltra::tavi::testkit;
  using I = typename testkit::SlotTraits<S>::Interface;
  using Handle = ClearableSlot::Handle;
  ClearableSlot s;
  s.name = testkit::slotName(S);
  s.make = [](std::function<void()> onDestroy) -> Handle {
    return std::shared_ptr<I>(std::make_shared<Stub>(std::move(onDestroy)));
  };
  s.get = []() -> Handle { return testkit::SlotTraits<S>::get(); };
  s.set = [](const Handle& h) { testkit::SlotTraits<S>::set(std::static_pointer_cast<I>(h)); };
  s.clear = clear;
  return s;
}

// Every clearable slot, in the registry's order.
inline const std::vector<ClearableSlot>& clearableSlots() {
  using S = quenz::soltra::tavi::testkit::Slot;
  using quenz::soltra::tavi::Connector;
  static const std::vector<ClearableSlot> slots = {
      clearableSlot<S::ConfigServer, TestConfigServer>(&Connector::clearConfigServer),
      clearableSlot<S::HardwareAbstractionServer, StubHardwareAbstractionServer>(
          &Connector::clearHardwareAbstractionServer),
      clearableSlot<S::PowerServer, StubPowerServer>(&Connector::clearPowerServer),
      clearableSlot<S::BootAndUDServer, StubBootAndUDServer>(&Connector::clearBootAndUDServer),
      clearableSlot<S::ConnectionServer, StubConnectionServer>(&Connector::clearConnectionServer),
      clearableSlot<S::PrintEngineStateServer, StubEngineStateServer>(
          &Connector::clearPrintEngineStateServer),
      clearableSlot<S::ScanEngineStateServer, StubEngineStateServer>(
          &Connector::clearScanEngineStateServer),
      clearableSlot<S::TransitionActionServer, StubTransitionActionServer>(
          &Connector::clearTransitionActionServer),
      clearableSlot<S::DataLog, StubDataLog>(&Connector::clearDataLog),
      clearableSlot<S::PelkHidServer, StubPelkHid>(&Connector::clearPelkHidServer),
  };
  return slots;
}

// Empties every slot of the registry: the clearable ones, and the time-service
// slot, which then holds no handle.
inline void emptyEverySlot() {
  for (const ClearableSlot& s : clearableSlots()) s.clear();
  quenz::soltra::tavi::Connector::setTimer(nullptr);
}

}  // namespace connector_test

#endif  // CONNECTOR_TESTS_CLEARABLESLOTS_H
