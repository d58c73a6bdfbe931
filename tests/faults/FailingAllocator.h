// A replacement of the global allocation functions for fault tests. Linked
// into a test program, it serves every operator new and delete of the
// process, the connector library's and the standard library's included, and
// can be told to fail one allocation on the calling thread.
//
// It also keeps the balance of live allocations (news minus deletes, all
// threads), so that a test can see that a failed operation gave back
// everything it took.
#ifndef CONNECTOR_TESTS_FAILINGALLOCATOR_H
#define CONNECTOR_TESTS_FAILINGALLOCATOR_H

#include <cstddef>
#include <new>

namespace connector_test {

// What an injected failure throws: a std::bad_alloc that a test can tell
// apart from any other, so it sees that the failure passed through unchanged.
struct InjectedBadAlloc : std::bad_alloc {
  const char* what() const noexcept override { return "injected allocation failure"; }
};

namespace failing_allocator {

// Arms the calling thread: its next `k` allocations succeed and the one after
// fails (operator new throws InjectedBadAlloc, the nothrow forms return null).
// Only that one fails; the thread is disarmed by it. Other threads are never
// affected.
void arm(std::size_t k);
// Disarms the calling thread; returns whether the armed failure happened.
bool disarm();
// Allocations made through operator new and not yet deleted, all threads.
long live();

}  // namespace failing_allocator

// Arms the calling thread for its lifetime: fails the k-th allocation from
// construction on (counting from 0).
class ArmedAllocator {
 public:
  explicit ArmedAllocator(std::size_t k) { failing_allocator::arm(k); }
  ArmedAllocator(const ArmedAllocator&) = delete;
  ArmedAllocator& operator=(const ArmedAllocator&) = delete;
  ~ArmedAllocator() { failing_allocator::disarm(); }
  // Disarms now; true if the failure was injected.
  bool fired() { return failing_allocator::disarm(); }
};

}  // namespace connector_test

#endif  // CONNECTOR_TESTS_FAILINGALLOCATOR_H
