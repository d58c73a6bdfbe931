/*
 * Runs conformance checks under a watch that tells a slow server from a hung one. ProgressServer
 * forwards each call to the real server and counts it while it runs and when it ends.
 * hangBoundFor() chooses how long the server may stay silent, and runWatched() runs a check on its
 * own thread, giving up once the count of completed calls has stood still for that long. The check
 * must therefore call the server through the same ProgressServer that is handed to runWatched().
 * What an abandoned check may still use is kept until the program ends.
 */
#include "ConformanceWaits.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {
namespace conformance {

namespace {

// Each value indexes both inFlight_ and operationNames, so the two lists must keep the same order,
// and opCount must stay last to remain the number of operations.
enum Operation {
  opRegister, opUnregister, opHasSetting, opListSettings, opListSettingsUnder, opGetSettingType,
  opGetDescription, opGetUnit, opIsReadOnly, opIsPersistent, opGetBool, opSetBool,
  opGetDefaultBool, opGetInt, opSetInt, opGetDefaultInt, opGetIntMinimum, opGetIntMaximum,
  opGetReal, opSetReal, opGetDefaultReal, opGetRealMinimum, opGetRealMaximum, opGetText,
  opSetText, opGetDefaultText, opGetTextMaxLength, opGetChoice, opSetChoice, opGetDefaultChoice,
  opGetChoices, opResetToDefault, opResetAllToDefaults, opBeginChanges, opCommitChanges,
  opDiscardChanges, opSave, opReload, opGetRevision, opCount
};

const char* const operationNames[] = {
    "registerConfigClient", "unregisterConfigClient", "hasSetting", "listSettings",
    "listSettingsUnder", "getSettingType", "getDescription", "getUnit", "isReadOnly",
    "isPersistent", "getBool", "setBool", "getDefaultBool", "getInt", "setInt", "getDefaultInt",
    "getIntMinimum", "getIntMaximum", "getReal", "setReal", "getDefaultReal", "getRealMinimum",
    "getRealMaximum", "getText", "setText", "getDefaultText", "getTextMaxLength", "getChoice",
    "setChoice", "getDefaultChoice", "getChoices", "resetToDefault", "resetAllToDefaults",
    "beginChanges", "commitChanges", "discardChanges", "save", "reload", "getRevision"};

static_assert(opCount == ProgressServer::operationCount, "one counter per operation");
// Compares the lengths only: two swapped names would still compile and make inProgress() report
// the wrong call.
static_assert(sizeof operationNames / sizeof operationNames[0] == opCount, "one name per operation");

}  // namespace

// Counts one call: in progress from construction, completed at destruction,
// whether the call returned or threw.
class ProgressServer::Call {
 public:
  Call(const ProgressServer& server, int operation) : server_(server), operation_(operation) {
    // Relaxed order is enough, since the counters guard no other data and each is read on its own.
    server_.inFlight_[operation_].fetch_add(1, std::memory_order_relaxed);
  }
  ~Call() {
    server_.inFlight_[operation_].fetch_sub(1, std::memory_order_relaxed);
    // Counting in the destructor makes a refused call progress too: a server that throws is
    // answering, not hanging.
    server_.completed_.fetch_add(1, std::memory_order_relaxed);
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

 private:
  const ProgressServer& server_;
  const int operation_;
};

// `real` must not be null, as each forwarded call dereferences it. The counters are set one by one
// because, before C++20, a default-constructed atomic holds no defined value.
ProgressServer::ProgressServer(std::shared_ptr<IConfigServer> real)
    : real_(std::move(real)), completed_(0) {
  for (std::atomic<int>& count : inFlight_) count.store(0, std::memory_order_relaxed);
}

std::uint64_t ProgressServer::completed() const noexcept {
  return completed_.load(std::memory_order_relaxed);
}

// Lists the calls running now in the order of the enumeration, for instance "getInt() x2, save()
// x1". The counters are read one after another while calls start and end, so the text is a close
// picture and not an exact one.
std::string ProgressServer::inProgress() const {
  std::string out;
  for (int op = 0; op < opCount; ++op) {
    const int count = inFlight_[op].load(std::memory_order_relaxed);
    if (count > 0)
      out += (out.empty() ? "" : ", ") + std::string(operationNames[op]) + "() x" +
             std::to_string(count);
  }
  return out.empty() ? "none" : out;
}

// The counter must be a named local: an unnamed temporary would die at its own semicolon, before
// the call starts. As a local it outlives the return expression, so the call counts as running
// until its result is ready. The same form serves void operations, as a void function may return a
// void expression.
#define CONNECTOR_FORWARD(op, call) \
  const Call counted(*this, op);    \
  return real_->call

// Hands over the client itself, not a wrapper, so calls that the server makes to the client are
// not counted here.
void ProgressServer::registerConfigClient(std::shared_ptr<IConfigClient> client) {
  CONNECTOR_FORWARD(opRegister, registerConfigClient(std::move(client)));
}
void ProgressServer::unregisterConfigClient(std::shared_ptr<IConfigClient> client) {
  CONNECTOR_FORWARD(opUnregister, unregisterConfigClient(std::move(client)));
}
// As in the other forwarders, arguments, result and exceptions pass through unchanged, so a check
// sees the behaviour of the real server.
bool ProgressServer::hasSetting(const std::string& key) const {
  CONNECTOR_FORWARD(opHasSetting, hasSetting(key));
}
std::vector<std::string> ProgressServer::listSettings() const {
  CONNECTOR_FORWARD(opListSettings, listSettings());
}
std::vector<std::string> ProgressServer::listSettingsUnder(const std::string& prefix) const {
  CONNECTOR_FORWARD(opListSettingsUnder, listSettingsUnder(prefix));
}
SettingType ProgressServer::getSettingType(const std::string& key) const {
  CONNECTOR_FORWARD(opGetSettingType, getSettingType(key));
}
std::string ProgressServer::getDescription(const std::string& key) const {
  CONNECTOR_FORWARD(opGetDescription, getDescription(key));
}
std::string ProgressServer::getUnit(const std::string& key) const {
  CONNECTOR_FORWARD(opGetUnit, getUnit(key));
}
bool ProgressServer::isReadOnly(const std::string& key) const {
  CONNECTOR_FORWARD(opIsReadOnly, isReadOnly(key));
}
bool ProgressServer::isPersistent(const std::string& key) const {
  CONNECTOR_FORWARD(opIsPersistent, isPersistent(key));
}
bool ProgressServer::getBool(const std::string& key) const {
  CONNECTOR_FORWARD(opGetBool, getBool(key));
}
void ProgressServer::setBool(const std::string& key, bool value) {
  CONNECTOR_FORWARD(opSetBool, setBool(key, value));
}
bool ProgressServer::getDefaultBool(const std::string& key) const {
  CONNECTOR_FORWARD(opGetDefaultBool, getDefaultBool(key));
}
std::int64_t ProgressServer::getInt(const std::string& key) const {
  CONNECTOR_FORWARD(opGetInt, getInt(key));
}
void ProgressServer::setInt(const std::string& key, std::int64_t value) {
  CONNECTOR_FORWARD(opSetInt, setInt(key, value));
}
std::int64_t ProgressServer::getDefaultInt(const std::string& key) const {
  CONNECTOR_FORWARD(opGetDefaultInt, getDefaultInt(key));
}
std::int64_t ProgressServer::getIntMinimum(const std::string& key) const {
  CONNECTOR_FORWARD(opGetIntMinimum, getIntMinimum(key));
}
std::int64_t ProgressServer::getIntMaximum(const std::string& key) const {
  CONNECTOR_FORWARD(opGetIntMaximum, getIntMaximum(key));
}
double ProgressServer::getReal(const std::string& key) const {
  CONNECTOR_FORWARD(opGetReal, getReal(key));
}
void ProgressServer::setReal(const std::string& key, double value) {
  CONNECTOR_FORWARD(opSetReal, setReal(key, value));
}
double ProgressServer::getDefaultReal(const std::string& key) const {
  CONNECTOR_FORWARD(opGetDefaultReal, getDefaultReal(key));
}
double ProgressServer::getRealMinimum(const std::string& key) const {
  CONNECTOR_FORWARD(opGetRealMinimum, getRealMinimum(key));
}
double ProgressServer::getRealMaximum(const std::string& key) const {
  CONNECTOR_FORWARD(opGetRealMaximum, getRealMaximum(key));
}
std::string ProgressServer::getText(const std::string& key) const {
  CONNECTOR_FORWARD(opGetText, getText(key));
}
void ProgressServer::setText(const std::string& key, const std::string& value) {
  CONNECTOR_FORWARD(opSetText, setText(key, value));
}
std::string ProgressServer::getDefaultText(const std::string& key) const {
  CONNECTOR_FORWARD(opGetDefaultText, getDefaultText(key));
}
std::size_t ProgressServer::getTextMaxLength(const std::string& key) const {
  CONNECTOR_FORWARD(opGetTextMaxLength, getTextMaxLength(key));
}
std::string ProgressServer::getChoice(const std::string& key) const {
  CONNECTOR_FORWARD(opGetChoice, getChoice(key));
}
void ProgressServer::setChoice(const std::string& key, const std::string& value) {
  CONNECTOR_FORWARD(opSetChoice, setChoice(key, value));
}
std::string ProgressServer::getDefaultChoice(const std::string& key) const {
  CONNECTOR_FORWARD(opGetDefaultChoice, getDefaultChoice(key));
}
std::vector<std::string> ProgressServer::getChoices(const std::string& key) const {
  CONNECTOR_FORWARD(opGetChoices, getChoices(key));
}
void ProgressServer::resetToDefault(const std::string& key) {
  CONNECTOR_FORWARD(opResetToDefault, resetToDefault(key));
}
void ProgressServer::resetAllToDefaults() {
  CONNECTOR_FORWARD(opResetAllToDefaults, resetAllToDefaults());
}
void ProgressServer::beginChanges() { CONNECTOR_FORWARD(opBeginChanges, beginChanges()); }
void ProgressServer::commitChanges() { CONNECTOR_FORWARD(opCommitChanges, commitChanges()); }
void ProgressServer::discardChanges() { CONNECTOR_FORWARD(opDiscardChanges, discardChanges()); }
// A save that blocks stays in flight, so inProgress() shows "save() x1" while it adds nothing to
// completed().
void ProgressServer::save() { CONNECTOR_FORWARD(opSave, save()); }
void ProgressServer::reload() { CONNECTOR_FORWARD(opReload, reload()); }
std::uint64_t ProgressServer::getRevision() const {
  CONNECTOR_FORWARD(opGetRevision, getRevision());
}

#undef CONNECTOR_FORWARD

// --- The hang bound

const char* const hangBoundVariable = "CONNECTOR_CONFORMANCE_HANG_SECONDS";
// Applies when neither the target nor the environment variable sets a bound.
const std::chrono::milliseconds defaultHangBound(20000);

std::string describeDuration(std::chrono::milliseconds duration) {
  const long long ms = static_cast<long long>(duration.count());
  if (ms < 1000) return std::to_string(ms) + " ms";
  std::string out = std::to_string(ms / 1000);
  long long rest = ms % 1000;
  if (rest != 0) {
    // Adding 1000 keeps the leading zeros of the milliseconds: for 2050 ms the rest is 50, "1050"
    // loses its first digit to give "050", and trimming leaves "2.05 s". 1500 ms gives "1.5 s",
    // and 20000 ms skips this step and gives "20 s".
    std::string fraction = std::to_string(1000 + rest).substr(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    out += "." + fraction;
  }
  return out + " s";
}

// The target comes first, then the environment, then the default; a bound of zero or less in the
// target counts as not set. The second member says where the bound came from. An unusable variable
// throws and does not fall back to the default, so a typing error is not silently ignored.
HangBound hangBoundFor(const ConformanceTarget& target) {
  if (target.hangBound.count() > 0) return {target.hangBound, "ConformanceTarget::hangBound"};
  const char* text = std::getenv(hangBoundVariable);
  if (text == nullptr || *text == '\0') return {defaultHangBound, "the default"};
  char* end = nullptr;
  // strtod() sets errno on a range error but does not clear it, so a value left by an earlier call
  // would look like a failure.
  errno = 0;
  // `end` must reach the closing zero byte, which refuses "5s" or "5 ". The test below is written
  // as !(seconds > 0.0) so that NaN, for which comparisons are false, is refused along with zero
  // and negative numbers.
  const double seconds = std::strtod(text, &end);
  // At most a day: anything longer is no bound a test run could wait out.
  if (end == text || *end != '\0' || errno != 0 || !(seconds > 0.0) || seconds > 86400.0)
    throw std::invalid_argument(std::string(hangBoundVariable) + "=\"" + text +
                                "\" is no number of seconds between 0 and 86400");
  // Rounds up so that a tiny positive bound does not become 0: 0.0001 s is 0.1 ms and gives 1 ms.
  const long long ms = static_cast<long long>(std::ceil(seconds * 1000.0));
  return {std::chrono::milliseconds(ms), hangBoundVariable};
}

// --- Watched runs

namespace {

// What a watched thread and its watcher share.
struct Watch {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;  // guarded by mutex
};

// Everything an abandoned check may still touch, never released: reachable
// from here, so a leak checker does not report it either.
struct Abandoned {
  std::mutex mutex;
  std::vector<std::shared_ptr<void>> kept;  // guarded by mutex
};

// The mutex inside is needed because several threads may abandon checks or count them at once.
Abandoned& abandoned() {
  static Abandoned* const all = new Abandoned;  // never destroyed, on purpose
  return *all;
}

}  // namespace

// Returns true when `body` ended and false when it was abandoned. The bound limits silence, not
// total time: with 20 s, a body that runs for minutes passes if a call completes often enough,
// while one that computes for 20 s without completing a call is given up. `body` must let no
// exception escape, since that would end the program from its thread.
bool runWatched(std::function<void()> body, const ProgressServer& progress,
                std::chrono::milliseconds bound, std::shared_ptr<void> keepAlive) {
  // The watch and the task live on the heap, and the thread holds its own references, because a
  // detached thread goes on after this function has returned and its locals are gone.
  const std::shared_ptr<Watch> watch = std::make_shared<Watch>();
  const std::shared_ptr<std::function<void()>> task =
      std::make_shared<std::function<void()>>(std::move(body));
  std::thread worker([watch, task] {
    (*task)();
    {
      const std::lock_guard<std::mutex> lock(watch->mutex);
      // Set under the mutex, so the watcher cannot test `done`, miss the change and then begin to
      // wait after the notification has passed.
      watch->done = true;
    }
    watch->finished.notify_all();
  });
  // Slices short enough that the bound is kept closely, long enough to cost
  // nothing.
  const std::chrono::milliseconds slice(
      std::max<long long>(1, std::min<long long>(50, bound.count() / 10)));
  std::uint64_t seen = progress.completed();
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
  {
    std::unique_lock<std::mutex> lock(watch->mutex);
    while (!watch->done) {
      // Wakes at the end of the body or after one slice: 50 ms for a bound of 20 s, 10 ms for 100
      // ms, and at least 1 ms, so that a tiny bound does not turn the loop into a busy one.
      watch->finished.wait_for(lock, slice);
      // Tested before the clock, so a body that ends just as the bound runs out counts as
      // finished.
      if (watch->done) break;
      const std::uint64_t now = progress.completed();
      const std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now();
      // One completed call, from whichever thread, restarts the clock. The time stored is when the
      // change was noticed, so a hang may be reported about a slice late.
      if (now != seen) {
        seen = now;
        last = at;
      } else if (at - last >= bound) {
        // Released first, so that this mutex and the one of the abandoned list are not held
        // together and a late worker can still set `done`.
        lock.unlock();
        // Joining would wait for the hang itself, and destroying a thread that is neither joined
        // nor detached ends the program.
        worker.detach();
        Abandoned& all = abandoned();
        const std::lock_guard<std::mutex> keep(all.mutex);
        // Stored even when null, because abandonedChecks() counts on two entries for each
        // abandoned check.
        all.kept.push_back(std::move(keepAlive));
        // Keeps what the body captured from being destroyed on the worker's thread, should the
        // call return after all.
        all.kept.push_back(task);
        return false;
      }
    }
  }
  // The worker has at most its notification left to do, so this wait is short.
  worker.join();
  return true;
}

std::size_t abandonedChecks() {
  Abandoned& all = abandoned();
  const std::lock_guard<std::mutex> lock(all.mutex);
  // Each abandoned check adds its keepAlive and its task, so six entries mean three checks. The
  // total covers the whole program run and does not fall when a hung call returns later.
  return all.kept.size() / 2;
}

}  // namespace conformance
}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz
