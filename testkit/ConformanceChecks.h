// The checks of ConfigServerConformance, one per promise of IConfigServer.h,
// in a table, so that the kit's own tests can run each of them on a server
// outside the suite (on the broken servers that the suite must fail) and read
// the outcome. A check runs on a thread of its own, watched for hangs
// (ConformanceWaits.h), and ends at its first failing probe: one check, at
// most one failure, which names the promise, the setting and what was tried.
// A check ends with an Outcome; report() (ConfigServerConformance.cpp) hands
// it to GoogleTest.
#ifndef CONNECTOR_TESTKIT_CONFORMANCECHECKS_H
#define CONNECTOR_TESTKIT_CONFORMANCECHECKS_H

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ConformanceValues.h"
#include "connector/IConfigServer.h"
#include "connector/testkit/ConfigServerConformance.h"

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {
namespace conformance {

/// How a check ended.
struct Outcome {
  enum Kind { Passed, Skipped, Failed };
  Kind kind = Passed;
  std::string setting;  // Failed: the setting the check was at ("" for none)
  std::string tried;    // Failed: what it was trying
  std::string found;    // Failed: what the server did; Skipped: why
  bool hung = false;    // Failed: no call of the server returned within the bound
};

/// Thrown by Probe::fail() and Probe::skip() to end a check; not a
/// std::exception, so that no catch of the server's exceptions stops it.
struct CheckEnded {
  Outcome outcome;
};

/// What a check is at, for the failure it reports: the setting, and what it
/// is trying (a value, a change, a call). Set by the check's own thread; read
/// by the watcher when the check hangs.
class Probe {
 public:
  void at(const Setting& setting);
  /// The check is at setting `key`, whose attributes it has not read.
  void atKey(const std::string& key);
  /// The check is at no single setting.
  void atServer();
  void trying(const std::string& what);
  /// Ends the check with a failure: the server did `found`.
  [[noreturn]] void fail(const std::string& found) const;
  /// Ends the check, skipped: the server holds no `what`.
  [[noreturn]] void skip(const std::string& what) const;
  /// The outcome of a check that hung here.
  Outcome hung(const std::string& found) const;

 private:
  mutable std::mutex mutex_;
  std::string setting_, tried_;  // guarded by mutex_
};

/// What a check works with. `server` counts the calls of `real`, through
/// which every call of the check and of its clients goes; `handle` is
/// `server` as a handle, for what must hold one (a ConfigSubscription).
struct Context {
  IConfigServer& server;
  std::shared_ptr<IConfigServer> handle;
  IConfigServer& real;
  const ConformanceTarget& target;
  Probe& probe;
};

struct Check {
  const char* name;     // the test's name in ConfigServerConformance
  const char* promise;  // the promise it checks, as IConfigServer.h states it
  int line;             // the line of IConfigServer.h that states it
  void (*run)(Context& context);
};

/// Where the promises are stated, as a component includes it.
extern const char* const promiseHeader;

/// Every check, in the order of the suite's tests.
const std::vector<Check>& checks();
/// The check named `name`; nullptr when there is none.
const Check* findCheck(const std::string& name);

/// Runs `check` on `server`, built by `target`'s factory, watched for hangs.
/// After a hang the server is kept alive until the program ends.
Outcome runCheck(const Check& check, const std::shared_ptr<IConfigServer>& server,
                 const ConformanceTarget& target);

/// The failure of `outcome` as the suite reports it: the promise, the
/// setting, what was tried, what was found.
std::string describeFailure(const Check& check, const Outcome& outcome);

/// Reports `outcome` through GoogleTest on the calling thread: a failure at
/// the promise's line of IConfigServer.h, or a skip (ConfigServerConformance.cpp).
void report(const Check& check, const Outcome& outcome);

/// The name of the dynamic type of `e`, readable where the compiler allows.
std::string typeName(const std::exception& e);

/// Calls `call`; fails the check unless it throws an `E`. `what` names the
/// call, `expected` the exception ("std::invalid_argument").
template <class E, class F>
void requireThrows(const Probe& probe, F call, const std::string& what, const char* expected) {
  try {
    call();
  } catch (const E&) {
    return;
  } catch (const std::exception& e) {
    probe.fail(what + " threw " + typeName(e) + " (\"" + e.what() + "\"), not " + expected);
  }
  probe.fail(what + " returned, where it must throw " + expected);
}

}  // namespace conformance
}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_TESTKIT_CONFORMANCECHECKS_H
