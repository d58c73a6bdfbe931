/*
 * Expands the same list members with a lock its holder may retake.
 */
#include "peers/PlainListMembers.h"

namespace bench {

BENCH_PLAIN_LIST_MEMBERS(PlainRecursiveNotifier, boost::recursive_mutex)

}  // namespace bench
