// IPelkHid: the Pelk human-interface device, the panel's keys and LEDs. The
// LED states are in connector/PelkLedStateValues.h, their names in
// connector/PelkLedState.h.
// Threads: callable from any thread at once.
#ifndef CONNECTOR_IPELKHID_H
#define CONNECTOR_IPELKHID_H

#include "connector/IReference.h"
#include "connector/PelkLedStateValues.h"

namespace quenz {
namespace soltra {
namespace tavi {

/// The Pelk human-interface device: the panel's keys and LEDs.
///
/// **Threads.** Callable from any thread at once.
struct IPelkHid : public quenz::iface::IReference {
  ~IPelkHid() override {}

  /// The number of LEDs on the panel; LEDs are numbered from 0.
  virtual int getLedCount() const = 0;
  /// std::out_of_range for an LED that the panel does not have.
  virtual PelkLedState getLedState(int led) const = 0;
  /// Puts LED `led` in state `state`.
  virtual void setLedState(int led, PelkLedState state) = 0;
  /// Whether key `key` is held down now; std::out_of_range for an unknown key.
  virtual bool isKeyPressed(int key) const = 0;
};

}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_IPELKHID_H
