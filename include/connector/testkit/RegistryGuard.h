// RegistryGuard: a GoogleTest event listener that makes every test, and every
// test suite, leave the process-wide state of the library as it found it: the
// eleven registry slots (RegistrySnapshot) and the error conversion table
// (ErrorInfo::convertVexaErrorTypeToWev). Before each test it records both;
// after the test, its fixture already destroyed, a slot whose object differs,
// or a table that differs, fails the test with the slots (and the table)
// named, and everything is put back, so one test's leftovers never reach the
// next. The same is done around each test suite: recorded before
// SetUpTestSuite(), compared after TearDownTestSuite(); a suite that leaves a
// change fails, with the suite named, and is put back before the next suite.
//
// Install it once, before the tests run: link connector::testkit_main, whose
// main() does it, or from a main() of your own:
//     ::testing::InitGoogleTest(&argc, argv);
//     ::testing::UnitTest::GetInstance()->listeners().Append(new RegistryGuard);
//     return RUN_ALL_TESTS();
// GoogleTest owns and deletes the listener. Each test is compared with the
// state as it found it, so services that SetUpTestSuite() or a global
// Environment stores are part of every test's starting point, not a change;
// what SetUpTestSuite() stores, TearDownTestSuite() must take away.
//
// Threads: the guard reads and writes the registry and the table on
// GoogleTest's thread between tests. Threads that a test started must have
// stopped using them when the test ends; one that still stores or clears a
// slot breaks the registry's rule (nothing detects it) and may be reported as
// a change. The time-service slot is read with getTimer(), with the
// consequences stated in RegistrySnapshot.h (an empty slot is filled by the
// factory before the first test).
#ifndef CONNECTOR_TESTKIT_REGISTRYGUARD_H
#define CONNECTOR_TESTKIT_REGISTRYGUARD_H

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "connector/ErrorInfo.h"
#include "connector/testkit/RegistrySnapshot.h"

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {

/// Fails a test that leaves a registry slot or the error conversion table
/// changed, naming them ("the test left registry slots changed: PelkHidServer,
/// Timer"), at the test's own file and line, and a test suite that does so
/// between its start and its end ("the test suite Lamp left registry slots
/// changed: ConfigServer"); restores them before the next test or suite.
class RegistryGuard : public ::testing::EmptyTestEventListener {
 public:
  /// Records the registry and the table before SetUpTestSuite() runs.
  /// Whatever recording throws (std::bad_alloc for the record, or the
  /// time-service factory's exception) leaves this listener and so ends the
  /// test program: a suite cannot run guarded without a record.
  void OnTestSuiteStart(const ::testing::TestSuite& suite) override;
  /// After TearDownTestSuite(): compares with the suite's record, reports a
  /// change as a failure of the suite (GoogleTest lists it as the suite's
  /// set-up or tear-down), then restores the record and drops it.
  void OnTestSuiteEnd(const ::testing::TestSuite& suite) override;
  /// Records the registry and the table; throws as OnTestSuiteStart() does.
  void OnTestStart(const ::testing::TestInfo& test) override;
  /// Compares with the record, reports a change as a non-fatal failure of
  /// `test`, then restores every slot and the table (restoring drops the
  /// slots' references to the objects the test left there, which may destroy
  /// them here), and drops the record.
  void OnTestEnd(const ::testing::TestInfo& test) override;

 private:
  // What the guard keeps of the library's process-wide state.
  struct Record {
    RegistrySnapshot registry;
    std::map<quenz::iface::vexa::ErrorType, WEV_ERR_TYPE> conversions;
    Record();
    // What differs now from the record ("registry slots changed: Power" and
    // "the error conversion table changed"), or "" when nothing does.
    std::string changes() const;
    void restore() const;
  };
  std::unique_ptr<Record> beforeSuite_, beforeTest_;
};

}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_TESTKIT_REGISTRYGUARD_H
