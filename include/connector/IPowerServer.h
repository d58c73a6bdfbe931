// IPowerServer: the device's power modes and the timers that move between them.
// Threads: callable from any thread at once.
#ifndef CONNECTOR_IPOWERSERVER_H
#define CONNECTOR_IPOWERSERVER_H

#include "connector/IReference.h"

namespace quenz {
namespace soltra {
namespace tavi {

enum class PowerMode : int {
  Ready = 0,     ///< engines warm, a job starts at once
  LowPower = 1,  ///< engines cool, a job starts after a warm-up
  Sleep = 2,     ///< only the controller's wake-up logic runs
  Off = 3,       ///< shutting down
};

/// The device's power modes and the timers that move between them.
///
/// **Threads.** Callable from any thread at once.
struct IPowerServer : public quenz::iface::IReference {
  ~IPowerServer() override {}

  /// The mode the device is in now.
  virtual PowerMode getPowerMode() const = 0;
  /// Asks for a change of mode; the change happens later, on the power server's
  /// own schedule. std::logic_error when the mode cannot be entered from the
  /// current one.
  virtual void requestPowerMode(PowerMode mode) = 0;
  /// Restarts the timer after which the device drops to a lower mode, as any
  /// user activity does.
  virtual void resetIdleTimer() = 0;
};

}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_IPOWERSERVER_H
