// The members of the two plain client lists, which differ in their lock only:
// written out once here and expanded in a translation unit of each list's
// own, as the library's server is alone in its unit, so that the compiler
// inlines the same way for each (a helper called once in a unit is inlined
// more readily than one called twice).
#ifndef CONNECTOR_BENCH_PLAINLISTMEMBERS_H
#define CONNECTOR_BENCH_PLAINLISTMEMBERS_H

#include <algorithm>
#include <mutex>

#include "peers/Peers.h"

#define BENCH_PLAIN_LIST_MEMBERS(List, Mutex)                                                  \
  void List::add(ClientHandle client) {                                                        \
    std::lock_guard<Mutex> lock(mutex_);                                                       \
    clients_.push_back(client);                                                                \
  }                                                                                            \
  void List::remove(ClientHandle client) {                                                     \
    std::lock_guard<Mutex> lock(mutex_);                                                       \
    const auto entry = std::find_if(clients_.begin(), clients_.end(),                          \
                                    [&client](const ClientHandle& c) { return c == client; }); \
    if (entry != clients_.end()) clients_.erase(entry);                                        \
  }                                                                                            \
  void List::notify(Callback callback) {                                                       \
    std::vector<ClientHandle> snapshot;                                                        \
    {                                                                                          \
      std::lock_guard<Mutex> lock(mutex_);                                                     \
      snapshot = clients_;                                                                     \
    }                                                                                          \
    for (const ClientHandle& client : snapshot) callback(client);                              \
  }

#endif  // CONNECTOR_BENCH_PLAINLISTMEMBERS_H
