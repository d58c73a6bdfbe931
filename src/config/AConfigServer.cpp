#include "connector/AConfigServer.h"

#include <algorithm>
#include <boost/function/function_base.hpp>
#include <boost/thread/lock_types.hpp>
#include <boost/throw_exception.hpp>
#include <utility>

#include "schedule/SchedulePoint.h"

namespace quenz {
namespace soltra {
namespace tavi {
namespace {

using Lock = boost::unique_lock<boost::recursive_mutex>;

}  // namespace

AConfigServer::AConfigServer() {}

// The list is taken out of the member before its references are released: a
// client destroyed here may call this server back from its destructor, and
// then meets an empty, whole list instead of a vector being destroyed.
// Whatever it registers is taken out and released in the next round, until a
// round adds nothing. The destructor takes no lock, since no other thread
// may be inside an operation; a client that calls back takes it itself.
AConfigServer::~AConfigServer() {
  while (!clients_.empty()) {
    std::vector<std::shared_ptr<IConfigClient>> released;
    released.swap(clients_);
  }  // `released` is destroyed here, releasing its references.
}

void AConfigServer::registerConfigClient(std::shared_ptr<IConfigClient> client) {
  Lock lock(mutex_);
  CONNECTOR_SCHEDULE_POINT();
  clients_.push_back(client);  // strong guarantee: a failed growth changes nothing
  CONNECTOR_SCHEDULE_POINT();
}  // The lock is released here; `client` after it, by the caller.

void AConfigServer::unregisterConfigClient(std::shared_ptr<IConfigClient> client) {
  std::shared_ptr<IConfigClient> removed;
  {
    Lock lock(mutex_);
    CONNECTOR_SCHEDULE_POINT();
    const auto entry = std::find_if(
        clients_.begin(), clients_.end(),
        [&client](const std::shared_ptr<IConfigClient>& c) { return c.get() == client.get(); });
    if (entry == clients_.end()) return;  // not registered: nothing to remove
    // Moved out, then erased: erase() shifts only emptied handles, which
    // releases nothing, so no client code runs while the lock is held.
    removed = std::move(*entry);
    clients_.erase(entry);
    CONNECTOR_SCHEDULE_POINT();
  }
  CONNECTOR_SCHEDULE_POINT();
}  // `removed` is released here, after the lock: a client destroyed by it may
   // call this server, or wait for a thread that does, from its destructor.

void AConfigServer::notifyObservers(
    boost::function<void(std::shared_ptr<IConfigClient>)> callback) {
  std::vector<std::shared_ptr<IConfigClient>> snapshot;
  {
    Lock lock(mutex_);
    CONNECTOR_SCHEDULE_POINT();
    snapshot = clients_;  // one allocation, none for an empty list
    CONNECTOR_SCHEDULE_POINT();
  }
  CONNECTOR_SCHEDULE_POINT();
  for (const std::shared_ptr<IConfigClient>& entry : snapshot) {
    std::shared_ptr<IConfigClient> client(entry);
    if (callback.empty()) boost::throw_exception(boost::bad_function_call());
    callback(std::move(client));
  }
}  // The snapshot is released here, then `callback` by the caller.

}  // namespace tavi
}  // namespace soltra
}  // namespace quenz
