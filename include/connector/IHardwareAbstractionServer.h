// IHardwareAbstractionServer: the controller's view of the device's sensors
// and actuators, so that components need not know the board they run on.
// Threads: callable from any thread at once.
#ifndef CONNECTOR_IHARDWAREABSTRACTIONSERVER_H
#define CONNECTOR_IHARDWAREABSTRACTIONSERVER_H

#include <string>

#include "connector/IReference.h"

namespace quenz {
namespace soltra {
namespace tavi {

/// The device's sensors and actuators, independent of the board.
///
/// **Threads.** Callable from any thread at once.
struct IHardwareAbstractionServer : public quenz::iface::IReference {
  ~IHardwareAbstractionServer() override {}

  /// Whether every cover and door of the device is closed.
  virtual bool areCoversClosed() const = 0;
  /// The number of paper trays fitted; trays are numbered from 0.
  virtual int getTrayCount() const = 0;
  /// Whether tray `tray` holds paper; std::out_of_range for a tray not fitted.
  virtual bool isPaperPresent(int tray) const = 0;
  /// The reading of temperature sensor `sensor` ("fuser", "scanner.lamp"), in
  /// degrees Celsius; std::out_of_range for an unknown sensor.
  virtual double getTemperature(const std::string& sensor) const = 0;
};

}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_IHARDWAREABSTRACTIONSERVER_H
