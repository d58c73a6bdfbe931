// The conformance suite, run as a server's team runs it (on FakeConfigServer,
// with settings of every kind), and tested as a
// checker: each broken server below keeps every promise but one, and the
// check of that promise must report it, while every check passes on the
// unbroken fake with the same settings.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "ConformanceChecks.h"
#include "connector/testkit/ConfigServerConformance.h"
#include "connector/testkit/FakeConfigServer.h"

namespace {

namespace tavi = quenz::soltra::tavi;
namespace conformance = quenz::soltra::tavi::testkit::conformance;
using quenz::soltra::tavi::testkit::ConfigServerConformance;
using quenz::soltra::tavi::testkit::ConfigServerFactory;
using quenz::soltra::tavi::testkit::FakeConfigServer;

// Settings of every kind: writable and read-only, persistent or not, with a
// full integer range, infinite real bounds and a single choice among them.
void defineSettings(FakeConfigServer& s) {
  const double inf = std::numeric_limits<double>::infinity();
  s.defineBool("panel.beep", true).description("Beep on key press").persistent();
  s.defineBool("device.hasFinisher", false).readOnly();
  s.defineInt("scan.resolution.dpi", 300, 75, 1200).unit("dpi").persistent();
  s.defineInt("power.sleepDelay", 60, std::numeric_limits<std::int64_t>::min(),
              std::numeric_limits<std::int64_t>::max()).unit("s");
  s.defineInt("print.copies.limit", 999, 1, 9999).readOnly();
  s.defineReal("print.margin.top", 4.2, 0.0, 25.0).unit("mm").persistent();
  s.defineReal("scan.gamma", 1.0, -inf, inf);
  s.defineText("network.hostName", "printer", 63).persistent();
  s.defineText("device.serial", "SN-0001", 16).readOnly();
  s.defineChoice("scan.colorMode", "color", {"color", "gray", "mono"}).persistent();
  s.defineChoice("panel.language", "en", {"en"});
  s.defineChoice("device.region", "eu", {"eu", "us"}).readOnly();
}

template <class Server>
ConfigServerFactory factoryOf() {
  return [] {
    auto server = std::make_shared<Server>();
    defineSettings(*server);
    return std::shared_ptr<tavi::IConfigServer>(server);
  };
}

INSTANTIATE_TEST_SUITE_P(Fake, ConfigServerConformance,
                         ::testing::Values(factoryOf<FakeConfigServer>()));

// --- Broken servers, one broken promise each.

// The revision never grows.
struct RevisionThatNeverGrows : FakeConfigServer {
  std::uint64_t getRevision() const override { return 0; }
};

// The default it reports for Boolean settings is not the one reset gives.
struct DefaultThatResetDoesNotGive : FakeConfigServer {
  bool getDefaultBool(const std::string& key) const override {
    return !FakeConfigServer::getDefaultBool(key);
  }
};

// The fake, with a way to make an integer write that notifies nobody.
struct FakeWithQuietIntWrites : FakeConfigServer {
  void setIntQuietly(const std::string& key, std::int64_t value) {
    silent = true;
    struct Reset {
      std::atomic<bool>& flag;
      ~Reset() { flag = false; }
    } reset{silent};
    FakeConfigServer::setInt(key, value);
  }
  void notifyChanged(const std::vector<std::string>& keys) override {
    if (!silent) FakeConfigServer::notifyChanged(keys);
  }
  std::atomic<bool> silent{false};
};

// An integer write takes effect but notifies nobody.
struct WriteThatNotifiesNobody : FakeWithQuietIntWrites {
  void setInt(const std::string& key, std::int64_t value) override { setIntQuietly(key, value); }
};

// An integer write tells the clients before the new value is stored.
struct NotificationBeforeTheWrite : FakeWithQuietIntWrites {
  void setInt(const std::string& key, std::int64_t value) override {
    notifyChanged({key});
    setIntQuietly(key, value);
  }
};

// The catalogue calls a setting read-only, but writes to it succeed.
struct ReadOnlySettingThatAcceptsWrites : FakeConfigServer {
  bool isReadOnly(const std::string& key) const override {
    return key == "print.margin.top" || FakeConfigServer::isReadOnly(key);
  }
};

// Batches only check their nesting: every write notifies at once, and a
// discard undoes nothing.
struct BatchThatNotifiesPerWrite : FakeConfigServer {
  void beginChanges() override {
    if (open) throw std::logic_error("nested");
    open = true;
  }
  void commitChanges() override { end(); }
  void discardChanges() override { end(); }
  void end() {
    if (!open) throw std::logic_error("no batch");
    open = false;
  }
  bool open = false;
};

// Runs `check` on a fresh server from `factory` with GoogleTest's results
// intercepted into `results`, which it reports there instead of to the test.
void runIntercepted(const conformance::Check& check, const ConfigServerFactory& factory,
                    ::testing::TestPartResultArray& results) {
  ::testing::ScopedFakeTestPartResultReporter intercept(
      ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
  std::shared_ptr<tavi::IConfigServer> server = factory();
  check.run(*server);
}

// Runs check `name` on a fresh server from `factory`, with GoogleTest's
// results intercepted, and returns the failures it reported.
std::vector<std::string> failuresOf(const char* name, const ConfigServerFactory& factory) {
  const conformance::Check* found = nullptr;
  for (const conformance::Check& check : conformance::checks())
    if (std::strcmp(check.name, name) == 0) found = &check;
  if (!found) {
    ADD_FAILURE() << "no check named " << name;
    return {};
  }
  ::testing::TestPartResultArray results;
  runIntercepted(*found, factory, results);
  std::vector<std::string> failures;
  for (int i = 0; i < results.size(); ++i)
    if (results.GetTestPartResult(i).failed())
      failures.push_back(results.GetTestPartResult(i).message());
  return failures;
}

TEST(ConformanceChecks, EveryCheckPassesOnTheFakeWithoutSkipping) {
  for (const conformance::Check& check : conformance::checks()) {
    ::testing::TestPartResultArray results;
    runIntercepted(check, factoryOf<FakeConfigServer>(), results);
    for (int i = 0; i < results.size(); ++i)
      ADD_FAILURE() << check.name << " reported on the fake: "
                    << results.GetTestPartResult(i).message();
  }
}

// A server without settings: the checks that need one skip, the others
// (catalogue, unknown keys, batch nesting) pass, and none fails.
TEST(ConformanceChecks, SkipWhatAServerWithoutSettingsCannotShow) {
  const std::set<std::string> runWithoutSettings = {
      "CatalogueListsEachKeyOnceInAscendingOrder", "UnknownKeysAreOutOfRange", "BatchesDoNotNest"};
  const ConfigServerFactory empty = [] { return std::make_shared<FakeConfigServer>(); };
  for (const conformance::Check& check : conformance::checks()) {
    ::testing::TestPartResultArray results;
    runIntercepted(check, empty, results);
    int skips = 0;
    for (int i = 0; i < results.size(); ++i) {
      if (results.GetTestPartResult(i).skipped()) ++skips;
      EXPECT_FALSE(results.GetTestPartResult(i).failed())
          << check.name << ": " << results.GetTestPartResult(i).message();
    }
    EXPECT_EQ(skips, runWithoutSettings.count(check.name) ? 0 : 1) << check.name;
  }
}

TEST(ConformanceChecks, EachIsATestOfTheSuite) {
  std::set<std::string> tests;
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  for (int i = 0; i < unit.total_test_suite_count(); ++i) {
    const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
    if (std::string(suite.name()) != "Fake/ConfigServerConformance") continue;
    for (int j = 0; j < suite.total_test_count(); ++j) {
      std::string name = suite.GetTestInfo(j)->name();
      tests.insert(name.substr(0, name.find('/')));
    }
  }
  std::set<std::string> checks;
  for (const conformance::Check& check : conformance::checks()) checks.insert(check.name);
  // An empty list would also let the two tests above pass without running
  // anything.
  ASSERT_FALSE(checks.empty()) << "the conformance suite lists no checks";
  EXPECT_EQ(tests, checks);
}

struct BrokenCase {
  const char* server;
  ConfigServerFactory factory;
  const char* check;   // the check that must fail
  const char* phrase;  // which some failure of it must contain
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.server; }

class BrokenServer : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenServer, FailsTheCheckOfThePromiseItBreaks) {
  const BrokenCase& c = GetParam();
  ASSERT_TRUE(failuresOf(c.check, factoryOf<FakeConfigServer>()).empty())
      << c.check << " fails on the unbroken fake too";
  const std::vector<std::string> failures = failuresOf(c.check, c.factory);
  bool named = false;
  for (const std::string& f : failures) named = named || f.find(c.phrase) != std::string::npos;
  EXPECT_TRUE(named) << c.check << " reported " << failures.size() << " failures on " << c.server
                     << ", none of them containing \"" << c.phrase << "\""
                     << (failures.empty() ? "" : "; the first: " + failures.front());
}

INSTANTIATE_TEST_SUITE_P(
    OnePromiseEach, BrokenServer,
    ::testing::Values(
        BrokenCase{"RevisionThatNeverGrows", factoryOf<RevisionThatNeverGrows>(),
                   "RevisionGrowsWithEveryNotifyingChange", "the revision did not grow"},
        BrokenCase{"RevisionThatNeverGrows", factoryOf<RevisionThatNeverGrows>(),
                   "WritesAreReadBackAndNotifyOnce", "the revision did not grow"},
        BrokenCase{"DefaultThatResetDoesNotGive", factoryOf<DefaultThatResetDoesNotGive>(),
                   "ResetToDefaultGivesTheDefaultAndNotifies", "not the default"},
        BrokenCase{"DefaultThatResetDoesNotGive", factoryOf<DefaultThatResetDoesNotGive>(),
                   "ResetAllGivesEveryWritableSettingItsDefaultInOneNotification",
                   "not the default"},
        BrokenCase{"WriteThatNotifiesNobody", factoryOf<WriteThatNotifiesNobody>(),
                   "WritesAreReadBackAndNotifyOnce", "notified 0 times, not once"},
        BrokenCase{"NotificationBeforeTheWrite", factoryOf<NotificationBeforeTheWrite>(),
                   "ClientsReadTheNewValueWhenNotified", "not the new value"},
        BrokenCase{"ReadOnlySettingThatAcceptsWrites",
                   factoryOf<ReadOnlySettingThatAcceptsWrites>(),
                   "ReadOnlySettingsRefuseEveryWrite", "accepted the write"},
        BrokenCase{"BatchThatNotifiesPerWrite", factoryOf<BatchThatNotifiesPerWrite>(),
                   "BatchWritesReachClientsAsOneNotificationAtCommit",
                   "notified before commitChanges()"},
        BrokenCase{"BatchThatNotifiesPerWrite", factoryOf<BatchThatNotifiesPerWrite>(),
                   "DiscardUndoesTheBatchAndNotifiesNobody", "did not undo"}),
    [](const ::testing::TestParamInfo<BrokenCase>& param) {
      return std::string(param.param.server) + "_" + param.param.check;
    });

}  // namespace
