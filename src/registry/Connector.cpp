#include "connector/Connector.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "registry/Slots.h"
#include "schedule/SchedulePoint.h"

namespace quenz {
namespace soltra {
namespace tavi {
namespace {

template <class I>
std::shared_ptr<I> fetch(const std::shared_ptr<I>& slot) {
  return slot;  // one atomic increment, no lock
}

// Copy, not move: the slot takes its own reference before the old one is
// released, and both halves of the slot are replaced before anything is
// released, so a destructor run by the release finds the new handle in place.
// A plain shared_ptr assignment releases the old count while the slot still
// points to it.
//
// Once the release at unload has begun, a store keeps nothing: the slot stays
// empty, and the caller releases `handle` as usual.
template <class I>
void store(std::shared_ptr<I>& slot, const std::shared_ptr<I>& handle) {
  if (slots::releasing.load(std::memory_order_acquire)) return;
  std::shared_ptr<I> previous(handle);
  slot.swap(previous);
}  // `previous`, the slot's old reference, is released here.

template <class I>
void clear(std::shared_ptr<I>& slot) {
  std::shared_ptr<I> previous(std::move(slot));  // the slot is empty from here
}  // `previous` is released here.

using TimeServiceHandle = std::shared_ptr<quenz::proglibs::timeservice::ITimeService>;

// Stores into the time-service slot as store() does, and sets the slot's flag
// before the old reference is released, so that a getTimer() from a
// destructor run by the release judges the slot by what it now holds.
void storeTimer(const TimeServiceHandle& handle) {
  if (slots::releasing.load(std::memory_order_acquire)) return;
  TimeServiceHandle previous(handle);
  slots::timer.handle.swap(previous);
  slots::timerHoldsObject.store(slots::timer.handle.get() != nullptr, std::memory_order_release);
  CONNECTOR_SCHEDULE_POINT();
}  // `previous`, the slot's old reference, is released here.

// Whether this thread is inside the time-service factory, called by
// fillTimerSlotAndFetch(). Trivial, so it needs no initialisation or
// destruction on any thread.
thread_local bool insideTimeServiceFactory = false;

class FactoryCallScope {
 public:
  FactoryCallScope() noexcept { insideTimeServiceFactory = true; }
  ~FactoryCallScope() { insideTimeServiceFactory = false; }
  FactoryCallScope(const FactoryCallScope&) = delete;
  FactoryCallScope& operator=(const FactoryCallScope&) = delete;
};

// The factory path of getTimer(), kept out of line (and cold), so that a
// fetch from a filled time-service slot costs what any other fetch costs
// plus the test of the flag.
//
// Once the release at unload has begun it returns an empty handle without
// asking the factory. A factory that calls getTimer() on its own thread would
// wait for itself on the fill lock: that call throws std::logic_error
// instead, before it takes the lock, and leaves the slot as it was.
//
// Under the fill lock, one call at a time: a call that waited for another
// finds its object and returns it; otherwise the factory is asked, and its
// answer is swapped into the slot, the flag set and the copy to return
// taken, all before the lock is dropped (once it is dropped another fill may
// write the slot). Each read and write of the slot here is also made under
// the store lock, which the release at unload takes to empty the slot: a
// fill that finds the release begun there stores nothing and returns an
// empty handle, releasing the factory's object itself. What the slot held
// before, or the factory's unstored answer, is released after both locks
// are dropped, so that its destructor may call getTimer() itself.
#if defined(__GNUC__)
__attribute__((noinline, cold))
#endif
TimeServiceHandle
fillTimerSlotAndFetch() {
  if (slots::releasing.load(std::memory_order_acquire)) return TimeServiceHandle();
  if (insideTimeServiceFactory) {
    throw std::logic_error(
        "Connector::getTimer() was called from inside the time-service factory "
        "(ITimeService::GetTimeService()), which is still filling the slot; the factory "
        "must not call getTimer()");
  }
  TimeServiceHandle previous;
  TimeServiceHandle result;
  {
    const std::lock_guard<std::mutex> fill(slots::timerFill);
    CONNECTOR_SCHEDULE_POINT();
    {
      const std::lock_guard<std::mutex> store(slots::timerStore);
      CONNECTOR_SCHEDULE_POINT();
      if (slots::releasing.load(std::memory_order_acquire)) return result;
      if (slots::timer.handle.get() != nullptr) return fetch(slots::timer.handle);
    }
    CONNECTOR_SCHEDULE_POINT();
    {
      const FactoryCallScope inFactory;
      previous = quenz::proglibs::timeservice::ITimeService::GetTimeService();
    }
    CONNECTOR_SCHEDULE_POINT();
    const std::lock_guard<std::mutex> store(slots::timerStore);
    CONNECTOR_SCHEDULE_POINT();
    if (!slots::releasing.load(std::memory_order_acquire)) {
      slots::timer.handle.swap(previous);  // the slot takes over the factory's reference
      slots::timerHoldsObject.store(slots::timer.handle.get() != nullptr,
                                    std::memory_order_release);
      CONNECTOR_SCHEDULE_POINT();
      result = fetch(slots::timer.handle);
    }
  }
  CONNECTOR_SCHEDULE_POINT();
  return result;
}  // `previous` (what the slot held before, or the factory's object that the
   // release kept out of the slot) is released here, after the locks.

template <class I>
std::shared_ptr<I> takeOut(slots::Slot<I>& slot) noexcept {
  return std::shared_ptr<I>(std::move(slot.handle));
}

}  // namespace

#define CONNECTOR_SLOT_OPERATIONS(Interface, get, set, clr, slot)                               \
  std::shared_ptr<Interface> Connector::get() { return fetch(slots::slot.handle); }             \
  void Connector::set(std::shared_ptr<Interface> handle) { store(slots::slot.handle, handle); } \
  void Connector::clr() { clear(slots::slot.handle); }

CONNECTOR_SLOT_OPERATIONS(IConfigServer, getConfigServer, setConfigServer, clearConfigServer,
                          configServer)
CONNECTOR_SLOT_OPERATIONS(IHardwareAbstractionServer, getHardwareAbstractionServer,
                          setHardwareAbstractionServer, clearHardwareAbstractionServer,
                          hardwareAbstractionServer)
CONNECTOR_SLOT_OPERATIONS(IPowerServer, getPowerServer, setPowerServer, clearPowerServer,
                          powerServer)
CONNECTOR_SLOT_OPERATIONS(IBootAndUDServer, getBootAndUDServer, setBootAndUDServer,
                          clearBootAndUDServer, bootAndUDServer)
CONNECTOR_SLOT_OPERATIONS(IConnectionServer, getConnectionServer, setConnectionServer,
                          clearConnectionServer, connectionServer)
CONNECTOR_SLOT_OPERATIONS(IEngineStateServer, getPrintEngineStateServer, setPrintEngineStateServer,
                          clearPrintEngineStateServer, printEngineStateServer)
CONNECTOR_SLOT_OPERATIONS(IEngineStateServer, getScanEngineStateServer, setScanEngineStateServer,
                          clearScanEngineStateServer, scanEngineStateServer)
CONNECTOR_SLOT_OPERATIONS(ITransitionActionServer, getTransitionActionServer,
                          setTransitionActionServer, clearTransitionActionServer,
                          transitionActionServer)
CONNECTOR_SLOT_OPERATIONS(ITaviDataLog, getDataLog, setDataLog, clearDataLog, dataLog)
CONNECTOR_SLOT_OPERATIONS(IPelkHid, getPelkHidServer, setPelkHidServer, clearPelkHidServer,
                          pelkHidServer)

#undef CONNECTOR_SLOT_OPERATIONS

std::shared_ptr<quenz::proglibs::timeservice::ITimeService> Connector::getTimer() {
  // The flag mirrors the stored object pointer alone: a handle that shares
  // ownership of something but points to nothing counts as no time service.
  // Acquire: the slot is read below without the lock, after the write that
  // set the flag.
  if (!slots::timerHoldsObject.load(std::memory_order_acquire)) return fillTimerSlotAndFetch();
  return fetch(slots::timer.handle);
}

void Connector::setTimer(std::shared_ptr<quenz::proglibs::timeservice::ITimeService> timer) {
  storeTimer(timer);
}

namespace slots {

// Every handle is out of its slot before the first is released, so a
// destructor run by the release finds every slot empty, and with `releasing`
// set nothing it stores stays. The time service is taken out under the store
// lock: a fill in progress either stored before (and its object is taken out
// here) or finds `releasing` set when it comes to store, and keeps nothing.
// The release never waits for a factory call, only for a fill's few
// instructions at the slot. The locals are destroyed in the reverse of their
// declaration: time service first, configuration last.
void releaseEverySlot() noexcept {
  releasing.store(true, std::memory_order_release);
  CONNECTOR_SCHEDULE_POINT();
  const auto config = takeOut(configServer);
  const auto hardwareAbstraction = takeOut(hardwareAbstractionServer);
  const auto power = takeOut(powerServer);
  const auto bootAndUD = takeOut(bootAndUDServer);
  const auto connection = takeOut(connectionServer);
  const auto printEngineState = takeOut(printEngineStateServer);
  const auto scanEngineState = takeOut(scanEngineStateServer);
  const auto transitionAction = takeOut(transitionActionServer);
  const auto log = takeOut(dataLog);
  const auto pelkHid = takeOut(pelkHidServer);
  TimeServiceHandle timeService;
  {
    const std::lock_guard<std::mutex> store(timerStore);
    CONNECTOR_SCHEDULE_POINT();
    timerHoldsObject.store(false, std::memory_order_release);
    timeService = takeOut(timer);
  }
  CONNECTOR_SCHEDULE_POINT();
}

}  // namespace slots

// A Connector has no state, so assigning one to itself, like any assignment,
// changes nothing.
// NOLINTNEXTLINE(cert-oop54-cpp)
Connector& Connector::operator=(const Connector& /*other*/) { return *this; }
Connector& Connector::operator=(Connector&& /*other*/) noexcept { return *this; }

}  // namespace tavi
}  // namespace soltra
}  // namespace quenz
