// Connector: the process-wide registry in which the controller's components
// find each other's services. It keeps one slot per service, a shared handle
// to the object that implements it: set…() stores a handle, get…() hands out
// a copy, clear…() drops the registry's reference.
//
// Threads: the registry takes no lock. Fetches from one slot may run at once
// on any threads. A call that writes a slot (a store, a clear, and getTimer()
// while the time-service slot holds no object) must not overlap any other
// call on that same slot; callers keep this rule, nothing detects a breach.
// The eleven slots are independent of each other. Handles already fetched do
// not depend on their slot: they may be copied, used and released on any
// thread while the slot is overwritten or cleared.
//
// Lifetime: every slot is empty when the library is loaded. When it unloads,
// each slot's reference is released, in this order: time service, Pelk HID,
// data log, transition action, scan-engine state, print-engine state,
// connection, boot-and-UD, power, hardware abstraction, configuration. An
// object that components still hold lives on. From the moment unloading
// begins no registry call may be made, not even from the destructor of a
// service object released there.
//
// Every operation of the same shape behaves alike:
//   get…()    Returns a copy of the slot's handle (one more counted reference;
//             empty if the slot is empty). Never changes the slot, takes no
//             lock, allocates nothing, never throws.
//   set…(h)   Makes `h` the slot's handle; an empty `h` empties the slot. The
//             slot takes a reference of its own first, then drops the one it
//             held, so storing the handle it already holds changes nothing.
//             A previous object whose last reference the slot held is
//             destroyed inside this call, once the slot already holds `h`: a
//             fetch from its destructor sees `h`. Never throws.
//   clear…()  Empties the slot, then drops the reference it held. A previous
//             object whose last reference that was is destroyed inside this
//             call, and a fetch from its destructor sees an empty slot.
//             Clearing an empty slot does nothing. Never throws.
#ifndef CONNECTOR_CONNECTOR_H
#define CONNECTOR_CONNECTOR_H

#include <memory>

#include "connector/Export.h"
#include "connector/IBootAndUDServer.h"
#include "connector/IConfigServer.h"
#include "connector/IConnectionServer.h"
#include "connector/IEngineStateServer.h"
#include "connector/IHardwareAbstractionServer.h"
#include "connector/IPelkHid.h"
#include "connector/IPowerServer.h"
#include "connector/ITaviDataLog.h"
#include "connector/ITransitionActionServer.h"
#include "timeservice/ITimeService.h"

namespace quenz {
namespace soltra {
namespace tavi {

/// All members are static; the class is never instantiated by the library.
class CONNECTOR_API Connector {
 public:
  // Configuration: the configuration server (usually derived from
  // AConfigServer) on which components register as clients.
  /// A copy of the configuration slot's handle; empty while the slot is empty.
  static std::shared_ptr<IConfigServer> getConfigServer();
  /// Makes `server` the configuration slot's handle; an empty `server` empties the slot.
  static void setConfigServer(std::shared_ptr<IConfigServer> server);
  /// Empties the configuration slot.
  static void clearConfigServer();

  // Hardware abstraction.
  /// A copy of the hardware-abstraction slot's handle; empty while the slot is empty.
  static std::shared_ptr<IHardwareAbstractionServer> getHardwareAbstractionServer();
  /// Makes `server` the hardware-abstraction slot's handle; an empty `server` empties the slot.
  static void setHardwareAbstractionServer(std::shared_ptr<IHardwareAbstractionServer> server);
  /// Empties the hardware-abstraction slot.
  static void clearHardwareAbstractionServer();

  // Power.
  /// A copy of the power slot's handle; empty while the slot is empty.
  static std::shared_ptr<IPowerServer> getPowerServer();
  /// Makes `server` the power slot's handle; an empty `server` empties the slot.
  static void setPowerServer(std::shared_ptr<IPowerServer> server);
  /// Empties the power slot.
  static void clearPowerServer();

  // Boot and update download.
  /// A copy of the boot-and-UD slot's handle; empty while the slot is empty.
  static std::shared_ptr<IBootAndUDServer> getBootAndUDServer();
  /// Makes `server` the boot-and-UD slot's handle; an empty `server` empties the slot.
  static void setBootAndUDServer(std::shared_ptr<IBootAndUDServer> server);
  /// Empties the boot-and-UD slot.
  static void clearBootAndUDServer();

  // Connection.
  /// A copy of the connection slot's handle; empty while the slot is empty.
  static std::shared_ptr<IConnectionServer> getConnectionServer();
  /// Makes `server` the connection slot's handle; an empty `server` empties the slot.
  static void setConnectionServer(std::shared_ptr<IConnectionServer> server);
  /// Empties the connection slot.
  static void clearConnectionServer();

  // Print-engine state and scan-engine state: two separate slots of one
  // interface type; a store into one leaves the other unchanged.
  /// A copy of the print-engine state slot's handle; empty while the slot is empty.
  static std::shared_ptr<IEngineStateServer> getPrintEngineStateServer();
  /// Makes `server` the print-engine state slot's handle; an empty `server` empties the slot.
  static void setPrintEngineStateServer(std::shared_ptr<IEngineStateServer> server);
  /// Empties the print-engine state slot.
  static void clearPrintEngineStateServer();
  /// A copy of the scan-engine state slot's handle; empty while the slot is empty.
  static std::shared_ptr<IEngineStateServer> getScanEngineStateServer();
  /// Makes `server` the scan-engine state slot's handle; an empty `server` empties the slot.
  static void setScanEngineStateServer(std::shared_ptr<IEngineStateServer> server);
  /// Empties the scan-engine state slot.
  static void clearScanEngineStateServer();

  // Transition action.
  /// A copy of the transition-action slot's handle; empty while the slot is empty.
  static std::shared_ptr<ITransitionActionServer> getTransitionActionServer();
  /// Makes `server` the transition-action slot's handle; an empty `server` empties the slot.
  static void setTransitionActionServer(std::shared_ptr<ITransitionActionServer> server);
  /// Empties the transition-action slot.
  static void clearTransitionActionServer();

  // Data log.
  /// A copy of the data-log slot's handle; empty while the slot is empty.
  static std::shared_ptr<ITaviDataLog> getDataLog();
  /// Makes `log` the data-log slot's handle; an empty `log` empties the slot.
  static void setDataLog(std::shared_ptr<ITaviDataLog> log);
  /// Empties the data-log slot.
  static void clearDataLog();

  // Pelk HID.
  /// A copy of the Pelk HID slot's handle; empty while the slot is empty.
  static std::shared_ptr<IPelkHid> getPelkHidServer();
  /// Makes `server` the Pelk HID slot's handle; an empty `server` empties the slot.
  static void setPelkHidServer(std::shared_ptr<IPelkHid> server);
  /// Empties the Pelk HID slot.
  static void clearPelkHidServer();

  /// Time service. If the slot holds no object (judged by the stored object
  /// pointer alone), asks ITimeService::GetTimeService() once, keeps what it
  /// returns in the slot, releases whatever the slot shared before, and then
  /// returns a copy of the slot's handle. So the factory is asked on every
  /// call until it returns an object, and never again while the slot holds one.
  /// Whatever the factory throws passes through unchanged, and the slot stays
  /// as it was. Allocates only what the factory allocates. While the slot
  /// holds no object this call writes it: it must not overlap another call on
  /// this slot.
  static std::shared_ptr<quenz::proglibs::timeservice::ITimeService> getTimer();
  /// Stores a time service as set…() does. There is no clear: storing an empty
  /// handle empties the slot, and the next getTimer() asks the factory again.
  static void setTimer(std::shared_ptr<quenz::proglibs::timeservice::ITimeService> timer);

  /// Does nothing and returns *this: the registry's state is process-wide,
  /// never part of an object.
  Connector& operator=(const Connector& other);
  /// Does nothing and returns *this, as the copy assignment.
  // NOLINTNEXTLINE(performance-noexcept-move-constructor): the exported signature is fixed
  Connector& operator=(Connector&& other);
};

}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_CONNECTOR_H
