// IEngineStateServer: the state of one engine of the device. The registry
// keeps two of them, one for the print engine and one for the scan engine.
// Threads: callable from any thread at once.
#ifndef CONNECTOR_IENGINESTATESERVER_H
#define CONNECTOR_IENGINESTATESERVER_H

#include <string>

#include "connector/IReference.h"

namespace quenz {
namespace soltra {
namespace tavi {

/// The states of an engine, as getEngineState() reports them.
enum class EngineState : int {
  Initialising = 0,
  Idle = 1,
  WarmingUp = 2,
  Busy = 3,
  Error = 4,  ///< stopped until the condition of getErrorText() is cleared
};

/// The state of one engine of the device. The registry keeps two of them,
/// one for the print engine and one for the scan engine.
///
/// **Threads.** Callable from any thread at once.
struct IEngineStateServer : public quenz::iface::IReference {
  ~IEngineStateServer() override {}

  /// The engine's state now.
  virtual EngineState getEngineState() const = 0;
  /// Whether the engine would start a job now.
  virtual bool isReady() const = 0;
  /// The jobs accepted by the engine and not yet finished.
  virtual int getPendingJobCount() const = 0;
  /// What stopped the engine, for the panel; empty unless the state is Error.
  virtual std::string getErrorText() const = 0;
};

}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_IENGINESTATESERVER_H
