// The one reference that needs C++20: std::atomic<std::shared_ptr>. This file
// alone is compiled as C++20; the other references are built as C++17, like
// the connector library, so that they get the same standard-library code.
#include <atomic>
#include <utility>

#include "peers/Peers.h"

namespace bench {

#if defined(__cpp_lib_atomic_shared_ptr)
namespace {
std::atomic<std::shared_ptr<IPowerServer>> atomicSlot;
}  // namespace

bool atomicAvailable() { return true; }
void atomicStore(std::shared_ptr<IPowerServer> handle) { atomicSlot.store(std::move(handle)); }
std::shared_ptr<IPowerServer> atomicFetch() { return atomicSlot.load(); }
#else
bool atomicAvailable() { return false; }
void atomicStore(std::shared_ptr<IPowerServer>) {}
std::shared_ptr<IPowerServer> atomicFetch() { return nullptr; }
#endif

}  // namespace bench
