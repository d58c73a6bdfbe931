// The conformance checks' bounded waits. A check runs on a thread of its own
// and calls the server through a ProgressServer, which counts the calls that
// return; the test's thread waits for the check as long as calls keep
// returning, and gives up once none has returned for the hang bound. A check
// it gives up on is abandoned, not joined: its thread stays blocked inside
// the server, and everything that thread may still touch is kept alive until
// the program ends, so the next checks run and the program ends normally.
#ifndef CONNECTOR_TESTKIT_CONFORMANCEWAITS_H
#define CONNECTOR_TESTKIT_CONFORMANCEWAITS_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connector/IConfigServer.h"
#include "connector/testkit/ConfigServerConformance.h"

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {
namespace conformance {

/// An IConfigServer that forwards every operation to `real` and counts the
/// calls that have returned (or thrown) and those in progress, by operation.
/// The counters are relaxed atomics: they order nothing between the callers,
/// so ThreadSanitizer still sees the server's own synchronisation alone.
class ProgressServer final : public IConfigServer {
 public:
  explicit ProgressServer(std::shared_ptr<IConfigServer> real);

  /// How many calls have returned or thrown so far.
  std::uint64_t completed() const noexcept;
  /// The calls in progress: "save() x1, setInt() x2", or "none".
  std::string inProgress() const;

  void registerConfigClient(std::shared_ptr<IConfigClient> client) override;
  void unregisterConfigClient(std::shared_ptr<IConfigClient> client) override;
  bool hasSetting(const std::string& key) const override;
  std::vector<std::string> listSettings() const override;
  std::vector<std::string> listSettingsUnder(const std::string& prefix) const override;
  SettingType getSettingType(const std::string& key) const override;
  std::string getDescription(const std::string& key) const override;
  std::string getUnit(const std::string& key) const override;
  bool isReadOnly(const std::string& key) const override;
  bool isPersistent(const std::string& key) const override;
  bool getBool(const std::string& key) const override;
  void setBool(const std::string& key, bool value) override;
  bool getDefaultBool(const std::string& key) const override;
  std::int64_t getInt(const std::string& key) const override;
  void setInt(const std::string& key, std::int64_t value) override;
  std::int64_t getDefaultInt(const std::string& key) const override;
  std::int64_t getIntMinimum(const std::string& key) const override;
  std::int64_t getIntMaximum(const std::string& key) const override;
  double getReal(const std::string& key) const override;
  void setReal(const std::string& key, double value) override;
  double getDefaultReal(const std::string& key) const override;
  double getRealMinimum(const std::string& key) const override;
  double getRealMaximum(const std::string& key) const override;
  std::string getText(const std::string& key) const override;
  void setText(const std::string& key, const std::string& value) override;
  std::string getDefaultText(const std::string& key) const override;
  std::size_t getTextMaxLength(const std::string& key) const override;
  std::string getChoice(const std::string& key) const override;
  void setChoice(const std::string& key, const std::string& value) override;
  std::string getDefaultChoice(const std::string& key) const override;
  std::vector<std::string> getChoices(const std::string& key) const override;
  void resetToDefault(const std::string& key) override;
  void resetAllToDefaults() override;
  void beginChanges() override;
  void commitChanges() override;
  void discardChanges() override;
  void save() override;
  void reload() override;
  std::uint64_t getRevision() const override;

  /// The number of operations counted, one per operation of IConfigServer.
  static const int operationCount = 39;

 private:
  class Call;
  const std::shared_ptr<IConfigServer> real_;
  mutable std::atomic<std::uint64_t> completed_;
  mutable std::atomic<int> inFlight_[operationCount];
};

/// How long a check may go without any call of the server returning, and
/// where that bound came from, for messages.
struct HangBound {
  std::chrono::milliseconds bound;
  std::string source;  // "ConformanceTarget::hangBound", the variable, or "the default"
};

/// The environment variable that sets the hang bound, in seconds.
extern const char* const hangBoundVariable;
/// The bound when neither the target nor the environment sets one.
extern const std::chrono::milliseconds defaultHangBound;

/// The target's hangBound when it is set (positive), else the environment
/// variable's, else the default. Throws std::invalid_argument, naming the
/// variable and its value, when the variable holds no positive number of
/// seconds.
HangBound hangBoundFor(const ConformanceTarget& target);

/// "20 s", "1.5 s", "250 ms".
std::string describeDuration(std::chrono::milliseconds duration);

/// Runs `body` on a thread of its own and waits for it while `progress`
/// keeps counting: true once it has returned. False when no call of
/// `progress` returned within `bound` of the last one (or of the start): the
/// thread is then left running, detached, and `keepAlive`, with `body`, is
/// kept until the program ends. `body` must own, or reach through
/// `keepAlive`, everything it uses, and must not throw.
bool runWatched(std::function<void()> body, const ProgressServer& progress,
                std::chrono::milliseconds bound, std::shared_ptr<void> keepAlive);

/// How many checks have been abandoned in this program so far.
std::size_t abandonedChecks();

}  // namespace conformance
}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_TESTKIT_CONFORMANCEWAITS_H
