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

// A point where the subscription synchronises threads (each lock, unlock and
// wake-up). Empty: the library's own schedule tests define it, before this
// header, to pause there.
#ifndef CONNECTOR_SCHEDULE_POINT
#define CONNECTOR_SCHEDULE_POINT() static_cast<void>(0)
#endif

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
///       : subscription_(settings, [this](const std::vector<std::string>& keys) { update(keys); })
///       {}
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
  ///   whatever `server->registerConfigClient()` throws (std::bad_alloc); a
  ///   server that throws after appending the client has it removed again
  ///   (and closed, whatever that removal throws), so `onChange` is never
  ///   called
  ConfigSubscription(std::shared_ptr<IConfigServer> server, Callback onChange)
      : client_(makeClient(server, std::move(onChange))), server_(server) {
    try {
      server->registerConfigClient(client_);
    } catch (...) {
      const std::shared_ptr<Forwarder> client(std::move(client_));
      server_.reset();
      const CloseOnExit close(*client);
      try {
        server->unregisterConfigClient(client);
      } catch (
          ...) {  // NOLINT(bugprone-empty-catch): the registration's exception is the one to report
      }
      throw;
    }
  }

  /// Takes over `other`'s registration; `other` is left empty.
  ConfigSubscription(ConfigSubscription&& other) noexcept
      : client_(std::move(other.client_)), server_(std::move(other.server_)) {}

  /// Ends this subscription as the destructor does, then takes over
  /// `other`'s registration; `other` is left empty. Never throws.
  ConfigSubscription& operator=(ConfigSubscription&& other) noexcept {
    if (this != &other) {
      end();
      client_ = std::move(other.client_);
      server_ = std::move(other.server_);
    }
    return *this;
  }

  ConfigSubscription(const ConfigSubscription&) = delete;
  ConfigSubscription& operator=(const ConfigSubscription&) = delete;

  /// Ends the registration as reset() does, and never throws: if
  /// `unregisterConfigClient()` throws, the client is closed all the same
  /// (`onChange` is never called again, and is released here unless a call
  /// on this thread still holds it), the exception is dropped, and the
  /// server may keep the closed client in its list, where it forwards
  /// nothing, until the server removes or releases it.
  ~ConfigSubscription() { end(); }

  /// Ends the registration: unregisters the client (if the server still
  /// exists), then waits until no call of `onChange` runs on another thread.
  /// Once reset() has returned, `onChange` is never called again, and it has
  /// been destroyed, unless a call of it running on this thread (reset()
  /// from inside `onChange`) still holds it: then it is destroyed when the
  /// last such call returns, and the call it is in is not waited for.
  /// Afterwards the subscription is empty. Throws what
  /// `unregisterConfigClient()` throws (its lock's
  /// boost::thread_resource_error), and even then the client is closed
  /// first: all of the above holds once reset() has left.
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
  //
  // The promise that close() keeps: when it returns, no call runs on another
  // thread and none of them holds the callable any more. So a call drops its
  // reference to the callable before it takes itself off the list: close()
  // then releases the last reference (or a call on its own thread does), and
  // the callable's destructor never runs on a notifying thread after close()
  // has returned.
  class Forwarder final : public IConfigClient {
   public:
    explicit Forwarder(Callback onChange)
        : onChange_(std::make_shared<Callback>(std::move(onChange))) {}

    void configurationChanged(const std::vector<std::string>& changedKeys) override {
      const Call call(*this);
      if (call.callable) (*call.callable)(changedKeys);
    }

    // No call starts after this; returns once no call runs on another
    // thread. The callable is released here, after the lock is dropped,
    // unless a call on this thread still holds it.
    void close() noexcept {
      std::shared_ptr<Callback> released;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        CONNECTOR_SCHEDULE_POINT();
        released.swap(onChange_);
        CONNECTOR_SCHEDULE_POINT();
        const std::thread::id self = std::this_thread::get_id();
        finished_.wait(lock, [this, self] {
          CONNECTOR_SCHEDULE_POINT();
          return std::all_of(running_.begin(), running_.end(),
                             [self](const std::thread::id& id) { return id == self; });
        });
      }
      CONNECTOR_SCHEDULE_POINT();
    }

   private:
    // One call of the callable on this thread: on the list of running calls,
    // with its own reference to the callable, from construction to
    // destruction; or, once the forwarder is closed, nothing (`callable`
    // empty, not on the list).
    class Call {
     public:
      explicit Call(Forwarder& f) : forwarder_(f) {
        const std::lock_guard<std::mutex> lock(forwarder_.mutex_);
        CONNECTOR_SCHEDULE_POINT();
        if (!forwarder_.onChange_) return;  // closed
        // On the list first: if that throws, no reference was taken.
        forwarder_.running_.push_back(std::this_thread::get_id());
        callable = forwarder_.onChange_;
        CONNECTOR_SCHEDULE_POINT();
      }
      Call(const Call&) = delete;
      Call& operator=(const Call&) = delete;
      // The reference goes first, outside the lock (if it is the last one,
      // the callable is destroyed here, on the thread that reset from inside
      // it); only then does the call leave the list and wake close().
      ~Call() {
        if (!callable) return;
        callable.reset();
        CONNECTOR_SCHEDULE_POINT();
        const std::lock_guard<std::mutex> lock(forwarder_.mutex_);
        CONNECTOR_SCHEDULE_POINT();
        std::vector<std::thread::id>& running = forwarder_.running_;
        running.erase(std::find(running.begin(), running.end(), std::this_thread::get_id()));
        forwarder_.finished_.notify_all();
        CONNECTOR_SCHEDULE_POINT();
      }

      std::shared_ptr<Callback> callable;

     private:
      Forwarder& forwarder_;
    };

    std::mutex mutex_;
    std::condition_variable finished_;
    std::shared_ptr<Callback> onChange_;    // Guarded by mutex_; empty once closed.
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

  // reset() for the destructor and the move assignment, which must not
  // throw: the client is closed whatever the removal throws.
  void end() noexcept {
    try {
      reset();
    } catch (...) {  // NOLINT(bugprone-empty-catch): reset() has closed the client
    }
  }

  std::shared_ptr<Forwarder> client_;
  std::weak_ptr<IConfigServer> server_;
};

}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_CONFIGSUBSCRIPTION_H
