// ConfigSubscription: a registration with a configuration server that can be
// let go safely. Its reset() (and its destructor) unregisters, then waits
// until no call of the callback is running on another thread, so that once it
// returns the callback is never called again, not even by a notification that
// had already started. Header-only: it adds nothing to the library's exported
// symbols.
#ifndef CONNECTOR_CONFIGSUBSCRIPTION_H
#define CONNECTOR_CONFIGSUBSCRIPTION_H

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "connector/IConfigClient.h"
#include "connector/IConfigServer.h"

namespace quenz {
namespace soltra {
namespace tavi {

/// A registration of a callback with a configuration server, ended safely.
///
/// A server may be notifying a client on another thread at the very moment
/// the client is unregistered: the notification copied the list before the
/// removal, so it still calls the client after unregisterConfigClient()
/// returns. An owner that unregisters and then destroys what the client
/// forwards to must therefore also wait for such a call, unless it is inside
/// that call itself. A ConfigSubscription does exactly that:
///
/// ```cpp
/// class ColorModeLamp {
///   ConfigSubscription subscription_;  // last member: reset first on destruction
///  public:
///   explicit ColorModeLamp(std::shared_ptr<IConfigServer> settings)
///       : subscription_(settings, [this](const std::vector<std::string>& keys) { update(keys); }) {}
/// };
/// ```
///
/// **Threads.** The server may call `onChange` from any number of threads at
/// once, as it would call any client. The subscription object itself is used
/// by one thread at a time, as any object is; a reset() from inside
/// `onChange` is such a use. reset() waits, without a bound, for the calls of
/// `onChange` running on other threads: those must not wait for the thread
/// that resets (for a lock it holds, say).
///
/// **Lifetime.** The server holds the registered client, and the client holds
/// `onChange`; the subscription holds the client and only a weak reference to
/// the server, so it does not keep the server alive. Move-only.
class ConfigSubscription {
 public:
  /// What a notification is forwarded to: the keys whose values changed.
  using Callback = std::function<void(const std::vector<std::string>&)>;

  /// Empty: active() is false and reset() does nothing.
  ConfigSubscription() noexcept {}

  /// Registers with `server` a client that forwards each notification's
  /// changed keys to `onChange`, on the notifying thread. What `onChange`
  /// throws leaves that notification, as from any client. Throws, having
  /// registered nothing:
  ///   std::invalid_argument   `server` or `onChange` is empty
  ///   whatever `server->registerConfigClient()` throws (std::bad_alloc)
  ConfigSubscription(std::shared_ptr<IConfigServer> server, Callback onChange)
      : client_(makeClient(server, std::move(onChange))), server_(server) {
    server->registerConfigClient(client_);
  }

  /// Takes over `other`'s registration; `other` is left empty.
  ConfigSubscription(ConfigSubscription&& other) noexcept
      : client_(std::move(other.client_)), server_(std::move(other.server_)) {}

  /// Resets this subscription, then takes over `other`'s registration;
  /// `other` is left empty. Throws what reset() throws, before taking over.
  ConfigSubscription& operator=(ConfigSubscription&& other) {
    if (this != &other) {
      reset();
      client_ = std::move(other.client_);
      server_ = std::move(other.server_);
    }
    return *this;
  }

  ConfigSubscription(const ConfigSubscription&) = delete;
  ConfigSubscription& operator=(const ConfigSubscription&) = delete;

  /// reset().
  ~ConfigSubscription() { reset(); }

  /// Ends the registration: unregisters the client (if the server still
  /// exists), then waits until no call of `onChange` runs on another thread.
  /// From inside `onChange` it does not wait for the call it is in, and the
  /// callable stays alive until that call returns. Once reset() has returned,
  /// `onChange` is never called again; it is destroyed here, or when the last
  /// call of it running on this thread returns. Afterwards the subscription
  /// is empty. Throws what `unregisterConfigClient()` throws (its lock's
  /// boost::thread_resource_error), and even then `onChange` is never called
  /// again once reset() has left.
  void reset() {
    if (!client_) return;
    const std::shared_ptr<Forwarder> client(std::move(client_));
    const std::shared_ptr<IConfigServer> server = server_.lock();
    server_.reset();
    // Closed on every way out, so that a failed removal still ends the calls.
    const CloseOnExit close(*client);
    if (server) server->unregisterConfigClient(client);
  }

  /// Whether this subscription holds a registration (it was made by the
  /// registering constructor, and neither reset nor moved from since).
  bool active() const noexcept { return client_ != nullptr; }

 private:
  // The registered client. It forwards to `onChange_` until close(), and
  // counts the calls in progress by thread so that close() can wait for
  // those on other threads.
  class Forwarder final : public IConfigClient {
   public:
    explicit Forwarder(Callback onChange)
        : onChange_(std::make_shared<Callback>(std::move(onChange))) {}

    void configurationChanged(const std::vector<std::string>& changedKeys) override {
      std::shared_ptr<Callback> call;  // keeps the callable alive for this call
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!onChange_) return;  // closed
        call = onChange_;
        running_.push_back(std::this_thread::get_id());
      }
      const LeaveOnExit leave(*this);
      (*call)(changedKeys);
    }

    // No call starts after this; returns once no call runs on another
    // thread. The callable is released here unless a call on this thread
    // still holds it.
    void close() noexcept {
      std::shared_ptr<Callback> released;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        released.swap(onChange_);
        const std::thread::id self = std::this_thread::get_id();
        finished_.wait(lock, [this, self] {
          return std::all_of(running_.begin(), running_.end(),
                             [self](const std::thread::id& id) { return id == self; });
        });
      }
    }

   private:
    struct LeaveOnExit {
      explicit LeaveOnExit(Forwarder& f) : forwarder(f) {}
      LeaveOnExit(const LeaveOnExit&) = delete;
      LeaveOnExit& operator=(const LeaveOnExit&) = delete;
      ~LeaveOnExit() {
        {
          const std::lock_guard<std::mutex> lock(forwarder.mutex_);
          std::vector<std::thread::id>& running = forwarder.running_;
          running.erase(std::find(running.begin(), running.end(), std::this_thread::get_id()));
        }
        forwarder.finished_.notify_all();
      }
      Forwarder& forwarder;
    };

    std::mutex mutex_;
    std::condition_variable finished_;
    std::shared_ptr<Callback> onChange_;     // Guarded by mutex_; empty once closed.
    std::vector<std::thread::id> running_;  // Guarded by mutex_; one entry per call.
  };

  struct CloseOnExit {
    explicit CloseOnExit(Forwarder& f) : forwarder(f) {}
    CloseOnExit(const CloseOnExit&) = delete;
    CloseOnExit& operator=(const CloseOnExit&) = delete;
    ~CloseOnExit() { forwarder.close(); }
    Forwarder& forwarder;
  };

  static std::shared_ptr<Forwarder> makeClient(const std::shared_ptr<IConfigServer>& server,
                                               Callback onChange) {
    if (!server) throw std::invalid_argument("ConfigSubscription: the server is empty");
    if (!onChange) throw std::invalid_argument("ConfigSubscription: the callback is empty");
    return std::make_shared<Forwarder>(std::move(onChange));
  }

  std::shared_ptr<Forwarder> client_;
  std::weak_ptr<IConfigServer> server_;
};

}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_CONFIGSUBSCRIPTION_H
