// The tests of ConfigServerConformance: one TEST_P per check of
// ConformanceChecks.cpp, each run on a fresh server from the factory.
#include "connector/testkit/ConfigServerConformance.h"

#include <cstring>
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

namespace {

void runCheck(const char* name, IConfigServer& server, const ConformanceTarget& target) {
  for (const conformance::Check& check : conformance::checks())
    if (std::strcmp(check.name, name) == 0) return check.run(server, target);
  FAIL() << "no conformance check named " << name;
}

}  // namespace

// A program that includes the header but instantiates nothing is not told off.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ConfigServerConformance);

#define CONNECTOR_CONFORMANCE_TEST(Name) \
  TEST_P(ConfigServerConformance, Name) { runCheck(#Name, *server_, GetParam()); }

CONNECTOR_CONFORMANCE_TEST(CatalogueListsEachKeyOnceInAscendingOrder)
CONNECTOR_CONFORMANCE_TEST(UnknownKeysAreOutOfRange)
CONNECTOR_CONFORMANCE_TEST(OperationsOfAnotherTypeAreInvalidArguments)
CONNECTOR_CONFORMANCE_TEST(ValuesAndDefaultsLieInTheirRanges)
CONNECTOR_CONFORMANCE_TEST(WritesAreReadBackAndNotifyOnce)
CONNECTOR_CONFORMANCE_TEST(ClientsReadTheNewValueWhenNotified)
CONNECTOR_CONFORMANCE_TEST(ClientsReadTheServerFromAnotherThreadWhileNotified)
CONNECTOR_CONFORMANCE_TEST(EveryChangeNotifiesOnceNamingExactlyTheKeysItChanged)
CONNECTOR_CONFORMANCE_TEST(BoundaryValuesAreAccepted)
CONNECTOR_CONFORMANCE_TEST(InvalidValuesAreRefusedAndChangeNothing)
CONNECTOR_CONFORMANCE_TEST(ReadOnlySettingsRefuseEveryWrite)
CONNECTOR_CONFORMANCE_TEST(ResetToDefaultGivesTheDefaultAndNotifies)
CONNECTOR_CONFORMANCE_TEST(ResetAllGivesEveryWritableSettingItsDefaultInOneNotification)
CONNECTOR_CONFORMANCE_TEST(WritingTheCurrentValueKeepsItAndTheRevisionAccounts)
CONNECTOR_CONFORMANCE_TEST(EveryRegisteredClientIsNotifiedUntilUnregistered)
CONNECTOR_CONFORMANCE_TEST(RevisionGrowsWithEveryNotifyingChange)
CONNECTOR_CONFORMANCE_TEST(CallsFromSeveralThreadsAtOnceEachTakeEffect)
CONNECTOR_CONFORMANCE_TEST(BatchWritesReachClientsAsOneNotificationAtCommit)
CONNECTOR_CONFORMANCE_TEST(DiscardUndoesTheBatchAndNotifiesNobody)
CONNECTOR_CONFORMANCE_TEST(BatchesDoNotNest)
CONNECTOR_CONFORMANCE_TEST(ReloadGivesBackTheSavedValues)
CONNECTOR_CONFORMANCE_TEST(ConcurrentSavesAllSucceed)
CONNECTOR_CONFORMANCE_TEST(ReloadAfterAFailedSaveGivesTheLastSavedValues)

}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz
