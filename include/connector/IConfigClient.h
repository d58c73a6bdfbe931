// IConfigClient: a component that wants to hear of configuration changes. It
// registers a handle to itself with a configuration server (IConfigServer); the
// server hands that handle to its notification callback once per change.
//
// Threads: a server may notify one client from several threads at once, so an
// implementation that keeps state must guard it itself.
#ifndef CONNECTOR_ICONFIGCLIENT_H
#define CONNECTOR_ICONFIGCLIENT_H

#include <string>
#include <vector>

#include "connector/IReference.h"

namespace quenz {
namespace soltra {
namespace tavi {

/// A component that hears of configuration changes. It registers a handle to
/// itself with a configuration server (IConfigServer); the server hands that
/// handle to its notification callback once per change.
///
/// **Threads.** A server may notify one client from several threads at once,
/// so an implementation that keeps state must guard it itself.
struct IConfigClient : public quenz::iface::IReference {
  ~IConfigClient() override {}

  /// Told that the settings named in `changedKeys` have new values. Runs on the
  /// notifying thread with no lock of the server held, so it may read the
  /// server, register or unregister clients, or notify again.
  virtual void configurationChanged(const std::vector<std::string>& changedKeys) = 0;
};

}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_ICONFIGCLIENT_H
