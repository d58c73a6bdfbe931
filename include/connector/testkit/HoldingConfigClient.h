// HoldingConfigClient: a configuration client that holds each notification
// open until the test releases it, to test what a component does while a
// server's notification is running (unregistering, being destroyed, writing
// from another thread). Register it, make the change on a thread of the
// test's own, wait until the notification is held, act, then release:
//
//     auto holder = std::make_shared<HoldingConfigClient>();
//     server->registerConfigClient(holder);
//     std::future<void> write = std::async(std::launch::async, [&] { server->setInt(key, 2); });
//     ASSERT_TRUE(holder->waitUntilHeld());
//     …                       // the notification is running now
//     holder->release();
//     write.get();
//
// Every wait has a bound: a callback that is never released returns when its
// bound passes (timedOut() then says so), so a test that forgets release()
// still ends. Threads: every operation may be called from any thread.
#ifndef CONNECTOR_TESTKIT_HOLDINGCONFIGCLIENT_H
#define CONNECTOR_TESTKIT_HOLDINGCONFIGCLIENT_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "connector/IConfigClient.h"

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {

/// A configuration client whose callback records the changed keys and holds
/// the notification open until release(), or until its bound passes.
class HoldingConfigClient : public IConfigClient {
 public:
  /// Each callback waits at most `bound` for release().
  explicit HoldingConfigClient(std::chrono::milliseconds bound = std::chrono::seconds(30))
      : bound_(bound), released_(false), timedOut_(false) {}

  /// Records `changedKeys`, tells waitUntilHeld() it is held, then waits for
  /// release() or the bound. After release() it only records. Never throws
  /// but std::bad_alloc from recording.
  void configurationChanged(const std::vector<std::string>& changedKeys) override {
    std::unique_lock<std::mutex> lock(mutex_);
    notifications_.push_back(changedKeys);
    changed_.notify_all();
    if (!changed_.wait_for(lock, bound_, [this] { return released_; })) timedOut_ = true;
  }

  /// Waits until the number of notifications that entered exceeds `before`
  /// (the count before the change, 0 for the first), at most `bound`. True
  /// when one has: it is held now, unless release() came already.
  bool waitUntilHeld(std::chrono::milliseconds bound = std::chrono::seconds(30),
                     std::size_t before = 0) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return notifications_.size() > before; });
  }

  /// Lets every held callback return, and every later one pass at once.
  void release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

  /// The keys of every notification that entered, in order.
  std::vector<std::vector<std::string>> notifications() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return notifications_;
  }

  /// Whether a callback returned because its bound passed, not by release().
  bool timedOut() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timedOut_;
  }

 private:
  const std::chrono::milliseconds bound_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_.
  bool released_, timedOut_;
  std::vector<std::vector<std::string>> notifications_;
};

}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_TESTKIT_HOLDINGCONFIGCLIENT_H
