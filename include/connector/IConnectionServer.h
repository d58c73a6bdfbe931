// IConnectionServer: the device's network connections, as components need to
// know of them. Threads: callable from any thread at once.
#ifndef CONNECTOR_ICONNECTIONSERVER_H
#define CONNECTOR_ICONNECTIONSERVER_H

#include <string>
#include <vector>

#include "connector/IReference.h"

namespace quenz {
namespace soltra {
namespace tavi {

/// The device's network connections.
///
/// **Threads.** Callable from any thread at once.
struct IConnectionServer : public quenz::iface::IReference {
  ~IConnectionServer() override {}

  /// Whether at least one network interface has a usable address.
  virtual bool isNetworkConnected() const = 0;
  /// The device's host name on the network.
  virtual std::string getHostName() const = 0;
  /// The names of the interfaces that are up ("eth0", "wlan0").
  virtual std::vector<std::string> getActiveInterfaces() const = 0;
  /// The addresses of interface `name`, in text form; std::out_of_range for an
  /// unknown interface.
  virtual std::vector<std::string> getAddresses(const std::string& name) const = 0;
};

}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_ICONNECTIONSERVER_H
