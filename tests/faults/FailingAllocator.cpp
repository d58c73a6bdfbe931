/*
 * Replaces the global operator new and delete with versions built on malloc and posix_memalign
 * that can fail one chosen allocation and keep a count of live blocks. The operator new forms ask
 * failNow() before requesting memory, and it consults a countdown private to the calling thread;
 * the delete forms end in release(). arm() starts the countdown and disarm() reports and clears
 * the outcome, while the live count is shared by all threads.
 */
#include "FailingAllocator.h"

#include <atomic>
#include <cstdlib>

namespace connector_test {
namespace failing_allocator {
namespace {

// Plain thread_local integers: constant-initialised, so they are usable from
// the very first allocation of any thread.
thread_local long countdown = -1;  // allocations left before the failure; -1: disarmed
// Kept apart from countdown, which is back at -1 after a failure and so looks the same as on a
// thread that was not armed.
thread_local bool fired = false;
// Atomic because a block may be allocated on one thread and deleted on another.
std::atomic<long> liveCount{0};

// True when this allocation is the one to fail.
bool failNow() {
  if (countdown < 0) return false;
  if (countdown == 0) {
    // Disarming here lets later allocations on this thread succeed, including those made while the
    // failure is being handled.
    countdown = -1;
    fired = true;
    return true;
  }
  // After arm(2), two calls lower the countdown to 1 and then 0, and the third one fails.
  --countdown;
  return false;
}

void* allocate(std::size_t size) {
  // malloc(0) may return null, which the callers would take for exhausted memory, so a zero size
  // asks for one byte.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p != nullptr) liveCount.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void* allocateAligned(std::size_t size, std::size_t alignment) {
  void* p = nullptr;
  // posix_memalign rejects alignments below the size of a pointer, so smaller ones are raised to
  // it: 4 becomes 8 where pointers have 8 bytes.
  if (posix_memalign(&p, alignment < sizeof(void*) ? sizeof(void*) : alignment,
                     size == 0 ? 1 : size) != 0)
    return nullptr;
  liveCount.fetch_add(1, std::memory_order_relaxed);
  return p;
}

// Serves both allocation paths, since free() also takes blocks from posix_memalign. Null returns
// early so that deleting it does not lower the count.
void release(void* p) noexcept {
  if (p == nullptr) return;
  liveCount.fetch_sub(1, std::memory_order_relaxed);
  std::free(p);
}

void* throwingNew(std::size_t size) {
  // Throwing before allocate() leaves the live count untouched by an injected failure.
  if (failNow()) throw InjectedBadAlloc();
  void* p = allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* throwingNewAligned(std::size_t size, std::size_t alignment) {
  if (failNow()) throw InjectedBadAlloc();
  void* p = allocateAligned(size, alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* nothrowNew(std::size_t size) noexcept { return failNow() ? nullptr : allocate(size); }

void* nothrowNewAligned(std::size_t size, std::size_t alignment) noexcept {
  return failNow() ? nullptr : allocateAligned(size, alignment);
}

}  // namespace

void arm(std::size_t k) {
  fired = false;
  countdown = static_cast<long>(k);
}

bool disarm() {
  countdown = -1;
  // The flag is read before it is cleared, so a second disarm() in a row returns false.
  const bool wasFired = fired;
  fired = false;
  return wasFired;
}

long live() { return liveCount.load(); }

}  // namespace failing_allocator
}  // namespace connector_test

namespace fa = connector_test::failing_allocator;

// Replacements take effect only at global scope. The new and delete forms are replaced together,
// so that a block counted in allocate() or allocateAligned() is also uncounted in release().
void* operator new(std::size_t size) { return fa::throwingNew(size); }
void* operator new[](std::size_t size) { return fa::throwingNew(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return fa::nothrowNew(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return fa::nothrowNew(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return fa::throwingNewAligned(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return fa::throwingNewAligned(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return fa::nothrowNewAligned(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return fa::nothrowNewAligned(size, static_cast<std::size_t>(alignment));
}

void operator delete(void* p) noexcept { fa::release(p); }
void operator delete[](void* p) noexcept { fa::release(p); }
// The size is ignored, because free() needs only the pointer.
void operator delete(void* p, std::size_t) noexcept { fa::release(p); }
void operator delete[](void* p, std::size_t) noexcept { fa::release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { fa::release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { fa::release(p); }
void operator delete(void* p, std::align_val_t) noexcept { fa::release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { fa::release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { fa::release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { fa::release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { fa::release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  fa::release(p);
}
