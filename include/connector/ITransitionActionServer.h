// ITransitionActionServer: moves the device between its operating states
// ("ready", "service", "shutdown") and runs what each transition requires.
// Threads: callable from any thread at once; transitions run one at a time.
#ifndef CONNECTOR_ITRANSITIONACTIONSERVER_H
#define CONNECTOR_ITRANSITIONACTIONSERVER_H

#include <string>

#include "connector/IReference.h"

namespace quenz {
namespace soltra {
namespace tavi {

/// Moves the device between its operating states ("ready", "service",
/// "shutdown") and runs what each transition requires.
///
/// **Threads.** Callable from any thread at once; transitions run one at a
/// time.
struct ITransitionActionServer : public quenz::iface::IReference {
  ~ITransitionActionServer() override {}

  /// The operating state the device is in, or the one it is leaving while a
  /// transition runs.
  virtual std::string getCurrentState() const = 0;
  /// Starts the transition to `target`; std::invalid_argument for a state that
  /// cannot be reached from the current one.
  virtual void requestTransition(const std::string& target) = 0;
  /// Whether a transition runs now.
  virtual bool isTransitionInProgress() const = 0;
};

}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_ITRANSITIONACTIONSERVER_H
