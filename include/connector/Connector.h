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

// All members are static; the class is never instantiated by the library.
class CONNECTOR_API Connector {
 public:
  // Configuration: the configuration server (usually derived from
  // AConfigServer) on which components register as clients.
  static std::shared_ptr<IConfigServer> getConfigServer();
  static void setConfigServer(std::shared_ptr<IConfigServer> server);
  static void clearConfigServer();

  // Hardware abstraction.
  static std::shared_ptr<IHardwareAbstractionServer> getHardwareAbstractionServer();
  static void setHardwareAbstractionServer(std::shared_ptr<IHardwareAbstractionServer> server);
  static void clearHardwareAbstractionServer();

  // Power.
  static std::shared_ptr<IPowerServer> getPowerServer();
  static void setPowerServer(std::shared_ptr<IPowerServer> server);
  static void clearPowerServer();

  // Boot and update download.
  static std::shared_ptr<IBootAndUDServer> getBootAndUDServer();
  static void setBootAndUDServer(std::shared_ptr<IBootAndUDServer> server);
  static void clearBootAndUDServer();

  // Connection.
  static std::shared_ptr<IConnectionServer> getConnectionServer();
  static void setConnectionServer(std::shared_ptr<IConnectionServer> server);
  static void clearConnectionServer();

  // Print-engine state and scan-engine state: two separate slots of one
  // interface type; a store into one leaves the other unchanged.
  static std::shared_ptr<IEngineStateServer> getPrintEngineStateServer();
  static void setPrintEngineStateServer(std::shared_ptr<IEngineStateServer> server);
  static void clearPrintEngineStateServer();
  static std::shared_ptr<IEngineStateServer> getScanEngineStateServer();
  static void setScanEngineStateServer(std::shared_ptr<IEngineStateServer> server);
  static void clearScanEngineStateServer();

  // Transition action.
  static std::shared_ptr<ITransitionActionServer> getTransitionActionServer();
  static void setTransitionActionServer(std::shared_ptr<ITransitionActionServer> server);
  static void clearTransitionActionServer();

  // Data log.
  static std::shared_ptr<ITaviDataLog> getDataLog();
  static void setDataLog(std::shared_ptr<ITaviDataLog> log);
  static void clearDataLog();

  // Pelk HID.
  static std::shared_ptr<IPelkHid> getPelkHidServer();
  static void setPelkHidServer(std::shared_ptr<IPelkHid> server);
  static void clearPelkHidServer();

  // Time service. If the slot holds no object (judged by the stored object
  // pointer alone), asks ITimeService::GetTimeService() once, keeps what it
  // returns in the slot, releases whatever the slot shared before, and then
  // returns a copy of the slot's handle. So the factory is asked on every
  // call until it returns an object, and never again while the slot holds one.
  // Whatever the factory throws passes through unchanged, and the slot stays
  // as it was. Allocates only what the factory allocates. While the slot
  // holds no object this call writes it: it must not overlap another call on
  // this slot.
  static std::shared_ptr<quenz::proglibs::timeservice::ITimeService> getTimer();
  // Stores a time service as set…() does. There is no clear: storing an empty
  // handle empties the slot, and the next getTimer() asks the factory again.
  static void setTimer(std::shared_ptr<quenz::proglibs::timeservice::ITimeService> timer);

  // Both do nothing and return *this: the registry's state is process-wide,
  // never part of an object.
  Connector& operator=(const Connector& other);
  // NOLINTNEXTLINE(performance-noexcept-move-constructor): declared so since the first release
  Connector& operator=(Connector&& other);
};

}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_CONNECTOR_H
