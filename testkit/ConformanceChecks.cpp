/*
 * Holds the table of conformance checks and runs one check under a watch for hangs, turning
 * however it ends into an Outcome. runCheck() puts the server, its progress wrapper and a Probe
 * into a shared Session, and runBody() calls the check on it. The check notes in the Probe what it
 * is working on and ends early by an exception that carries its Outcome. If the watch gives up
 * instead, runCheck() builds the Outcome from the Probe's last notes while the check's thread may
 * still be running, which is why those notes are guarded by a mutex.
 */
#include "ConformanceChecks.h"

#include <exception>
#include <typeinfo>
#include <utility>

#if defined(__GNUC__) || defined(__clang__)
#include <cxxabi.h>

#include <cstdlib>
#endif

#include "ConformanceWaits.h"

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {
namespace conformance {

// The checks, by concern, each part in the order of the suite's tests
// (ConformanceChecksValues.cpp, ConformanceChecksNotifications.cpp,
// ConformanceChecksThreadsAndStore.cpp).
std::vector<Check> catalogueAndValueChecks();
std::vector<Check> notificationChecks();
std::vector<Check> threadBatchAndStoreChecks();

// Also given to GoogleTest as the file of a failure, together with the check's own line number.
const char* const promiseHeader = "connector/IConfigServer.h";

// --- Probe

void Probe::at(const Setting& setting) {
  // The text is built before the lock is taken, so the mutex is held only for the assignment.
  const std::string described = setting.describe();
  const std::lock_guard<std::mutex> lock(mutex_);
  setting_ = described;
}

void Probe::atKey(const std::string& key) {
  const std::lock_guard<std::mutex> lock(mutex_);
  setting_ = key;
}

// An empty setting is printed by describeFailure() as none in particular. The last value tried
// stays noted; only trying() replaces it.
void Probe::atServer() {
  const std::lock_guard<std::mutex> lock(mutex_);
  setting_.clear();
}

void Probe::trying(const std::string& what) {
  const std::lock_guard<std::mutex> lock(mutex_);
  tried_ = what;
}

void Probe::fail(const std::string& found) const {
  // hung() already gathers the setting and the attempt under the lock, so its result is reused
  // with the hang flag cleared. The throw ends the check; this never returns.
  Outcome outcome = hung(found);
  outcome.hung = false;
  throw CheckEnded{outcome};
}

void Probe::skip(const std::string& what) const {
  Outcome outcome;
  outcome.kind = Outcome::Skipped;
  outcome.found = "the server holds no " + what;
  throw CheckEnded{outcome};
}

// Returns the outcome instead of throwing, because runCheck() calls it from outside the check,
// where nothing would catch CheckEnded.
Outcome Probe::hung(const std::string& found) const {
  Outcome outcome;
  outcome.kind = Outcome::Failed;
  outcome.found = found;
  outcome.hung = true;
  const std::lock_guard<std::mutex> lock(mutex_);
  outcome.setting = setting_;
  outcome.tried = tried_;
  return outcome;
}

std::string typeName(const std::exception& e) {
  // The reference is to a polymorphic type, so typeid gives the type actually thrown and not
  // std::exception.
  const char* mangled = typeid(e).name();
#if defined(__GNUC__) || defined(__clang__)
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  if (status == 0 && demangled != nullptr) {
    std::string name(demangled);
    // __cxa_demangle allocates its result with malloc, so it must go back through free, after the
    // copy is made.
    std::free(demangled);
    return name;
  }
  std::free(demangled);
#endif
  return mangled;
}

// --- The table

const std::vector<Check>& checks() {
  // Never destroyed: a check abandoned in a hang may still run while the
  // program ends.
  static const std::vector<Check>* const all = [] {
    // Runs once, on the first call of checks(); the language makes other threads that arrive
    // meanwhile wait for it.
    std::vector<Check>* table = new std::vector<Check>;
    for (const std::vector<Check>& part :
         {catalogueAndValueChecks(), notificationChecks(), threadBatchAndStoreChecks()})
      table->insert(table->end(), part.begin(), part.end());
    return table;
  }();
  return *all;
}

// The pointer stays valid until the program ends, because the table is neither changed nor
// destroyed.
const Check* findCheck(const std::string& name) {
  for (const Check& check : checks())
    if (name == check.name) return &check;
  return nullptr;
}

// --- Running a check

namespace {

// What a watched check shares with its watcher; kept alive for good when
// the check is abandoned.
struct Session {
  Session(std::shared_ptr<IConfigServer> server, const ConformanceTarget& builtBy)
      : real(std::move(server)), progress(std::make_shared<ProgressServer>(real)), target(builtBy) {}
  // Must stay declared before progress, which is built from it: the constructor's parameter has
  // been moved from by then.
  const std::shared_ptr<IConfigServer> real;
  const std::shared_ptr<ProgressServer> progress;
  // A copy, since an abandoned check can outlive the caller's target.
  const ConformanceTarget target;
  Probe probe;
  Outcome outcome;  // written by the check's thread before it ends
};

// Every exception is turned into an outcome here, as one that left the thread's function would end
// the program. A check that simply returns leaves the outcome as it was constructed.
void runBody(const Check& check, Session& session) {
  Context context{*session.progress, session.progress, *session.real, session.target,
                  session.probe};
  try {
    check.run(context);
  } catch (const CheckEnded& ended) {
    session.outcome = ended.outcome;
  } catch (const std::exception& e) {
    // Borrows the Probe's notes in the same way as fail(), so the message names the setting and
    // the attempt during which the exception came.
    session.outcome = session.probe.hung("the server threw " + typeName(e) + " (\"" + e.what() +
                                         "\"), where the promise allows no exception");
    session.outcome.hung = false;
  } catch (...) {
    session.outcome =
        session.probe.hung("the server threw an exception of a type not derived from "
                           "std::exception");
    session.outcome.hung = false;
  }
}

}  // namespace

Outcome runCheck(const Check& check, const std::shared_ptr<IConfigServer>& server,
                 const ConformanceTarget& target) {
  Outcome outcome;
  HangBound bound{defaultHangBound, ""};
  try {
    bound = hangBoundFor(target);
  } catch (const std::invalid_argument& e) {
    // An unusable hang bound fails the check before any of it runs.
    outcome.kind = Outcome::Failed;
    outcome.found = std::string("the suite cannot run: ") + e.what();
    return outcome;
  }
  const std::shared_ptr<Session> session = std::make_shared<Session>(server, target);
  const Check* const checked = &check;  // the table lives as long as the program
  // The closure and the last argument both share ownership of the session, so it does not depend
  // on this function's own handle.
  const bool finished =
      runWatched([session, checked] { runBody(*checked, *session); }, *session->progress,
                 bound.bound, session);
  // The outcome is read only once the check has finished; after a hang its thread could still be
  // writing it.
  if (finished) return session->outcome;
  return session->probe.hung(
      "no call of the server returned for " + describeDuration(bound.bound) + " (the hang bound, " +
      bound.source + "): the server waits for itself, or for a thread that waits for it. Calls in "
      "progress: " + session->progress->inProgress() + ". The check's thread is left blocked, "
      "and the server is kept alive until the program ends");
}

std::string describeFailure(const Check& check, const Outcome& outcome) {
  std::string out = std::string("the server breaks the promise: ") + check.promise + " (" +
                    promiseHeader + ")";
  // The setting line is always present, while the tried line is dropped when nothing was noted.
  out += "\n  setting: " + (outcome.setting.empty() ? std::string("(none in particular)")
                                                     : outcome.setting);
  if (!outcome.tried.empty()) out += "\n  tried:   " + outcome.tried;
  out += std::string("\n  found:   ") + (outcome.hung ? "a hang: " : "") + outcome.found;
  return out;
}

}  // namespace conformance
}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz
