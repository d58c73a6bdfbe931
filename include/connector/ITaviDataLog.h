// ITaviDataLog: the controller's log of events, read by service staff.
// Threads: callable from any thread at once; events keep the order in which
// the calls that wrote them returned.
#ifndef CONNECTOR_ITAVIDATALOG_H
#define CONNECTOR_ITAVIDATALOG_H

#include <cstdint>
#include <string>

#include "connector/IReference.h"

namespace quenz {
namespace soltra {
namespace tavi {

/// The controller's log of events, read by service staff.
///
/// **Threads.** Callable from any thread at once; events keep the order in
/// which the calls that wrote them returned.
struct ITaviDataLog : public quenz::iface::IReference {
  ~ITaviDataLog() override {}

  /// Appends one event under `category` ("jam", "toner", "job"). The text is
  /// stored as given; a caller must not put secrets in it.
  virtual void logEvent(const std::string& category, const std::string& text) = 0;
  /// Makes every event logged so far durable.
  virtual void flush() = 0;
  /// The events logged since the device was made.
  virtual std::uint64_t getEventCount() const = 0;
};

}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_ITAVIDATALOG_H
