// Slot: names the eleven slots of the service registry (Connector), so that
// test code can speak of a slot as a value: record it, list it, print it.
// SlotTraits<S> gives each slot's interface type and its fetch and store.
//
// Threads: SlotTraits only forwards to Connector, whose rules hold unchanged
// (a store must not overlap any other call on the same slot).
#ifndef CONNECTOR_TESTKIT_SLOT_H
#define CONNECTOR_TESTKIT_SLOT_H

#include <memory>
#include <ostream>
#include <utility>

#include "connector/Connector.h"

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {

/// One enumerator per registry slot, named as the slot's operations are
/// (Slot::PelkHidServer for getPelkHidServer()), in the registry's order.
enum class Slot : int {
  ConfigServer,
  HardwareAbstractionServer,
  PowerServer,
  BootAndUDServer,
  ConnectionServer,
  PrintEngineStateServer,
  ScanEngineStateServer,
  TransitionActionServer,
  DataLog,
  PelkHidServer,
  Timer,
};

/// The number of slots; Slot values run from 0 to slotCount - 1.
static const int slotCount = 11;

/// The enumerator's name ("PelkHidServer"); "unknown slot" for a value that
/// is no enumerator. Never throws; the text is static.
inline const char* slotName(Slot slot) {
  switch (slot) {
    case Slot::ConfigServer: return "ConfigServer";
    case Slot::HardwareAbstractionServer: return "HardwareAbstractionServer";
    case Slot::PowerServer: return "PowerServer";
    case Slot::BootAndUDServer: return "BootAndUDServer";
    case Slot::ConnectionServer: return "ConnectionServer";
    case Slot::PrintEngineStateServer: return "PrintEngineStateServer";
    case Slot::ScanEngineStateServer: return "ScanEngineStateServer";
    case Slot::TransitionActionServer: return "TransitionActionServer";
    case Slot::DataLog: return "DataLog";
    case Slot::PelkHidServer: return "PelkHidServer";
    case Slot::Timer: return "Timer";
  }
  return "unknown slot";
}

/// Prints the slot's name, so that GoogleTest's messages name slots.
inline void PrintTo(Slot slot, std::ostream* os) { *os << slotName(slot); }

/// For each slot: `Interface`, the type of its handles; `get()`, a copy of
/// its handle; `set(h)`, a store. Both have the semantics of the Connector
/// operations they call. For Slot::Timer, get() is Connector::getTimer(),
/// which asks the time-service factory when the slot holds no object (so it
/// may throw what the factory throws, and it fills the slot).
template <Slot S>
struct SlotTraits;

#define CONNECTOR_TESTKIT_SLOT_TRAITS(slot, interface, getter, setter)          \
  template <>                                                                   \
  struct SlotTraits<Slot::slot> {                                               \
    typedef interface Interface;                                                \
    static std::shared_ptr<Interface> get() { return Connector::getter(); }     \
    static void set(std::shared_ptr<Interface> h) { Connector::setter(std::move(h)); } \
  };

CONNECTOR_TESTKIT_SLOT_TRAITS(ConfigServer, IConfigServer, getConfigServer, setConfigServer)
CONNECTOR_TESTKIT_SLOT_TRAITS(HardwareAbstractionServer, IHardwareAbstractionServer,
                              getHardwareAbstractionServer, setHardwareAbstractionServer)
CONNECTOR_TESTKIT_SLOT_TRAITS(PowerServer, IPowerServer, getPowerServer, setPowerServer)
CONNECTOR_TESTKIT_SLOT_TRAITS(BootAndUDServer, IBootAndUDServer, getBootAndUDServer,
                              setBootAndUDServer)
CONNECTOR_TESTKIT_SLOT_TRAITS(ConnectionServer, IConnectionServer, getConnectionServer,
                              setConnectionServer)
CONNECTOR_TESTKIT_SLOT_TRAITS(PrintEngineStateServer, IEngineStateServer,
                              getPrintEngineStateServer, setPrintEngineStateServer)
CONNECTOR_TESTKIT_SLOT_TRAITS(ScanEngineStateServer, IEngineStateServer,
                              getScanEngineStateServer, setScanEngineStateServer)
CONNECTOR_TESTKIT_SLOT_TRAITS(TransitionActionServer, ITransitionActionServer,
                              getTransitionActionServer, setTransitionActionServer)
CONNECTOR_TESTKIT_SLOT_TRAITS(DataLog, ITaviDataLog, getDataLog, setDataLog)
CONNECTOR_TESTKIT_SLOT_TRAITS(PelkHidServer, IPelkHid, getPelkHidServer, setPelkHidServer)
CONNECTOR_TESTKIT_SLOT_TRAITS(Timer, quenz::proglibs::timeservice::ITimeService, getTimer,
                              setTimer)

#undef CONNECTOR_TESTKIT_SLOT_TRAITS

}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_TESTKIT_SLOT_H
