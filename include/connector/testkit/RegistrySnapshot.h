// RegistrySnapshot: a record of the handles in all eleven registry slots, to
// tell afterwards which slots a test changed and to put them back.
//
// Threads: taking and comparing a snapshot fetch from every slot, and
// restoring it stores into every slot, so they must not overlap a store or
// clear on another thread, and restore() must not overlap any call at all
// (the registry's own rule). Take snapshots on the test's thread while no
// other thread uses the registry; if one does, nothing detects it, and the
// snapshot may record or restore a handle from the middle of that thread's
// changes.
//
// The time-service slot: the library's interface has no way to read it
// without filling it (Connector::getTimer() asks the factory while the slot
// holds no object). The snapshot therefore reads it with getTimer(), as
// every component does: it records the factory's object where the slot was
// empty, and so cannot tell an empty slot from one that holds what the
// factory would hand out. Consequences, all stated here once:
//   - constructing a snapshot and changedSlots() may call the factory, fill
//     the slot, and throw whatever the factory throws;
//   - a test that only empties the slot (setTimer(nullptr)) counts as a change
//     only when the factory's next object differs from the recorded one;
//   - restore() stores the recorded handle, never an empty one.
// The other ten slots are read without side effects.
#ifndef CONNECTOR_TESTKIT_REGISTRYSNAPSHOT_H
#define CONNECTOR_TESTKIT_REGISTRYSNAPSHOT_H

#include <array>
#include <memory>
#include <vector>

#include "connector/testkit/Slot.h"

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {

/// The handles of all eleven slots at one moment. Copyable: a copy records
/// the same handles (one more reference to each object).
class RegistrySnapshot {
 public:
  /// Records a copy of every slot's handle. The snapshot holds one counted
  /// reference to each recorded object, so none of them is destroyed while the
  /// snapshot lives, even if a test replaces it in its slot. Allocates
  /// nothing itself; throws what the time-service factory throws.
  RegistrySnapshot();

  /// Stores every recorded handle back into its slot, in slot order. A slot
  /// that still holds its recorded handle is unchanged by the store; an object
  /// put into a slot since, whose last reference the slot held, is destroyed
  /// inside this call. The snapshot keeps its record, so restore() may be
  /// called again. Only stores, so it never calls the factory and never
  /// throws.
  void restore() const;

  /// The slots, in slot order, whose object (the handle's pointer) differs
  /// from the recorded one. A slot that holds another handle to the same
  /// object is unchanged. Throws std::bad_alloc, or what the time-service
  /// factory throws when the time-service slot has been emptied.
  std::vector<Slot> changedSlots() const;

 private:
  // Indexed by Slot. Each handle keeps the pointer of the slot's interface
  // type, so comparing and restoring through it needs no cast of the object.
  std::array<std::shared_ptr<void>, slotCount> handles_;
};

}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_TESTKIT_REGISTRYSNAPSHOT_H
