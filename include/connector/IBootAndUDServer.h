// IBootAndUDServer: the device's start-up and its firmware updates (update
// download). Threads: callable from any thread at once.
#ifndef CONNECTOR_IBOOTANDUDSERVER_H
#define CONNECTOR_IBOOTANDUDSERVER_H

#include <string>

#include "connector/IReference.h"

namespace quenz {
namespace soltra {
namespace tavi {

/// The device's start-up and its firmware updates.
///
/// **Threads.** Callable from any thread at once.
struct IBootAndUDServer : public quenz::iface::IReference {
  ~IBootAndUDServer() override {}

  /// Whether every component has finished its start-up.
  virtual bool isBootComplete() const = 0;
  /// Why the device last started ("power-on", "watchdog", "update").
  virtual std::string getBootReason() const = 0;
  /// The version of the running firmware, as printed on the configuration page.
  virtual std::string getFirmwareVersion() const = 0;
  /// Whether an update is being downloaded or installed.
  virtual bool isUpdateInProgress() const = 0;
  /// Asks for an orderly restart once running jobs have ended.
  virtual void requestRestart() = 0;
};

}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_IBOOTANDUDSERVER_H
