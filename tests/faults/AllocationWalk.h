// The walk every fault test makes: fail the 0th allocation of an operation,
// then the 1st, and so on, until the operation gets through, checking at each
// step that the failed attempt left no allocation behind.
#ifndef CONNECTOR_TESTS_ALLOCATIONWALK_H
#define CONNECTOR_TESTS_ALLOCATIONWALK_H

#include <gtest/gtest.h>

#include <cstddef>

#include "FailingAllocator.h"

namespace connector_test {

// Far more allocations than any operation under test makes: a walk that gets
// this far has found an operation that never succeeds.
constexpr std::size_t kMaxAllocationSteps = 64;

// Runs `operation` with the k-th allocation from here on failing. Returns
// true if it returned normally (the armed failure must then not have fired:
// a fired failure that did not come out was swallowed), false if the injected
// failure came out of it. Any other exception passes through.
template <class Operation>
bool succeedsWithAllocationFailing(std::size_t k, Operation operation) {
  try {
    ArmedAllocator armed(k);
    operation();
    EXPECT_FALSE(armed.fired()) << "an allocation failure was swallowed";
    return true;
  } catch (const InjectedBadAlloc&) {
    return false;
  }
}

// Calls `step(k)` for k = 0, 1, … until it returns true (the operation
// succeeded), at most kMaxAllocationSteps times. Whatever a step builds is
// gone when it returns; the balance of live allocations must then be what it
// was before the step. Returns how many steps failed.
template <class Step>
std::size_t walkAllocationFailures(Step step) {
  bool succeeded = false;
  std::size_t failures = 0;
  for (std::size_t k = 0; !succeeded && k < kMaxAllocationSteps; ++k) {
    SCOPED_TRACE(testing::Message() << "allocation " << k << " fails");
    const long before = failing_allocator::live();
    succeeded = step(k);
    if (!succeeded) ++failures;
    EXPECT_EQ(failing_allocator::live(), before) << "allocations left behind";
  }
  EXPECT_TRUE(succeeded) << "the operation never succeeded";
  return failures;
}

}  // namespace connector_test

#endif  // CONNECTOR_TESTS_ALLOCATIONWALK_H
