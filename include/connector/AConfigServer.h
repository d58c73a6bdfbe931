// AConfigServer: the base of configuration servers, which keeps the list of
// registered configuration clients and notifies them. Any number of threads
// may use one server at once; the server never holds its lock while code of
// a client or a callback runs. The full rules are on the class.
#ifndef CONNECTOR_ACONFIGSERVER_H
#define CONNECTOR_ACONFIGSERVER_H

#include <boost/core/noncopyable.hpp>
#include <boost/function.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <memory>
#include <vector>

#include "connector/Export.h"
#include "connector/IConfigClient.h"
#include "connector/IConfigServer.h"

namespace quenz {
namespace soltra {
namespace tavi {

/// The base of configuration servers. It keeps the list of registered
/// configuration clients and gives the derived server one protected
/// operation, notifyObservers(), which hands each client to a callback. The
/// setting operations of IConfigServer stay for the derived class.
///
/// **Threads.** Any number of threads may use one server at once. One
/// recursive lock per server guards the list; it is held only to append, to
/// remove one entry, or to copy the list, and never while a callback runs. So
/// callbacks may register, unregister and notify on this server or any other.
/// The server never holds its lock while code of yours runs: not a callback,
/// not a client's destructor (unregisterConfigClient() releases the removed
/// entry after dropping the lock).
///
/// **After unregistering.** A notification that started before
/// unregisterConfigClient() returned has its own copy of the list, and may
/// still call the removed client, on another thread, after the removal has
/// returned. An owner that destroys what its client uses must wait for such
/// a call first; ConfigSubscription (connector/ConfigSubscription.h) does
/// this for a callback.
///
/// **Lifetime.** The list holds a counted reference to each registered
/// client, so a client lives at least as long as its registration, and cannot
/// unregister itself from its own destructor. The server's destructor
/// releases what is left, without calling any client.
class CONNECTOR_API AConfigServer : public boost::noncopyable, public IConfigServer {
 public:
  /// The list starts empty. Throws boost::thread_resource_error if the
  /// operating system has no resource for the lock: the lock's constructor is
  /// the only place where it can be raised.
  AConfigServer();
  /// Releases the server's references to the clients still registered,
  /// without calling them, then the lock. No other thread may be inside an
  /// operation of this server. The list is taken out of the server before its
  /// references go: a client destroyed here that calls this server back from
  /// its destructor meets an empty list, and whatever it registers is released
  /// too before the destructor returns. Never throws.
  ~AConfigServer() override;

  /// Appends `client` to the list, unexamined: an empty handle, or a client
  /// already registered, is appended like any other, and a client registered
  /// twice is notified twice and needs two removals. The list holds one counted
  /// reference per entry. Throws, leaving the list unchanged and the lock free:
  ///   std::bad_alloc               the list could not grow
  ///   std::length_error            the list is at its maximum size
  void registerConfigClient(std::shared_ptr<IConfigClient> client) override;

  /// Removes the first entry that points to the same object as `client`,
  /// whether or not it shares `client`'s reference count; the other entries
  /// keep their order. An empty `client` removes the first empty entry. A
  /// client that matches no entry is quietly ignored. If the removed entry held
  /// the client's last reference, the client is destroyed inside this call,
  /// after the lock has been dropped: its destructor may call this server, or
  /// wait for another thread that does, and other threads do not wait for it.
  /// A notification already under way on another thread may still call the
  /// client after this returns (see the class). Never throws.
  void unregisterConfigClient(std::shared_ptr<IConfigClient> client) override;

 protected:
  /// Calls `callback` once per client registered when this call starts, in
  /// registration order, on the calling thread, with no lock held: the list is
  /// copied under the lock, and each copied client lives until the call
  /// returns. A callback may register or unregister clients on any server; the
  /// change applies from the next notification. Several notifications may run
  /// at once, so one client may be called from two threads at the same time.
  /// Throws, leaving the list unchanged and the lock free:
  ///   std::bad_alloc               no copy could be made; no client was called
  ///   boost::bad_function_call     `callback` is empty and a client is
  ///                                registered ("call to empty
  ///                                boost::function"); no client was called
  ///   whatever `callback` throws; the clients after that one are not called
  /// An empty callback with no client registered returns normally.
  void notifyObservers(boost::function<void(std::shared_ptr<IConfigClient>)> callback);

 private:
  boost::recursive_mutex mutex_;
  /// Guarded by mutex_. Registration order; may hold empty handles and
  /// duplicates.
  std::vector<std::shared_ptr<IConfigClient>> clients_;
};

}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_ACONFIGSERVER_H
