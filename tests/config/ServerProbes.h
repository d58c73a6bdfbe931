// Probes shared by the configuration server tests: a bound on every wait, a
// runner that fails a test instead of hanging it, and a callback that writes
// down which clients a notification reached.
#ifndef CONNECTOR_TESTS_CONFIG_SERVERPROBES_H
#define CONNECTOR_TESTS_CONFIG_SERVERPROBES_H

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TestConfigServer.h"
#include "connector/IConfigClient.h"

namespace connector_test {

// How long any test waits for another thread before it gives up.
constexpr std::chrono::seconds kBound{5};

// Runs every piece of `work` on a thread of its own, all at once, and waits
// until `bound` has passed for them to finish. A thread still running then is
// abandoned: its future is leaked, so that no destructor waits for it, and the
// test fails instead of hanging. Whatever such a thread touches must therefore
// be owned by its work (captured shared handles), not borrowed from the test.
// What a piece of work throws is rethrown here.
inline ::testing::AssertionResult allFinishInTime(std::vector<std::function<void()>> work,
                                                  std::chrono::seconds bound = kBound) {
  std::vector<std::future<void>> running;
  for (auto& piece : work) running.push_back(std::async(std::launch::async, std::move(piece)));
  const auto deadline = std::chrono::steady_clock::now() + bound;
  std::size_t late = 0;
  for (auto& done : running) {
    if (done.wait_until(deadline) != std::future_status::ready) ++late;
  }
  if (late != 0) {
    for (auto& done : running) new std::future<void>(std::move(done));  // never waited for
    return ::testing::AssertionFailure()
           << late << " thread(s) still running after " << bound.count() << " s";
  }
  for (auto& done : running) done.get();
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult finishesInTime(std::function<void()> work,
                                                 std::chrono::seconds bound = kBound) {
  std::vector<std::function<void()>> one;
  one.push_back(std::move(work));
  return allFinishInTime(std::move(one), bound);
}

// Names clients so that a notification can be written down as "a b 0 c":
// each client handed to callback() is logged by its name ("0" for an empty
// handle, "?" for a client without a name), and then the action given for
// it, if any, runs. Used from one thread at a time.
class NotificationLog {
 public:
  void name(const std::shared_ptr<quenz::soltra::tavi::IConfigClient>& client, std::string n) {
    names_[client.get()] = std::move(n);
  }
  void onCall(const std::shared_ptr<quenz::soltra::tavi::IConfigClient>& client,
              std::function<void()> action) {
    actions_[client.get()] = std::move(action);
  }

  TestConfigServer::Callback callback() {
    return [this](std::shared_ptr<quenz::soltra::tavi::IConfigClient> client) {
      auto named = names_.find(client.get());
      entries_.push_back(client ? (named == names_.end() ? "?" : named->second) : "0");
      auto action = actions_.find(client.get());
      if (action != actions_.end() && action->second) action->second();
    };
  }

  // Everything logged since the last take(), space-separated; clears the log.
  std::string take() {
    std::string joined;
    for (const auto& e : entries_) joined += (joined.empty() ? "" : " ") + e;
    entries_.clear();
    return joined;
  }

  // Notifies `server` and returns whom that notification reached.
  std::string notified(TestConfigServer& server) {
    take();
    server.notify(callback());
    return take();
  }

 private:
  std::map<const quenz::soltra::tavi::IConfigClient*, std::string> names_;
  std::map<const quenz::soltra::tavi::IConfigClient*, std::function<void()>> actions_;
  std::vector<std::string> entries_;
};

}  // namespace connector_test

#endif  // CONNECTOR_TESTS_CONFIG_SERVERPROBES_H
