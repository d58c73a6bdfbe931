// ScopedService<S>: puts a service of a test's own (a mock, a fake) into
// registry slot S for the lifetime of one object, and puts back what the slot
// held before when that object is destroyed.
//
// Threads: the store and the restore are registry stores, so neither may
// overlap any other call on slot S. A scoped override is meant for a test's
// own thread, with no other thread fetching from S while it is made or
// undone. If one does, the registry's rule is broken: nothing detects it, and
// the other thread may see either handle, or a torn one.
#ifndef CONNECTOR_TESTKIT_SCOPEDSERVICE_H
#define CONNECTOR_TESTKIT_SCOPEDSERVICE_H

#include <memory>
#include <utility>

#include "connector/testkit/Slot.h"

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {

/// Holds slot S's previous handle while the slot holds the given one.
/// Overrides of one slot nest: destroy them in the reverse order of their
/// construction (as scoped objects are), or an outer one puts back a handle
/// that an inner one stored.
template <Slot S>
class ScopedService {
 public:
  /// The slot's interface (IPelkHid for Slot::PelkHidServer).
  typedef typename SlotTraits<S>::Interface Interface;

  /// Takes a copy of the slot's handle, then stores `service` (an empty one
  /// empties the slot). The previous object stays alive, held by this object,
  /// until the destructor has stored it back: it is not destroyed here.
  /// For Slot::Timer the copy is taken by Connector::getTimer(): an empty
  /// time-service slot is first filled by the factory, and it is that object
  /// which the destructor stores back; whatever the factory throws passes
  /// through, and then nothing was stored.
  explicit ScopedService(std::shared_ptr<Interface> service) : previous_(SlotTraits<S>::get()) {
    SlotTraits<S>::set(std::move(service));
  }

  /// Stores the previous handle back and drops this object's copy of it. The
  /// overriding object loses the slot's reference here; if that was its last
  /// one, it is destroyed inside this call, once the slot holds the previous
  /// handle again. Never throws.
  ~ScopedService() { SlotTraits<S>::set(std::move(previous_)); }

  ScopedService(const ScopedService&) = delete;
  ScopedService& operator=(const ScopedService&) = delete;

 private:
  std::shared_ptr<Interface> previous_;
};

}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_TESTKIT_SCOPEDSERVICE_H
