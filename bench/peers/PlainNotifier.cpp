/*
 * Expands the shared list members with std::mutex and adds the unguarded loop.
 */
#include "peers/PlainListMembers.h"

namespace bench {

BENCH_PLAIN_LIST_MEMBERS(PlainNotifier, std::mutex)

void PlainNotifier::notifyUnguarded(Callback callback) {
  for (const ClientHandle& client : clients_) callback(client);
}

}  // namespace bench
