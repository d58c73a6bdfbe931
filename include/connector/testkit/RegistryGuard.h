// RegistryGuard: a GoogleTest event listener that makes every test leave the
// service registry as it found it. Before each test it records all eleven
// slots (RegistrySnapshot); after the test, its fixture already destroyed, a
// slot whose object differs fails the test with the slots named, and every
// slot is put back, so one test's leftovers never reach the next.
//
// Install it once, before the tests run, from main():
//     ::testing::InitGoogleTest(&argc, argv);
//     ::testing::UnitTest::GetInstance()->listeners().Append(new RegistryGuard);
//     return RUN_ALL_TESTS();
// GoogleTest owns and deletes the listener. Each test is compared with the
// registry as it found it, so services that SetUpTestSuite() or a global
// Environment stores are part of every test's starting point, not a change.
//
// Threads: the guard reads and writes the registry on GoogleTest's thread
// between tests. Threads that a test started must have stopped using the
// registry when the test ends; one that still stores or clears a slot breaks
// the registry's rule (nothing detects it) and may be reported as a change.
// The time-service slot is read with getTimer(), with the consequences stated
// in RegistrySnapshot.h (an empty slot is filled by the factory before the
// first test).
#ifndef CONNECTOR_TESTKIT_REGISTRYGUARD_H
#define CONNECTOR_TESTKIT_REGISTRYGUARD_H

#include <gtest/gtest.h>

#include <memory>

#include "connector/testkit/RegistrySnapshot.h"

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {

/// Fails a test that leaves a registry slot changed, naming the slots
/// ("the test left registry slots changed: PelkHidServer, Timer"), at the
/// test's own file and line, and restores the slots before the next test.
class RegistryGuard : public ::testing::EmptyTestEventListener {
 public:
  /// Records the registry. Whatever recording throws (std::bad_alloc for the
  /// record, or the time-service factory's exception) leaves this listener
  /// and so ends the test program: a test cannot run guarded without a record.
  void OnTestStart(const ::testing::TestInfo& test) override;
  /// Compares the registry with the record, reports a change as a non-fatal
  /// failure of `test`, then restores every slot (restoring drops the slots'
  /// references to the objects the test left there, which may destroy them
  /// here), and drops the record.
  void OnTestEnd(const ::testing::TestInfo& test) override;

 private:
  std::unique_ptr<RegistrySnapshot> before_;
};

}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_TESTKIT_REGISTRYGUARD_H
