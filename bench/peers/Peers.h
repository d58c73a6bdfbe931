// The references against which the benchmarks judge the connector library.
// They live in a shared library of their own, so that each is reached the way
// the library's operations are: through a call that cannot be inlined, across
// a shared-library boundary, into code built with the same compiler flags.
//
//   limit*    the least any implementation of the operation can cost
//   floor*    less than a correct fetch can cost (no reference counted)
//   plain*    the library's algorithm written the obvious way
//   peer*     what a component would otherwise reach for
#ifndef CONNECTOR_BENCH_PEERS_H
#define CONNECTOR_BENCH_PEERS_H

#include <boost/function.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "connector/IConfigClient.h"
#include "connector/IPowerServer.h"
#include "vexa/Error.h"

#define BENCH_PEERS_API __attribute__((visibility("default")))

namespace bench {

using quenz::soltra::tavi::IConfigClient;
using quenz::soltra::tavi::IPowerServer;
using ClientHandle = std::shared_ptr<IConfigClient>;
using Callback = boost::function<void(ClientHandle)>;

// Fetch references. Each keeps one handle in a variable with static storage
// duration, as the registry keeps its slots; the setters are not measured.
BENCH_PEERS_API void limitStore(std::shared_ptr<IPowerServer> handle);
// A copy of a std::shared_ptr returned by value: one atomic increment here,
// one atomic decrement when the caller drops it.
BENCH_PEERS_API std::shared_ptr<IPowerServer> limitFetch();
// A reference to the same kind of variable: no count at all.
BENCH_PEERS_API const std::shared_ptr<IPowerServer>& floorFetch();

// std::atomic<std::shared_ptr>, when the standard library has it.
BENCH_PEERS_API bool atomicAvailable();
BENCH_PEERS_API void atomicStore(std::shared_ptr<IPowerServer> handle);
BENCH_PEERS_API std::shared_ptr<IPowerServer> atomicFetch();

// A service locator of the common kind: one map from the type to a shared
// handle, read under a reader lock.
class BENCH_PEERS_API Locator {
 public:
  template <class T>
  void put(std::shared_ptr<T> handle) {
    putErased(std::type_index(typeid(T)), std::move(handle));
  }
  template <class T>
  std::shared_ptr<T> get() const {
    return std::static_pointer_cast<T>(find(std::type_index(typeid(T))));
  }

  void putErased(std::type_index type, std::shared_ptr<void> handle);
  std::shared_ptr<void> find(std::type_index type) const;

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> services_;
};
BENCH_PEERS_API Locator& locator();

// The client list and its notification, written plainly: a lock, a vector of
// handles, a snapshot copied under the lock, then the loop. This one takes a
// std::mutex, what one writes without a reason to do otherwise.
class BENCH_PEERS_API PlainNotifier {
 public:
  void add(ClientHandle client);
  void remove(ClientHandle client);
  void notify(Callback callback);
  // The same loop over the list itself, without lock or snapshot: what a
  // notification costs at the least. Not safe against concurrent changes.
  void notifyUnguarded(Callback callback);

 private:
  std::mutex mutex_;
  std::vector<ClientHandle> clients_;
};

// The same with boost::recursive_mutex, the lock the library's servers must
// use, since a client's destructor may call back into its server. Two classes
// rather than one template, so that the compiler treats them as it treats the
// library's ordinary member functions.
class BENCH_PEERS_API PlainRecursiveNotifier {
 public:
  void add(ClientHandle client);
  void remove(ClientHandle client);
  void notify(Callback callback);

 private:
  boost::recursive_mutex mutex_;
  std::vector<ClientHandle> clients_;
};

// Boost.Signals2 with each slot tracking its client, so that a client that
// dies is never called: the same lifetime guarantee the library gives, the
// other way round (the signal holds weak references).
class BENCH_PEERS_API TrackedSignal {
 public:
  TrackedSignal();
  ~TrackedSignal();
  TrackedSignal(const TrackedSignal&) = delete;
  TrackedSignal& operator=(const TrackedSignal&) = delete;

  void connect(const ClientHandle& client);
  void notify(const std::vector<std::string>& changedKeys);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Settings written plainly: integer values in a std::map by key under one
// std::mutex, no catalogue, no types, no ranges, no store; a write that
// changes a value notifies the clients (PlainNotifier: a snapshot under its
// own lock, then the loop) with the key, after the lock is dropped; a batch
// keeps each written key's value from before it, and its commit notifies the
// keys that end different, once. The least a configuration server can do for
// the operations the settings server is measured by.
class BENCH_PEERS_API PlainSettings {
 public:
  PlainSettings();
  ~PlainSettings();
  PlainSettings(const PlainSettings&) = delete;
  PlainSettings& operator=(const PlainSettings&) = delete;

  // The bounds are ignored: the plain map checks nothing.
  void defineInt(const std::string& key, std::int64_t value, std::int64_t minimum,
                 std::int64_t maximum);
  void registerConfigClient(ClientHandle client);
  std::int64_t getInt(const std::string& key) const;
  void setInt(const std::string& key, std::int64_t value);
  void beginChanges();
  void commitChanges();

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::int64_t> values_;        // guarded by mutex_
  bool inBatch_ = false;                              // guarded by mutex_
  std::map<std::string, std::int64_t> batchOrigin_;  // guarded by mutex_
  PlainNotifier clients_;
};

// The error record written plainly: an aggregate of the same four fields,
// built by the same steps, with the compiler's copy and move.
struct BENCH_PEERS_API PlainRecord {
  int type;
  std::string code;
  std::string message;
  std::string mri;

  explicit PlainRecord(quenz::iface::vexa::Error error);
  PlainRecord(const PlainRecord& other);
  PlainRecord(PlainRecord&& other) noexcept;
  PlainRecord& operator=(const PlainRecord& other);
  PlainRecord& operator=(PlainRecord&& other) noexcept;
  ~PlainRecord();
};

}  // namespace bench

#endif  // CONNECTOR_BENCH_PEERS_H
