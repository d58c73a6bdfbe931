// The tests of ConfigServerConformance: one TEST_P per check of
// ConformanceChecks.h, each run on a fresh server from the factory, and the
// reporting of a check's outcome through GoogleTest.
#include "connector/testkit/ConfigServerConformance.h"

#include <utility>

#include "ConformanceChecks.h"

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {

int configServerConformanceTests() noexcept { return 0; }

ConformanceTarget::ConformanceTarget(ConfigServerFactory makeServer)
    : name("server"), factory(std::move(makeServer)) {}

ConformanceTarget::ConformanceTarget(std::string targetName, ConfigServerFactory makeServer)
    : name(std::move(targetName)), factory(std::move(makeServer)) {}

void PrintTo(const ConformanceTarget& target, std::ostream* os) { *os << target.name; }

void ConfigServerConformance::SetUp() {
  server_ = GetParam().factory ? GetParam().factory() : nullptr;
  ASSERT_TRUE(server_) << "the factory built no server";
}

namespace conformance {

void report(const Check& check, const Outcome& outcome) {
  switch (outcome.kind) {
    case Outcome::Passed: return;
    case Outcome::Skipped: GTEST_SKIP() << outcome.found;
    case Outcome::Failed:
      // At the promise's line of a header every user of the suite has: the
      // kit's own sources may not be installed.
      ADD_FAILURE_AT(promiseHeader, check.line) << describeFailure(check, outcome);
      return;
  }
}

}  // namespace conformance

namespace {

void runCheck(const char* name, const std::shared_ptr<IConfigServer>& server,
              const ConformanceTarget& target) {
  const conformance::Check* check = conformance::findCheck(name);
  if (check == nullptr) FAIL() << "no conformance check named " << name;
  conformance::report(*check, conformance::runCheck(*check, server, target));
}

}  // namespace

// A program that includes the header but instantiates nothing is not told off.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ConfigServerConformance);

#define CONNECTOR_CONFORMANCE_TEST(Name) \
  TEST_P(ConfigServerConformance, Name) { runCheck(#Name, server_, GetParam()); }

CONNECTOR_CONFORMANCE_TEST(CatalogueListsEachKeyOnceInAscendingOrder)
CONNECTOR_CONFORMANCE_TEST(UnknownKeysAreOutOfRange)
CONNECTOR_CONFORMANCE_TEST(OperationsOfAnotherTypeAreInvalidArguments)
CONNECTOR_CONFORMANCE_TEST(ValuesAndDefaultsLieInTheirRanges)
CONNECTOR_CONFORMANCE_TEST(ValuesWithinTheLimitsAreAcceptedAndReadBack)
CONNECTOR_CONFORMANCE_TEST(InvalidValuesAreRefusedAndChangeNothing)
CONNECTOR_CONFORMANCE_TEST(ReadOnlySettingsRefuseEveryWrite)
CONNECTOR_CONFORMANCE_TEST(ResetToDefaultGivesTheDefault)
CONNECTOR_CONFORMANCE_TEST(ResetAllGivesEveryWritableSettingItsDefault)
CONNECTOR_CONFORMANCE_TEST(EveryChangeNotifiesOnceNamingExactlyTheKeysItChanged)
CONNECTOR_CONFORMANCE_TEST(ClientsAreNotifiedBeforeTheChangeReturnsOnItsThread)
CONNECTOR_CONFORMANCE_TEST(ClientsReadTheNewValueWhenNotified)
CONNECTOR_CONFORMANCE_TEST(ClientsReadTheServerFromAnotherThreadWhileNotified)
CONNECTOR_CONFORMANCE_TEST(ClientsMayCallEveryOperationFromTheirCallback)
CONNECTOR_CONFORMANCE_TEST(ChangesThatChangeNoValueNotifyNobodyAndKeepTheRevision)
CONNECTOR_CONFORMANCE_TEST(RevisionGrowsBeforeClientsAreNotified)
CONNECTOR_CONFORMANCE_TEST(EveryRegisteredClientIsNotifiedUntilUnregistered)
CONNECTOR_CONFORMANCE_TEST(UnregisteringRemovesOneRegistrationTheEarliest)
CONNECTOR_CONFORMANCE_TEST(ReadsMayOverlapWritesFromAnyThread)
CONNECTOR_CONFORMANCE_TEST(CallsFromSeveralThreadsAtOnceEachTakeEffect)
CONNECTOR_CONFORMANCE_TEST(BatchWritesReachClientsAsOneNotificationAtCommit)
CONNECTOR_CONFORMANCE_TEST(DiscardUndoesTheBatchAndNotifiesNobody)
CONNECTOR_CONFORMANCE_TEST(BatchesDoNotNest)
CONNECTOR_CONFORMANCE_TEST(ReloadGivesBackTheLastSavedValues)
CONNECTOR_CONFORMANCE_TEST(SaveDuringABatchStoresTheCommittedValues)
CONNECTOR_CONFORMANCE_TEST(ConcurrentSavesAllSucceed)
CONNECTOR_CONFORMANCE_TEST(ReloadAfterAFailedSaveGivesTheLastSavedValues)

}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz
