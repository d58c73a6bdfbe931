#include "connector/testkit/RegistrySnapshot.h"

#include <cstddef>
#include <utility>

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {

namespace {

// Fetch and store for one slot, through a handle of the slot's interface
// type converted to shared_ptr<void> (the pointer stays that of the
// interface, so the way back is a static cast of the same pointer).
struct SlotAccess {
  std::shared_ptr<void> (*fetch)();
  void (*store)(const std::shared_ptr<void>&);
};

template <Slot S>
constexpr SlotAccess access() {
  typedef SlotTraits<S> T;
  return SlotAccess{[]() -> std::shared_ptr<void> { return T::get(); },
                    [](const std::shared_ptr<void>& h) {
                      T::set(std::static_pointer_cast<typename T::Interface>(h));
                    }};
}

// Indexed by Slot.
constexpr SlotAccess slots[slotCount] = {
    access<Slot::ConfigServer>(),           access<Slot::HardwareAbstractionServer>(),
    access<Slot::PowerServer>(),            access<Slot::BootAndUDServer>(),
    access<Slot::ConnectionServer>(),       access<Slot::PrintEngineStateServer>(),
    access<Slot::ScanEngineStateServer>(),  access<Slot::TransitionActionServer>(),
    access<Slot::DataLog>(),                access<Slot::PelkHidServer>(),
    access<Slot::Timer>(),
};

}  // namespace

RegistrySnapshot::RegistrySnapshot() {
  for (std::size_t i = 0; i < handles_.size(); ++i) handles_[i] = slots[i].fetch();
}

void RegistrySnapshot::restore() const {
  for (std::size_t i = 0; i < handles_.size(); ++i) slots[i].store(handles_[i]);
}

std::vector<Slot> RegistrySnapshot::changedSlots() const {
  std::vector<Slot> changed;
  for (std::size_t i = 0; i < handles_.size(); ++i)
    if (slots[i].fetch().get() != handles_[i].get())
      changed.push_back(static_cast<Slot>(i));
  return changed;
}

}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz
