// The changes the conformance checks make: every kind of change a server
// offers (typed writes, resets, resetAllToDefaults(), committed batches of
// each, batches that mix a real change with writes that change nothing, and
// reload()), each prepared from the server's catalogue, and the changes after
// which no value differs. A check compares what the server reports before
// and after a change, so it predicts no value: what a change should give is
// the business of the checks of values.
#ifndef CONNECTOR_TESTKIT_CONFORMANCECHANGES_H
#define CONNECTOR_TESTKIT_CONFORMANCECHANGES_H

#include <functional>
#include <string>
#include <vector>

#include "ConformanceValues.h"
#include "connector/IConfigServer.h"

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {
namespace conformance {

/// One change: what it is, for messages, and how it is made. A batch's
/// `make` makes its writes; makeChange() opens and commits the batch.
struct Change {
  std::string what;
  bool batch = false;
  std::function<void()> make;
};

/// Moves the server to the state a change starts from and describes the
/// change; false when the server holds nothing the change applies to.
using Preparer = std::function<bool(IConfigServer&, Change&)>;

/// Changes after which some value differs, each prepared so that it does.
std::vector<Preparer> changingChanges(const IConfigServer& server);
/// Changes after which no value differs: writes of the current value,
/// resets at the default, a batch that writes nothing, or writes the
/// current values, or writes values and writes them back, and a reload()
/// of what was just saved.
std::vector<Preparer> idleChanges(const IConfigServer& server);

/// Prepares each change of `preparers` in turn on `server` and calls `body`
/// with it; false when none applied.
bool forEachChange(IConfigServer& server, const std::vector<Preparer>& preparers,
                   const std::function<void(const Change&)>& body);

/// Makes `change`: a batch between beginChanges() and commitChanges(), with
/// `beforeCommit` (if any) called between its writes and the commit.
void makeChange(IConfigServer& server, const Change& change,
                const std::function<void()>& beforeCommit = nullptr);

}  // namespace conformance
}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_TESTKIT_CONFORMANCECHANGES_H
