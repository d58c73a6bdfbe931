// Configuration clients for tests of configuration servers. A server never
// calls a client itself: it hands each one to the callback its derived class
// supplies. forwardTo() builds the usual callback, which calls
// configurationChanged() on every non-empty handle it is given.
//
// Every client here is safe to call from several threads at once.
#ifndef CONNECTOR_TESTS_CONFIGCLIENTS_H
#define CONNECTOR_TESTS_CONFIGCLIENTS_H

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "connector/IConfigClient.h"
#include "connector/IConfigServer.h"

namespace connector_test {

// Counts its calls of configurationChanged(). `onDestroy` (if set) runs from
// its destructor, so a test can see when and on which call the client dies.
class CountingClient : public quenz::soltra::tavi::IConfigClient {
 public:
  CountingClient() = default;
  explicit CountingClient(std::function<void()> onDestroy) : onDestroy_(std::move(onDestroy)) {}
  CountingClient(const CountingClient&) = delete;
  CountingClient& operator=(const CountingClient&) = delete;
  ~CountingClient() override {
    if (onDestroy_) onDestroy_();
  }

  void configurationChanged(const std::vector<std::string>&) override { ++calls_; }

  int calls() const { return calls_.load(); }

 private:
  std::atomic<int> calls_{0};
  std::function<void()> onDestroy_;
};

// A CountingClient that also runs `action` on every call, after counting it:
// the hook for clients that call back into a server while being notified.
class ReactingClient : public CountingClient {
 public:
  explicit ReactingClient(std::function<void()> action) : action_(std::move(action)) {}

  void configurationChanged(const std::vector<std::string>& keys) override {
    CountingClient::configurationChanged(keys);
    if (action_) action_();
  }

 private:
  std::function<void()> action_;
};

// Unregisters itself from `server` on its first call, through a fresh
// handle to itself (one that shares the registered handle's count).
class SelfRemovingClient : public CountingClient,
                           public std::enable_shared_from_this<SelfRemovingClient> {
 public:
  explicit SelfRemovingClient(quenz::soltra::tavi::IConfigServer& server) : server_(server) {}

  void configurationChanged(const std::vector<std::string>& keys) override {
    CountingClient::configurationChanged(keys);
    if (!removed_.exchange(true)) server_.unregisterConfigClient(shared_from_this());
  }

 private:
  quenz::soltra::tavi::IConfigServer& server_;
  std::atomic<bool> removed_{false};
};

// The usual notification callback: passes `keys` to every non-empty client
// handed to it; an empty handle is skipped.
inline std::function<void(std::shared_ptr<quenz::soltra::tavi::IConfigClient>)> forwardTo(
    std::vector<std::string> keys = {}) {
  return [keys](std::shared_ptr<quenz::soltra::tavi::IConfigClient> client) {
    if (client) client->configurationChanged(keys);
  };
}

// A second handle to `client`'s object with a control block of its own that
// never deletes it: it matches `client` by address only. The caller keeps the
// object alive for as long as the handle is used.
template <class T>
std::shared_ptr<quenz::soltra::tavi::IConfigClient> unownedHandle(
    const std::shared_ptr<T>& client) {
  return std::shared_ptr<quenz::soltra::tavi::IConfigClient>(
      static_cast<quenz::soltra::tavi::IConfigClient*>(client.get()),
      [](quenz::soltra::tavi::IConfigClient*) {});
}

}  // namespace connector_test

#endif  // CONNECTOR_TESTS_CONFIGCLIENTS_H
