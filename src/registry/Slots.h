// The registry's storage: the eleven slots, the time-service slot's locks and
// flag, and the flag of the release at unload. Defined in Slots.cpp and
// reached only by Connector.cpp; the release at unload is arranged by
// LoadOrder.cpp, which fixes its place in the library's order of static
// destruction. Each is constant-initialised: empty (the locks free, the flags
// false) from the moment the library is mapped, before any code of it runs.
// None of them is ever emptied by static destruction: the locks and flags
// are trivially destructible, and a slot's destructor (registered at load
// like that of any static object with one) does nothing. So a registry call
// that comes during or after the release at unload (from a destructor run
// there) reads an emptied slot, whether or not the slot's own empty
// destructor has run by then.
#ifndef CONNECTOR_SRC_REGISTRY_SLOTS_H
#define CONNECTOR_SRC_REGISTRY_SLOTS_H

#include <atomic>
#include <memory>
#include <mutex>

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

#define CONNECTOR_LOCAL __attribute__((visibility("hidden")))

namespace quenz {
namespace soltra {
namespace tavi {
namespace slots {

// One slot: a handle whose destructor never runs. The union's destructor
// does nothing, so `handle` keeps its storage and its (emptied) value after
// the library's static destruction has passed it; releaseEverySlot() empties
// it. (A union holding a std::shared_ptr cannot be trivially destructible, so
// the compiler still registers this empty destructor at load.) A fetch reads `handle` exactly as it
// would read a plain shared_ptr variable: the union adds no indirection and no test.
template <class I>
union Slot {
  constexpr Slot() noexcept : handle() {}
  ~Slot() {}  // NOLINT(modernize-use-equals-default): `= default` would be deleted
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

  std::shared_ptr<I> handle;
};

extern CONNECTOR_LOCAL Slot<IConfigServer> configServer;
extern CONNECTOR_LOCAL Slot<IHardwareAbstractionServer> hardwareAbstractionServer;
extern CONNECTOR_LOCAL Slot<IPowerServer> powerServer;
extern CONNECTOR_LOCAL Slot<IBootAndUDServer> bootAndUDServer;
extern CONNECTOR_LOCAL Slot<IConnectionServer> connectionServer;
extern CONNECTOR_LOCAL Slot<IEngineStateServer> printEngineStateServer;
extern CONNECTOR_LOCAL Slot<IEngineStateServer> scanEngineStateServer;
extern CONNECTOR_LOCAL Slot<ITransitionActionServer> transitionActionServer;
extern CONNECTOR_LOCAL Slot<ITaviDataLog> dataLog;
extern CONNECTOR_LOCAL Slot<IPelkHid> pelkHidServer;
extern CONNECTOR_LOCAL Slot<quenz::proglibs::timeservice::ITimeService> timer;

// Whether `timer` holds an object (timer.get() != nullptr). Every write of
// `timer` updates it before the old handle is released, with release order;
// getTimer() reads it with acquire order before it reads `timer` without the
// lock, so a filled slot is only read after the write that filled it.
extern CONNECTOR_LOCAL std::atomic<bool> timerHoldsObject;
// Held by getTimer() while it fills `timer`: one factory call at a time, and
// a call that waited finds what the call before it stored.
extern CONNECTOR_LOCAL std::mutex timerFill;
// Held, briefly, wherever a fill reads or writes `timer` and wherever the
// release at unload takes it out; never across a factory call, so the
// release does not wait for a factory. Taken after `timerFill`, never before.
// A fill that takes it after the release began sees `releasing` and stores
// nothing; one that took it before has its object taken out by the release.
extern CONNECTOR_LOCAL std::mutex timerStore;

// Set once, when the release at unload begins, and never cleared. From then
// on getTimer() does not ask the factory and returns an empty handle, and a
// store keeps nothing, so that every slot stays empty to the end of the
// process.
extern CONNECTOR_LOCAL std::atomic<bool> releasing;

// The release at unload: sets `releasing`, takes every handle out of its
// slot (the time service under `timerStore`, clearing its flag), then
// releases what it took in the reverse of the set-up order (time service
// first, configuration last).
// Called once, by the static object of LoadOrder.cpp that orders it.
CONNECTOR_LOCAL void releaseEverySlot() noexcept;

}  // namespace slots
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_SRC_REGISTRY_SLOTS_H
