// The clients the conformance checks register: each records every
// notification it receives (its keys and the thread it ran on) and may act
// inside its callback. A client holds its own state and only a weak
// reference to the server, so a server that calls it late (after the check
// has ended, or from a thread of its own) finds it alive and calls nothing
// that is gone. Threads: a client may be called from any number of threads
// at once.
#ifndef CONNECTOR_TESTKIT_CONFORMANCECLIENTS_H
#define CONNECTOR_TESTKIT_CONFORMANCECLIENTS_H

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ConformanceValues.h"
#include "connector/IConfigClient.h"
#include "connector/IConfigServer.h"

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {
namespace conformance {

/// One notification as a client received it.
struct Notification {
  Keys keys;
  std::thread::id thread;
};

/// A client that records each notification, then runs its action, if any,
/// with the server (while the server exists).
class RecordingClient : public IConfigClient {
 public:
  using Action = std::function<void(IConfigServer& server, const Keys& keys)>;

  explicit RecordingClient(std::weak_ptr<IConfigServer> server = {}, Action action = nullptr);

  void configurationChanged(const Keys& changedKeys) override;

  std::vector<Notification> calls() const;
  std::size_t count() const;
  void clear();

 private:
  const std::weak_ptr<IConfigServer> server_;
  const Action action_;
  mutable std::mutex mutex_;
  std::vector<Notification> calls_;  // guarded by mutex_
};

/// A recording client registered with `server` for the listener's lifetime.
class Listener {
 public:
  explicit Listener(const std::shared_ptr<IConfigServer>& server,
                    RecordingClient::Action action = nullptr);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  std::vector<Notification> calls() const { return client_->calls(); }
  std::size_t count() const { return client_->count(); }
  void clear() { client_->clear(); }

 private:
  const std::shared_ptr<IConfigServer> server_;
  const std::shared_ptr<RecordingClient> client_;
};

/// What one client read of the server inside its callbacks, by key: the
/// value, or what the read threw. Shared between the client's action and the
/// check.
class Readings {
 public:
  struct Reading {
    std::string key;
    bool threw;
    SettingValue value;
    std::string error;
  };
  void add(Reading reading);
  std::vector<Reading> all() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Reading> readings_;  // guarded by mutex_
};

/// A client action that reads each key of `settings` that a notification
/// names and records it in `readings`: on the notifying thread, or, with
/// `fromAnotherThread`, on a thread of its own that the callback waits for.
RecordingClient::Action readNamedKeys(std::vector<Setting> settings,
                                      std::shared_ptr<Readings> readings, bool fromAnotherThread);

/// How the difference of a notification's keys from `keys` reads ("" when
/// it names exactly those, each once, in any order).
std::string differenceFrom(const Keys& named, const Keys& keys);

}  // namespace conformance
}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_TESTKIT_CONFORMANCECLIENTS_H
