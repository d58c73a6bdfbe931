// The conformance suite, run as a server's team runs it (on FakeConfigServer,
// with settings of every kind), and tested as a checker: each broken server
// of tests/conformance/BrokenServers.h breaks one promise, and the suite must
// fail it on exactly the checks of that promise; for every check there is a
// server that it alone fails. A hang fails its check and the next checks
// run; a slow server passes; failures name the promise at its line of
// IConfigServer.h.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BrokenServers.h"
#include "ConformanceChecks.h"
#include "ConformanceWaits.h"
#include "connector/testkit/ConfigServerConformance.h"
#include "connector/testkit/FakeConfigServer.h"

namespace {

namespace conformance = quenz::soltra::tavi::testkit::conformance;
using broken::targetOf;
using conformance::Outcome;
using quenz::soltra::tavi::IConfigServer;
using quenz::soltra::tavi::testkit::ConfigServerConformance;
using quenz::soltra::tavi::testkit::ConfigServerFactory;
using quenz::soltra::tavi::testkit::ConformanceTarget;
using quenz::soltra::tavi::testkit::FakeConfigServer;
using std::chrono::milliseconds;

// The prefix and the suite name together give the registered name "Fake/ConfigServerConformance",
// which EachIsATestOfTheSuite looks up as a literal string. Renaming either here without changing
// it there leaves that test with an empty set of names, and it fails.
INSTANTIATE_TEST_SUITE_P(Fake, ConfigServerConformance,
                         ::testing::Values(targetOf<FakeConfigServer>("FakeConfigServer")));

// The bound for the servers below that hang: short, since no call of a
// server that does not hang takes anywhere near it.
const milliseconds hangs(1500);

// Asks the target's factory for a server on each call, so with a factory that makes a new one each
// time no check sees the values, registrations or open batch of the check before it. The result
// comes back as an Outcome and is not reported to GoogleTest. That is what lets the tests below
// expect a check to fail or to skip without failing themselves.
Outcome outcomeOf(const conformance::Check& check, const ConformanceTarget& target) {
  const std::shared_ptr<IConfigServer> server = target.factory();
  return conformance::runCheck(check, server, target);
}

// Used only for the text of assertion messages. Any kind other than Passed and Skipped reads as
// "failed", so a further kind added to Outcome would need its own branch here.
std::string kindOf(const Outcome& outcome) {
  return outcome.kind == Outcome::Passed ? "passed" : outcome.kind == Outcome::Skipped ? "skipped"
                                                                                        : "failed";
}

TEST(ConformanceChecks, EveryCheckPassesOnTheFakeWithoutSkipping) {
  // Walks the list of checks, not the registered tests, so a newly listed check is covered without
  // a change here.
  for (const conformance::Check& check : conformance::checks()) {
    const Outcome outcome = outcomeOf(check, targetOf<FakeConfigServer>("FakeConfigServer"));
    // Compares with Passed, not merely against Failed: a check that skipped on the fake would have
    // shown nothing about it, and the broken servers would then have no working counterpart to
    // differ from.
    EXPECT_EQ(outcome.kind, Outcome::Passed)
        << check.name << " " << kindOf(outcome) << " on the fake: "
        << conformance::describeFailure(check, outcome);
  }
}

// A server without settings: the checks that need one skip, the others
// (catalogue, unknown keys, no-op changes, batch nesting, registration
// without a change) pass, and none fails.
TEST(ConformanceChecks, SkipWhatAServerWithoutSettingsCannotShow) {
  // These must equal the names in checks() letter for letter. A check that is renamed, or a new
  // one that needs no setting, has to be entered here; otherwise the loop expects it to skip and
  // reports its pass as a mismatch.
  const std::set<std::string> runWithoutSettings = {
      "CatalogueListsEachKeyOnceInAscendingOrder", "UnknownKeysAreOutOfRange",
      "ChangesThatChangeNoValueNotifyNobodyAndKeepTheRevision", "BatchesDoNotNest",
      "UnregisteringRemovesOneRegistrationTheEarliest"};
  // The lambda makes a fresh fake on each call and defines no setting on it, so nothing one check
  // writes or registers reaches the next.
  const ConformanceTarget empty =
      ConfigServerFactory([] { return std::make_shared<FakeConfigServer>(); });
  for (const conformance::Check& check : conformance::checks()) {
    const Outcome outcome = outcomeOf(check, empty);
    // Each check has exactly one right result here. BatchesDoNotNest is in the set and must pass;
    // ReloadGivesBackTheLastSavedValues is not and must skip. Failed is wrong for both, and so is
    // a pass where a skip is expected, since that check would have passed without a setting to
    // look at.
    EXPECT_EQ(outcome.kind, runWithoutSettings.count(check.name) ? Outcome::Passed : Outcome::Skipped)
        << check.name << " " << kindOf(outcome) << ": " << outcome.found;
  }
}

// Compares two lists that are kept separately: the tests GoogleTest has registered and the entries
// of checks(). A check without a test would never run for a server's team, and a test without a
// check would go untried against the broken servers.
TEST(ConformanceChecks, EachIsATestOfTheSuite) {
  std::set<std::string> tests;
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  // The total counts include suites and tests that a command-line filter leaves out, so the
  // comparison holds even when only this test is selected.
  for (int i = 0; i < unit.total_test_suite_count(); ++i) {
    const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
    if (std::string(suite.name()) != "Fake/ConfigServerConformance") continue;
    for (int j = 0; j < suite.total_test_count(); ++j) {
      std::string name = suite.GetTestInfo(j)->name();
      // GoogleTest names a parameterised test "Name/parameter", so "BatchesDoNotNest/0" is cut to
      // "BatchesDoNotNest". The set then merges the entries of several parameters into one. A name
      // without a slash is kept whole, because find() gives npos and substr() takes that as the
      // full length.
      tests.insert(name.substr(0, name.find('/')));
    }
  }
  std::set<std::string> checks;
  for (const conformance::Check& check : conformance::checks()) checks.insert(check.name);
  // An empty list would also let the tests above pass without running anything.
  ASSERT_FALSE(checks.empty()) << "the conformance suite lists no checks";
  // Set equality catches a difference in either direction, and GoogleTest prints both sets when
  // they differ.
  EXPECT_EQ(tests, checks);
}

// --- Broken servers

struct BrokenCase {
  // Also becomes the last part of the GoogleTest name of the case, so it must be unique in the
  // table and hold only letters, digits and underscores.
  const char* server;
  ConformanceTarget target;
  // Exactly the checks that must fail (a broken promise may show in
  // several); the first's failure must contain `phrase`.
  std::vector<std::string> failing;
  // Searched for as a plain substring of the whole failure description of failing.front(). The
  // descriptions of the other listed checks are not compared with it, so the check whose wording
  // matters has to stand first in the list.
  const char* phrase;
  // Whether every check runs on it; false for servers that hang in several
  // checks, where only the listed ones run.
  bool everyCheck;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it, the
// listing of each case would show the raw bytes of the struct.
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.server; }

// Builds a case with one failing check and everyCheck set, the combination that
// EachCheckIsTheOnlyOneToFailSomeBrokenServer counts. A bound of 0 leaves the target without one
// of its own, so hangBoundFor() takes the environment variable or, failing that, 20 seconds.
// Servers that block pass `hangs` so that their failure does not cost that long.
template <class Server>
BrokenCase only(const char* server, const char* check, const char* phrase,
                milliseconds bound = milliseconds(0)) {
  // Aggregate initialisation in the order of the fields: server, target, failing, phrase,
  // everyCheck. A field inserted or moved in BrokenCase must be matched here and in the braced
  // entries at the end of the table.
  return {server, targetOf<Server>(server, bound), {check}, phrase, true};
}

const std::vector<BrokenCase>& brokenCases() {
  // Built once, at the first call, and then shared by the instantiation and by the test that reads
  // the table, so both see the same cases.
  static const std::vector<BrokenCase> all = {
      // Each the only server of its check: every other check passes on it.
      only<broken::CatalogueInDescendingOrder>("CatalogueInDescendingOrder",
                                               "CatalogueListsEachKeyOnceInAscendingOrder",
                                               "listSettings() is not strictly ascending"),
      only<broken::DescriptionOfAnyKey>("DescriptionOfAnyKey", "UnknownKeysAreOutOfRange",
                                        "getDescription(\"conformance.no.such.setting\") returned"),
      only<broken::UnknownKeyRefusedAsInvalidArgument>(
          "UnknownKeyRefusedAsInvalidArgument", "UnknownKeysAreOutOfRange",
          "getUnit(\"conformance.no.such.setting\") threw std::invalid_argument"),
      only<broken::UnknownKeyIndexedByItsWrite>("UnknownKeyIndexedByItsWrite",
                                                "UnknownKeysAreOutOfRange",
                                                "a refused write defined the key"),
      only<broken::IntegerReadsOfRealSettings>("IntegerReadsOfRealSettings",
                                               "OperationsOfAnotherTypeAreInvalidArguments",
                                               "getInt(\"print.margin.top\") returned"),
      only<broken::ChoicesWithoutTheDefault>("ChoicesWithoutTheDefault",
                                             "ValuesAndDefaultsLieInTheirRanges",
                                             "is not one of {"),
      only<broken::TextOfTheMostBytesRefused>("TextOfTheMostBytesRefused",
                                              "ValuesWithinTheLimitsAreAcceptedAndReadBack",
                                              "though the value lies within the limits"),
      only<broken::TextLimitInCharacters>(
          "TextLimitInCharacters", "InvalidValuesAreRefusedAndChangeNothing",
          "more bytes than the maximum length, in fewer two-byte characters"),
      only<broken::ChoiceIgnoringCase>("ChoiceIgnoringCase", "InvalidValuesAreRefusedAndChangeNothing",
                                       "a choice in other letter case"),
      only<broken::ReadOnlySettingThatAcceptsWrites>("ReadOnlySettingThatAcceptsWrites",
                                                     "ReadOnlySettingsRefuseEveryWrite",
                                                     "returned, where it must throw"),
      only<broken::ResetOfIntegersGivesTheMinimum>("ResetOfIntegersGivesTheMinimum",
                                                   "ResetToDefaultGivesTheDefault",
                                                   "not its default 60"),
      only<broken::ResetAllLeavesRealSettings>("ResetAllLeavesRealSettings",
                                               "ResetAllGivesEveryWritableSettingItsDefault",
                                               "not its default"),
      only<broken::ResetAllNamingEveryWritableSetting>(
          "ResetAllNamingEveryWritableSetting",
          "EveryChangeNotifiesOnceNamingExactlyTheKeysItChanged",
          "names keys whose value did not change"),
      only<broken::ResetAllNamingPersistentKeysTwice>(
          "ResetAllNamingPersistentKeysTwice",
          "EveryChangeNotifiesOnceNamingExactlyTheKeysItChanged", "} names a key twice;"),
      only<broken::NotifiesFromAHelperThread>("NotifiesFromAHelperThread",
                                              "ClientsAreNotifiedBeforeTheChangeReturnsOnItsThread",
                                              "on another thread than the one that made the change"),
      only<broken::NotifiesBeforeItStores>("NotifiesBeforeItStores",
                                           "ClientsReadTheNewValueWhenNotified",
                                           "in its callback, but once the change had returned"),
      only<broken::RecursiveLockHeldWhileNotifying>(
          "RecursiveLockHeldWhileNotifying", "ClientsReadTheServerFromAnotherThreadWhileNotified",
          "a hang: no call of the server returned", hangs),
      only<broken::OneLockForWritesAndNotifications>(
          "OneLockForWritesAndNotifications", "ClientsMayCallEveryOperationFromTheirCallback",
          "a hang: no call of the server returned", hangs),
      only<broken::ReloadNotifiesUnderItsStoreLock>(
          "ReloadNotifiesUnderItsStoreLock", "ClientsMayCallEveryOperationFromTheirCallback",
          "a hang: no call of the server returned", hangs),
      only<broken::SaveWaitsForTheReloadInProgress>(
          "SaveWaitsForTheReloadInProgress", "ClientsMayCallEveryOperationFromTheirCallback",
          "with a client whose callback calls save()", hangs),
      only<broken::UnregisterWaitsForTheClientsCalls>(
          "UnregisterWaitsForTheClientsCalls", "ClientsMayCallEveryOperationFromTheirCallback",
          "with a ConfigSubscription whose callback resets it", hangs),
      only<broken::WriteOfTheCurrentValueNotifies>(
          "WriteOfTheCurrentValueNotifies", "ChangesThatChangeNoValueNotifyNobodyAndKeepTheRevision",
          "no value changed, but a registered client was notified once"),
      only<broken::ResetAllNotifiesWhenNothingChanged>(
          "ResetAllNotifiesWhenNothingChanged",
          "ChangesThatChangeNoValueNotifyNobodyAndKeepTheRevision",
          "tried:   resetAllToDefaults() with every setting at its default"),
      only<broken::ReloadNotifiesWhenNothingChanged>(
          "ReloadNotifiesWhenNothingChanged", "ChangesThatChangeNoValueNotifyNobodyAndKeepTheRevision",
          "tried:   reload() right after save()"),
      only<broken::RevisionThatNeverGrows>("RevisionThatNeverGrows",
                                           "RevisionGrowsBeforeClientsAreNotified",
                                           "not more than the 0 from before the change"),
      only<broken::NotifiesEachClientOnce>("NotifiesEachClientOnce",
                                           "EveryRegisteredClientIsNotifiedUntilUnregistered",
                                           "client A was notified once and client B once, where A "
                                           "must be notified twice"),
      only<broken::RemovesTheLatestRegistration>("RemovesTheLatestRegistration",
                                                 "UnregisteringRemovesOneRegistrationTheEarliest",
                                                 "it must remove the earliest"),
      only<broken::IntegerStoredAByteAtATime>("IntegerStoredAByteAtATime",
                                              "ReadsMayOverlapWritesFromAnyThread",
                                              "a value no thread wrote"),
      only<broken::RevisionClearedWhileAnIntegerIsWritten>(
          "RevisionClearedWhileAnIntegerIsWritten", "ReadsMayOverlapWritesFromAnyThread",
          "getRevision() went back from"),
      only<broken::WritesThatRefuseToOverlap>("WritesThatRefuseToOverlap",
                                              "CallsFromSeveralThreadsAtOnceEachTakeEffect",
                                              "another write is in progress"),
      only<broken::CommitNamingCurrentValueWrites>("CommitNamingCurrentValueWrites",
                                                   "BatchWritesReachClientsAsOneNotificationAtCommit",
                                                   "names keys whose value did not change"),
      only<broken::CommitNamingKeysWrittenBack>("CommitNamingKeysWrittenBack",
                                                "BatchWritesReachClientsAsOneNotificationAtCommit",
                                                "names keys whose value did not change"),
      only<broken::DiscardThatKeepsTheWrites>("DiscardThatKeepsTheWrites",
                                              "DiscardUndoesTheBatchAndNotifiesNobody",
                                              "after the discard, not"),
      only<broken::NestedBatchesAccepted>("NestedBatchesAccepted", "BatchesDoNotNest",
                                          "beginChanges() returned, where it must throw"),
      only<broken::StoreThatKeepsItsFirstSave>("StoreThatKeepsItsFirstSave",
                                               "ReloadGivesBackTheLastSavedValues",
                                               "after the reload, not 300"),
      only<broken::SaveDuringABatchStoresItsWrites>("SaveDuringABatchStoresItsWrites",
                                                    "SaveDuringABatchStoresTheCommittedValues",
                                                    "after the reload, not"),
      only<broken::SavesThatCollide>("SavesThatCollide", "ConcurrentSavesAllSucceed",
                                     "save() calls made at once threw"),
      only<broken::FailedSaveThatLosesTheStore>("FailedSaveThatLosesTheStore",
                                                "ReloadAfterAFailedSaveGivesTheLastSavedValues",
                                                "after the reload, not"),
      // Servers whose broken promise shows in more than one check.
      {"RemovesEveryRegistration", targetOf<broken::RemovesEveryRegistration>("RemovesEveryRegistration"),
       {"UnregisteringRemovesOneRegistrationTheEarliest",
        "EveryRegisteredClientIsNotifiedUntilUnregistered"},
       "the removal released both registrations, not one", true},
      {"DefaultThatResetDoesNotGive",
       targetOf<broken::DefaultThatResetDoesNotGive>("DefaultThatResetDoesNotGive"),
       {"ResetToDefaultGivesTheDefault", "ResetAllGivesEveryWritableSettingItsDefault"},
       "not its default", true},
      {"NotificationNamingUnchangedKeys",
       targetOf<broken::NotificationNamingUnchangedKeys>("NotificationNamingUnchangedKeys"),
       {"EveryChangeNotifiesOnceNamingExactlyTheKeysItChanged",
        "BatchWritesReachClientsAsOneNotificationAtCommit"},
       "names keys whose value did not change", false},
      {"WriteThatNotifiesNobody", targetOf<broken::WriteThatNotifiesNobody>("WriteThatNotifiesNobody"),
       {"EveryChangeNotifiesOnceNamingExactlyTheKeysItChanged",
        "ClientsAreNotifiedBeforeTheChangeReturnsOnItsThread",
        "CallsFromSeveralThreadsAtOnceEachTakeEffect"},
       "was notified not at all (none), not once", false},
      {"NotificationBeforeTheWrite",
       targetOf<broken::NotificationBeforeTheWrite>("NotificationBeforeTheWrite"),
       {"ClientsReadTheNewValueWhenNotified", "RevisionGrowsBeforeClientsAreNotified"},
       "in its callback, but once the change had returned", false},
      {"ResetThatNotifiesBeforeItStores",
       targetOf<broken::ResetThatNotifiesBeforeItStores>("ResetThatNotifiesBeforeItStores"),
       {"ClientsReadTheNewValueWhenNotified", "RevisionGrowsBeforeClientsAreNotified"},
       "in its callback, but once the change had returned", false},
      {"BatchThatNotifiesPerWrite",
       targetOf<broken::BatchThatNotifiesPerWrite>("BatchThatNotifiesPerWrite"),
       {"BatchWritesReachClientsAsOneNotificationAtCommit", "DiscardUndoesTheBatchAndNotifiesNobody"},
       "before commitChanges()", false},
      {"ResetInBatchThatNotifiesAtOnce",
       targetOf<broken::ResetInBatchThatNotifiesAtOnce>("ResetInBatchThatNotifiesAtOnce"),
       {"BatchWritesReachClientsAsOneNotificationAtCommit"}, "before commitChanges()", false},
      {"LockHeldWhileNotifying",
       targetOf<broken::LockHeldWhileNotifying>("LockHeldWhileNotifying", hangs),
       {"ClientsReadTheNewValueWhenNotified"}, "a hang: no call of the server returned", false},
  };
  // A reference to the static is returned, so a caller can iterate over it without copying the
  // targets and their factories.
  return all;
}

class BrokenServer : public ::testing::TestWithParam<BrokenCase> {};

// Runs the checks against one broken server and demands agreement both ways: a listed check must
// fail, and an unlisted one that runs must not. It then looks at the wording of the first listed
// failure, so that a check failing for some unrelated reason does not count as having found the
// fault.
TEST_P(BrokenServer, FailsExactlyTheChecksOfThePromiseItBreaks) {
  const BrokenCase& c = GetParam();
  // Keeps the outcomes of the failed checks so that the wording can be examined after the loop.
  // Running the check a second time for its message would cost another full hang bound on a server
  // that blocks.
  std::map<std::string, Outcome> failed;
  for (const conformance::Check& check : conformance::checks()) {
    const bool listed =
        std::find(c.failing.begin(), c.failing.end(), check.name) != c.failing.end();
    // With everyCheck false, an unlisted check is passed over and nothing is claimed about it. On
    // LockHeldWhileNotifying, for example, one check runs and the test waits through one hang of
    // 1.5 seconds instead of one for each check that blocks.
    if (!c.everyCheck && !listed) continue;
    const Outcome outcome = outcomeOf(check, c.target);
    if (outcome.kind == Outcome::Failed) failed[check.name] = outcome;
    // An EXPECT, so that one mismatch does not hide the others on the same server. A skip counts
    // as not failing: that is accepted for an unlisted check but is a mismatch for a listed one.
    EXPECT_EQ(outcome.kind == Outcome::Failed, listed)
        << check.name << " " << kindOf(outcome) << " on " << c.server << ": "
        << conformance::describeFailure(check, outcome);
  }
  // front() needs a non-empty list, so each entry of the table must name at least one failing
  // check.
  const std::map<std::string, Outcome>::const_iterator first = failed.find(c.failing.front());
  // Must be an ASSERT: the lines below read first->second, which does not exist when the iterator
  // is end().
  ASSERT_NE(first, failed.end()) << c.failing.front() << " did not fail on " << c.server;
  // findCheck() gets a name that is known to exist at this point, because an entry in `failed` is
  // only made under the name of a check that checks() listed.
  const std::string reported =
      conformance::describeFailure(*conformance::findCheck(c.failing.front()), first->second);
  // The full report is printed on a mismatch, so a deliberate change to a check's wording can be
  // carried over into the table's phrase.
  EXPECT_NE(reported.find(c.phrase), std::string::npos)
      << c.failing.front() << " on " << c.server << " reported:\n"
      << reported << "\nwhich does not contain \"" << c.phrase << "\"";
}

// The trailing lambda names each case after its server in place of an index, giving for instance
// "OnePromiseEach/BrokenServer.FailsExactlyTheChecksOfThePromiseItBreaks/SavesThatCollide". A
// single server can then be picked with a filter, and the names stay put when entries are
// inserted.
INSTANTIATE_TEST_SUITE_P(OnePromiseEach, BrokenServer, ::testing::ValuesIn(brokenCases()),
                         [](const ::testing::TestParamInfo<BrokenCase>& param) {
                           return std::string(param.param.server);
                         });

// Every check has a broken server of its own, which no other check fails:
// a check that stopped finding its fault would fail that server's test.
TEST(ConformanceChecks, EachCheckIsTheOnlyOneToFailSomeBrokenServer) {
  // Reads only the table and runs no server; that the listed check really fails alone is
  // established by the BrokenServer tests. Both conditions below are needed.
  // ResetInBatchThatNotifiesAtOnce lists a single check, but everyCheck is false, so the other
  // checks were never tried on it and it does not count. CommitNamingCurrentValueWrites, with
  // everyCheck true, is what covers that same check.
  std::set<std::string> caughtAlone;
  for (const BrokenCase& c : brokenCases())
    if (c.everyCheck && c.failing.size() == 1) caughtAlone.insert(c.failing.front());
  // A new check therefore needs a broken server added through only() before this passes.
  for (const conformance::Check& check : conformance::checks())
    EXPECT_EQ(caughtAlone.count(check.name), 1u)
        << check.name << " has no broken server that it alone fails";
}

// --- Failures as GoogleTest reports them

// A phrase of the line of IConfigServer.h that each check's failure points at.
const std::map<std::string, std::string>& promiseLines() {
  // Keyed by check name. Each phrase has to fit within one line of the header, because the test
  // below searches a single line; rewrapping a comment in IConfigServer.h can split a phrase and
  // calls for a shorter one here. Two checks may share a phrase, as the two on calls from any
  // thread do.
  static const std::map<std::string, std::string> lines = {
      {"CatalogueListsEachKeyOnceInAscendingOrder", "Every key the server holds, in ascending order"},
      {"UnknownKeysAreOutOfRange", "std::out_of_range for a key it does not hold"},
      {"OperationsOfAnotherTypeAreInvalidArguments", "a value of the wrong type"},
      {"ValuesAndDefaultsLieInTheirRanges", "a value must lie in [minimum, maximum]"},
      {"ValuesWithinTheLimitsAreAcceptedAndReadBack", "Gives integer setting `key` the value"},
      {"InvalidValuesAreRefusedAndChangeNothing", "A refused call changes nothing and notifies nobody"},
      {"ReadOnlySettingsRefuseEveryWrite", "A read-only setting is fixed"},
      {"ResetToDefaultGivesTheDefault", "Gives the setting its default value"},
      {"ResetAllGivesEveryWritableSettingItsDefault", "Gives every writable setting its default"},
      {"EveryChangeNotifiesOnceNamingExactlyTheKeysItChanged",
       "is notified once per change, with the keys whose value differs"},
      {"ClientsAreNotifiedBeforeTheChangeReturnsOnItsThread", "When clients hear of a change"},
      {"ClientsReadTheNewValueWhenNotified", "a client that reads the server in"},
      {"ClientsReadTheServerFromAnotherThreadWhileNotified",
       "Reads from other threads return while a callback runs"},
      {"ClientsMayCallEveryOperationFromTheirCallback",
       "On the notifying thread it may call any operation"},
      {"ChangesThatChangeNoValueNotifyNobodyAndKeepTheRevision",
       "A change after which no value differs notifies nobody"},
      {"RevisionGrowsBeforeClientsAreNotified", "grows by at least one with every change that notifies"},
      {"EveryRegisteredClientIsNotifiedUntilUnregistered", "Adds a registration of `client`"},
      {"UnregisteringRemovesOneRegistrationTheEarliest", "Removes one registration of `client`"},
      {"ReadsMayOverlapWritesFromAnyThread", "Reads of values, defaults, limits, the catalogue"},
      {"CallsFromSeveralThreadsAtOnceEachTakeEffect", "Every operation may be called from any thread"},
      {"BatchWritesReachClientsAsOneNotificationAtCommit", "Ends the batch: one change"},
      {"DiscardUndoesTheBatchAndNotifiesNobody", "Ends the batch, undoing every write"},
      {"BatchesDoNotNest", "Batches do not nest"},
      {"ReloadGivesBackTheLastSavedValues", "Gives the persistent settings the values of the last save"},
      {"SaveDuringABatchStoresTheCommittedValues", "during a batch, the values from before"},
      {"ConcurrentSavesAllSucceed", "Every operation may be called from any thread"},
      {"ReloadAfterAFailedSaveGivesTheLastSavedValues",
       "the store then holds what the last save that succeeded wrote"},
  };
  return lines;
}

std::vector<std::string> headerLines() {
  std::ifstream header(CONNECTOR_SOURCE_DIR "/include/connector/IConfigServer.h");
  std::vector<std::string> lines;
  for (std::string line; std::getline(header, line);) lines.push_back(line);
  return lines;
}

// Guards the line numbers that failures are reported at. An edit that moves lines in
// IConfigServer.h without the checks following would send a reader to the wrong promise.
TEST(ConformanceReport, EachCheckPointsAtTheLineOfIConfigServerHThatStatesItsPromise) {
  const std::vector<std::string> lines = headerLines();
  ASSERT_FALSE(lines.empty()) << "IConfigServer.h could not be read";
  for (const conformance::Check& check : conformance::checks()) {
    // The map is const, so it is searched with find(). A check without an entry stops the test by
    // name at the next line, before phrase->second is read.
    const auto phrase = promiseLines().find(check.name);
    ASSERT_NE(phrase, promiseLines().end()) << check.name;
    ASSERT_GT(check.line, 0) << check.name;
    ASSERT_LE(static_cast<std::size_t>(check.line), lines.size()) << check.name;
    EXPECT_NE(lines[static_cast<std::size_t>(check.line) - 1].find(phrase->second), std::string::npos)
        << check.name << " points at line " << check.line << " of IConfigServer.h, \""
        << lines[static_cast<std::size_t>(check.line) - 1] << "\", which does not say \""
        << phrase->second << "\"";
  }
}

// One fault, one failure: at the promise's line of the header, naming the
// promise, the setting, the value tried and what the server did.
TEST(ConformanceReport, AFaultIsOneFailureNamingThePromiseTheSettingAndTheValueTried) {
  // Any pair of a check and a server that fails it would serve, but the setting, the tried value
  // and the finding expected below belong to this pair.
  const conformance::Check& check = *conformance::findCheck("InvalidValuesAreRefusedAndChangeNothing");
  // Run before the interceptor is set up, so `results` collects only what report() itself
  // produces.
  const Outcome outcome = outcomeOf(check, targetOf<broken::ChoiceIgnoringCase>("ChoiceIgnoringCase"));
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter intercept(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    // Inside this scope the failure goes into `results` and does not fail the running test. Only
    // results of the current thread are intercepted, so report() has to raise its failure on the
    // calling thread to be seen here.
    conformance::report(check, outcome);
  }
  // An ASSERT because GetTestPartResult(0) below needs an entry. It also states the rule itself:
  // one fault gives one failure, not one for each assertion along the way.
  ASSERT_EQ(results.size(), 1);
  const ::testing::TestPartResult& failure = results.GetTestPartResult(0);
  EXPECT_TRUE(failure.failed());
  // The failure carries the header's path as written in an #include, not the path of a test
  // source, so a tool that jumps to failures opens the promise.
  EXPECT_STREQ(failure.file_name(), "connector/IConfigServer.h");
  EXPECT_EQ(failure.line_number(), check.line);
  const std::string message = failure.message();
  // Each part is searched for separately, so their presence is checked but not their order or what
  // stands between them.
  for (const std::string& part :
       {std::string("the server breaks the promise: ") + check.promise,
        std::string("setting: panel.language (choice, writable)"),
        std::string("tried:   setChoice(\"panel.language\", \"EN\" (2 bytes)), a choice in other "
                    "letter case"),
        std::string("found:   setChoice(\"panel.language\", \"EN\" (2 bytes)) returned, where it "
                    "must throw std::invalid_argument")})
    EXPECT_NE(message.find(part), std::string::npos) << "no \"" << part << "\" in:\n" << message;
}

TEST(ConformanceReport, ASkipSaysWhatTheServerLacks) {
  const conformance::Check& check =
      *conformance::findCheck("ReloadAfterAFailedSaveGivesTheLastSavedValues");
  ConformanceTarget target = targetOf<FakeConfigServer>("without failNextSave");
  // Takes away the means of provoking a failed save, which the check depends on. The target is a
  // local object, so other tests keep theirs.
  target.failNextSave = nullptr;
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter intercept(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    // The skip is intercepted as well; otherwise this test would itself be shown as skipped.
    conformance::report(check, outcomeOf(check, target));
  }
  ASSERT_EQ(results.size(), 1);
  // GoogleTest records a skip as a result of its own kind, separate from success and failure, so
  // it appears in `results` like a failure does.
  EXPECT_TRUE(results.GetTestPartResult(0).skipped());
  EXPECT_NE(std::string(results.GetTestPartResult(0).message())
                .find("the server holds no way to make a save fail (ConformanceTarget::failNextSave)"),
            std::string::npos)
      << results.GetTestPartResult(0).message();
}

// --- Hangs and slow servers

// Sets an environment variable for the scope, and puts back what was there.
class ScopedEnvironment {
 public:
  // A null `value` removes the variable for the scope, which differs from setting it to an empty
  // string. The change applies to the whole process, so the object has to be alive while the code
  // under test reads the variable.
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    // Copies the text before the variable is changed, since the pointer from getenv() may no
    // longer be valid after setenv() or unsetenv().
    if (had_) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // Nested scopes on one variable restore properly because destruction runs in reverse order: the
  // inner one puts back the outer one's value, and the outer one the original.
  ~ScopedEnvironment() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }
  // A copy would restore the variable a second time, possibly over a value set since.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object.
  const char* name_;
  // Tells a variable that was not set from one set to an empty string; old_ is empty in both
  // cases, but the first has to be unset again.
  bool had_;
  std::string old_;
};

TEST(ConformanceHangs, AHangFailsItsCheckOnceAndTheNextCheckRuns) {
  // The count runs on for the whole program, and the hanging cases of BrokenServer may already
  // have raised it, so the test compares against the value at its start and not against 0.
  const std::size_t before = conformance::abandonedChecks();
  const conformance::Check& calls = *conformance::findCheck("ClientsMayCallEveryOperationFromTheirCallback");
  const Outcome hung = outcomeOf(
      calls, targetOf<broken::OneLockForWritesAndNotifications>("OneLock", milliseconds(500)));
  // The remaining expectations read the description of a hang, which only a failed outcome has.
  ASSERT_EQ(hung.kind, Outcome::Failed);
  // Separates a hang from an ordinary failure of the same check.
  EXPECT_TRUE(hung.hung);
  EXPECT_NE(hung.found.find("no call of the server returned for 500 ms (the hang bound, "
                            "ConformanceTarget::hangBound)"),
            std::string::npos)
      << hung.found;
  // The calls blocked: the change, and the write its client's callback makes.
  EXPECT_NE(hung.found.find("Calls in progress: "), std::string::npos) << hung.found;
  // The check goes through several kinds of callback. This pins the failure to the one whose
  // callback writes, the call that blocks on a server with one lock for writes and notifications.
  EXPECT_NE(hung.tried.find("with a client whose callback calls a write of"), std::string::npos)
      << hung.tried;
  // Exactly one more: a hung check is given up once and not retried.
  EXPECT_EQ(conformance::abandonedChecks(), before + 1);
  // The program goes on: another check on another such server passes.
  const Outcome next = outcomeOf(*conformance::findCheck("ClientsReadTheNewValueWhenNotified"),
                                 targetOf<broken::OneLockForWritesAndNotifications>("OneLock"));
  // The table lists only ClientsMayCallEveryOperationFromTheirCallback as failing on this server,
  // so this check has to pass, and it must do so although the earlier check was abandoned in the
  // same process.
  EXPECT_EQ(next.kind, Outcome::Passed) << next.found;
}

// Five saves of 500 ms, serialised: longer than the bound together, each
// well within it. The bound counts from the last call that returned.
TEST(ConformanceHangs, ASlowServerThatKeepsReturningPasses) {
  const Outcome outcome = outcomeOf(*conformance::findCheck("ConcurrentSavesAllSucceed"),
                                    targetOf<broken::SlowFirstSaves>("SlowFirstSaves",
                                                                     milliseconds(2000)));
  // The saves take about 2500 ms in all against a bound of 2000 ms, so a bound measured from the
  // start of the check would fail here, while the longest gap between two returns is about 500 ms.
  EXPECT_EQ(outcome.kind, Outcome::Passed) << outcome.found;
}

TEST(ConformanceHangs, TheBoundIsTheTargetsThenTheEnvironmentsThenTwentySeconds) {
  // Not const, because one target is used throughout and its own bound is switched on and off
  // below.
  ConformanceTarget target = targetOf<FakeConfigServer>("FakeConfigServer");
  {
    // Removes a value the developer or the build may have set, which would otherwise hide the
    // default.
    const ScopedEnvironment unset(conformance::hangBoundVariable, nullptr);
    const conformance::HangBound bound = conformance::hangBoundFor(target);
    EXPECT_EQ(bound.bound, milliseconds(20000));
    // The source is part of the result because the hang message names it, telling the reader which
    // knob to turn.
    EXPECT_EQ(bound.source, "the default");
  }
  {
    // Fractions of a second are accepted: 2.5 becomes 2500 ms.
    const ScopedEnvironment set(conformance::hangBoundVariable, "2.5");
    const conformance::HangBound bound = conformance::hangBoundFor(target);
    EXPECT_EQ(bound.bound, milliseconds(2500));
    EXPECT_EQ(bound.source, "CONNECTOR_CONFORMANCE_HANG_SECONDS");
    target.hangBound = milliseconds(700);
    // The variable still says 2.5 seconds at this point, so getting 700 ms shows that the target's
    // bound takes precedence and is not merely a fallback.
    EXPECT_EQ(conformance::hangBoundFor(target).bound, milliseconds(700)) << "the target's wins";
    // Zero means that the target has no bound of its own. Without this reset, the blocks below
    // would get 700 ms and never look at the variable.
    target.hangBound = milliseconds(0);
  }
  {
    // A day is the longest bound the variable may set, and is accepted.
    const ScopedEnvironment set(conformance::hangBoundVariable, "86400");
    // 86400 seconds times 1000 gives 86400000 ms. The value "86400.5" in the list below lies half
    // a second past this limit and is refused.
    EXPECT_EQ(conformance::hangBoundFor(target).bound, milliseconds(86400000));
  }
  // Covers text that is no number, zero, a negative value, values past the limit and a number with
  // a unit after it. Each is refused as a whole: "2s" is not read as 2.
  for (const char* bad : {"soon", "0", "-3", "86400.5", "1e9", "2s"}) {
    const ScopedEnvironment set(conformance::hangBoundVariable, bad);
    EXPECT_THROW(conformance::hangBoundFor(target), std::invalid_argument) << bad;
    // The suite says so in each check rather than guess a bound.
    const Outcome outcome = outcomeOf(*conformance::findCheck("BatchesDoNotNest"), target);
    // Here the same mistake arrives as a failed outcome and not as an exception, so in the suite
    // it shows up as a failing check with an explanation.
    EXPECT_EQ(outcome.kind, Outcome::Failed) << bad;
    // The searched text stops before the closing quote, for example
    // CONNECTOR_CONFORMANCE_HANG_SECONDS="soon, so the message must quote the value as it was
    // given.
    EXPECT_NE(outcome.found.find(std::string("CONNECTOR_CONFORMANCE_HANG_SECONDS=\"") + bad),
              std::string::npos)
        << outcome.found;
  }
}

TEST(ConformanceHangs, TheEnvironmentsBoundIsTheOneAHangWaitsFor) {
  const ScopedEnvironment set(conformance::hangBoundVariable, "1.25");
  // targetOf() gets no bound here on purpose: one passed in would win over the variable, and the
  // message would name ConformanceTarget::hangBound as its source.
  const Outcome hung =
      outcomeOf(*conformance::findCheck("ClientsMayCallEveryOperationFromTheirCallback"),
                targetOf<broken::ReloadNotifiesUnderItsStoreLock>("ReloadNotifiesUnderItsStoreLock"));
  ASSERT_EQ(hung.kind, Outcome::Failed);
  // The bound of 1250 ms is written as "1.25 s", whereas the 500 ms bound of the earlier hang test
  // appears in milliseconds.
  EXPECT_NE(hung.found.find("for 1.25 s (the hang bound, CONNECTOR_CONFORMANCE_HANG_SECONDS)"),
            std::string::npos)
      << hung.found;
  // This server blocks in reload(), so the description of what was tried has to name that call.
  EXPECT_NE(hung.tried.find("reload()"), std::string::npos) << hung.tried;
}

}  // namespace
