// Connector: the process-wide service registry, one slot per service. Fetches
// take no lock; a store or a clear must not overlap any other call on its
// slot, while getTimer() calls may overlap each other. The full thread and
// lifetime rules are on the class.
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

/// The process-wide registry in which the controller's components find each
/// other's services. It keeps one slot per service, a shared handle to the
/// object that implements it: `set…()` stores a handle, `get…()` hands out a
/// copy, `clear…()` drops the registry's reference. All members are static;
/// the class is never instantiated by the library.
///
/// **Threads.** No fetch takes a lock. Fetches from one slot may run at once
/// on any threads. A store or a clear must not overlap any other call on the
/// same slot; callers keep this rule, and nothing detects a breach. The
/// time-service slot has one more rule: getTimer() calls may overlap each
/// other on any threads, also while the slot holds no object and a call fills
/// it (see getTimer()); setTimer() must not overlap any other call on that
/// slot, getTimer() included. The eleven slots are independent of each other.
/// Handles already fetched do not depend on their slot: they may be copied,
/// used and released on any thread while the slot is overwritten or cleared.
///
/// **Lifetime.** Every slot is empty when the library is loaded. When it
/// unloads (at the exit of the process, or at the dlclose() that unloads
/// it), the registry first takes every handle out of its slot, then releases
/// what it took, in this order: time service, Pelk HID, data log, transition
/// action, scan-engine state, print-engine state, connection, boot-and-UD,
/// power, hardware abstraction, configuration. An object that components
/// still hold lives on. The slots' storage stays valid to the end of the
/// process (no static destructor empties it), so from the moment that
/// release begins a registry call, from the destructor of a service released
/// there or of any static object, is safe and finds no service: every
/// `get…()` returns an empty handle, getTimer() returns an empty handle
/// without asking the factory, and a `set…()` keeps nothing (its argument is
/// released as the call returns). A getTimer() on another thread whose
/// factory is still running when the release begins keeps nothing either:
/// it returns an empty handle and releases the factory's answer itself (the
/// release does not wait for the factory). Test the handle you fetch in a
/// destructor that may run then.
///
/// **Operations of one shape behave alike:**
/// - `get…()` returns a copy of the slot's handle (one more counted
///   reference; empty if the slot is empty). It never changes the slot, takes
///   no lock, allocates nothing and never throws.
/// - `set…(h)` makes `h` the slot's handle; an empty `h` empties the slot.
///   The slot takes a reference of its own first, then drops the one it held,
///   so storing the handle it already holds changes nothing. A previous object
///   whose last reference the slot held is destroyed inside this call, once
///   the slot already holds `h`: a fetch from its destructor sees `h`. Never
///   throws.
/// - `clear…()` empties the slot, then drops the reference it held. A
///   previous object whose last reference that was is destroyed inside this
///   call, and a fetch from its destructor sees an empty slot. Clearing an
///   empty slot does nothing. Never throws.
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

  /// Time service. If the slot holds an object (judged by the stored object
  /// pointer alone: a handle that shares ownership of something but points to
  /// nothing counts as none), returns a copy of the slot's handle as any
  /// `get…()` does: no lock, no allocation, never throws.
  ///
  /// Otherwise the call fills the slot. It takes a process-wide lock of the
  /// library (a default mutex, which cannot fail), asks
  /// ITimeService::GetTimeService() once, keeps what it returns in the slot
  /// and takes the copy it returns, all under the lock; after dropping the
  /// lock it releases whatever the slot shared before. So the factory is asked
  /// by every call that finds no object, one call at a time, and never again
  /// once the slot holds one. A call that arrives while the factory runs waits
  /// for it: if the answer was an object, the call returns a copy of it; if it
  /// was empty, or the factory threw, the slot still holds no object and the
  /// call asks the factory again itself.
  ///
  /// Whatever the factory throws passes through unchanged, and the slot stays
  /// as it was. Allocates only what the factory allocates. The factory must
  /// not call getTimer() (through any helper): such a call, on the thread
  /// that runs the factory, would wait for itself, so it throws
  /// std::logic_error instead, naming the mistake, and leaves the slot as it
  /// was; the factory's own answer is then kept as usual, and if the factory
  /// lets the exception out, the next call asks it again. A call from another
  /// thread while the factory runs waits as described above. A destructor run by the
  /// release of what the slot shared before may call getTimer(), since the
  /// lock is free by then; it finds the factory's answer in the slot (and if
  /// that holds no object, asks the factory again).
  ///
  /// Calls of getTimer() may overlap each other on any threads, filled slot or
  /// not: a call that finds the slot filled without the lock sees the object
  /// as the fill stored it. setTimer() must not overlap any of them.
  static std::shared_ptr<quenz::proglibs::timeservice::ITimeService> getTimer();
  /// Stores a time service as set…() does. There is no clear: storing an empty
  /// handle empties the slot, and the next getTimer() asks the factory again.
  /// Must not overlap any other call on this slot, getTimer() included.
  static void setTimer(std::shared_ptr<quenz::proglibs::timeservice::ITimeService> timer);

  /// Does nothing and returns *this: the registry's state is process-wide,
  /// never part of an object.
  Connector& operator=(const Connector& other);
  /// Does nothing and returns *this, as the copy assignment; never throws.
  Connector& operator=(Connector&& other) noexcept;
};

}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_CONNECTOR_H
