// The conformance suite, run as a server's team runs it (on FakeConfigServer,
// with settings of every kind), and tested as a
// checker: each broken server below keeps every promise but one, and the
// check of that promise must report it, while every check passes on the
// unbroken fake with the same settings.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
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
using quenz::soltra::tavi::testkit::ConformanceTarget;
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

// A target for a fake or a server derived from it, with its settings, whose
// saves fail through the fake's own control.
template <class Server>
ConformanceTarget factoryOf(const char* name = "FakeConfigServer") {
  ConformanceTarget target(name, [] {
    auto server = std::make_shared<Server>();
    defineSettings(*server);
    return std::shared_ptr<tavi::IConfigServer>(server);
  });
  target.failNextSave = [](tavi::IConfigServer& s) {
    dynamic_cast<FakeConfigServer&>(s).failNextSave();
  };
  return target;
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

// The fake, with a way to make a reset that notifies nobody.
struct FakeWithQuietResets : FakeConfigServer {
  void resetQuietly(const std::string& key) {
    silent = true;
    struct Reset {
      std::atomic<bool>& flag;
      ~Reset() { flag = false; }
    } reset{silent};
    FakeConfigServer::resetToDefault(key);
  }
  void notifyChanged(const std::vector<std::string>& keys) override {
    if (!silent) FakeConfigServer::notifyChanged(keys);
  }
  std::atomic<bool> silent{false};
};

// resetToDefault() tells the clients before the default is stored.
struct ResetThatNotifiesBeforeItStores : FakeWithQuietResets {
  void resetToDefault(const std::string& key) override {
    notifyChanged({key});
    resetQuietly(key);
  }
};

// Inside a batch, resetToDefault() notifies at once, and the commit again.
struct ResetInBatchThatNotifiesAtOnce : FakeConfigServer {
  void beginChanges() override {
    FakeConfigServer::beginChanges();
    inBatch = true;
  }
  void commitChanges() override {
    inBatch = false;
    FakeConfigServer::commitChanges();
  }
  void discardChanges() override {
    inBatch = false;
    FakeConfigServer::discardChanges();
  }
  void resetToDefault(const std::string& key) override {
    FakeConfigServer::resetToDefault(key);
    if (inBatch) notifyChanged({key});
  }
  std::atomic<bool> inBatch{false};
};

// Every notification names every key, changed or not.
struct NotificationNamingUnchangedKeys : FakeConfigServer {
  void notifyChanged(const std::vector<std::string>&) override {
    FakeConfigServer::notifyChanged(listSettings());
  }
};

// Calls its clients holding `Lock`, which every read takes too.
template <class Lock>
struct HoldsWhileNotifying : FakeConfigServer {
  void notifyChanged(const std::vector<std::string>& keys) override {
    std::lock_guard<Lock> hold(lock);
    FakeConfigServer::notifyChanged(keys);
  }
#define CONNECTOR_LOCKED_GETTER(Type, name)          \
  Type name(const std::string& key) const override { \
    std::lock_guard<Lock> hold(lock);                \
    return FakeConfigServer::name(key);              \
  }
  CONNECTOR_LOCKED_GETTER(bool, getBool)
  CONNECTOR_LOCKED_GETTER(std::int64_t, getInt)
  CONNECTOR_LOCKED_GETTER(double, getReal)
  CONNECTOR_LOCKED_GETTER(std::string, getText)
  CONNECTOR_LOCKED_GETTER(std::string, getChoice)
#undef CONNECTOR_LOCKED_GETTER
  mutable Lock lock;
};

// Calls its clients holding its own recursive lock, which every read also
// takes: a read from the notifying thread gets in, one from another thread
// waits until the notification is over.
using RecursiveLockHeldWhileNotifying = HoldsWhileNotifying<std::recursive_mutex>;

// A lock that a second lock() waits for, from the holding thread too.
class NonRecursiveLock {
 public:
  void lock() {
    std::unique_lock<std::mutex> guard(mutex_);
    free_.wait(guard, [this] { return !held_; });
    held_ = true;
  }
  void unlock() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      held_ = false;
    }
    free_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable free_;
  bool held_ = false;
};

// Calls its clients holding a lock that every read takes too: a client that
// reads the server from its callback waits for itself, forever.
using LockHeldWhileNotifying = HoldsWhileNotifying<NonRecursiveLock>;

// Counts a text's length in characters (UTF-8 code points), not bytes. It
// reports half the length its settings are defined with, so that the fake
// below it stores what it lets through.
struct TextLimitInCharacters : FakeConfigServer {
  std::size_t getTextMaxLength(const std::string& key) const override {
    return FakeConfigServer::getTextMaxLength(key) / 2;
  }
  void setText(const std::string& key, const std::string& value) override {
    std::size_t characters = 0;
    for (char c : value) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (characters > getTextMaxLength(key)) throw std::invalid_argument("too long");
    FakeConfigServer::setText(key, value);
  }
};

// Matches a choice ignoring letter case.
struct ChoiceIgnoringCase : FakeConfigServer {
  void setChoice(const std::string& key, const std::string& value) override {
    for (const std::string& choice : getChoices(key))
      if (equalIgnoringCase(choice, value)) return FakeConfigServer::setChoice(key, choice);
    FakeConfigServer::setChoice(key, value);
  }
  static bool equalIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(a[i])) !=
          std::tolower(static_cast<unsigned char>(b[i])))
        return false;
    return true;
  }
};

// Saves through one temporary file: a save that starts while another is
// writing it fails. The first save waits (boundedly) for a second to collide.
struct SavesSharingOneTemporaryFile : FakeConfigServer {
  void save() override {
    {
      std::unique_lock<std::mutex> lock(mutex);
      if (saving) throw std::runtime_error("the temporary file is in use");
      saving = true;
      arrived.wait_for(lock, std::chrono::seconds(5), [this] { return collided; });
    }
    FakeConfigServer::save();
    std::lock_guard<std::mutex> lock(mutex);
    saving = false;
  }
  void noteCollision() {
    std::lock_guard<std::mutex> lock(mutex);
    collided = true;
    arrived.notify_all();
  }
  std::mutex mutex;
  std::condition_variable arrived;
  bool saving = false, collided = false;
};

// The colliding save tells the waiting one, so that it stops waiting.
struct SavesThatCollide : SavesSharingOneTemporaryFile {
  void save() override {
    try {
      SavesSharingOneTemporaryFile::save();
    } catch (const std::runtime_error&) {
      noteCollision();
      throw;
    }
  }
};

// A failed save leaves the store unreadable, and reload() of an unreadable
// store silently gives the defaults.
struct FailedSaveThatLosesTheStore : FakeConfigServer {
  void save() override {
    try {
      FakeConfigServer::save();
    } catch (const std::runtime_error&) {
      storeLost = true;
      throw;
    }
  }
  void reload() override {
    if (storeLost) return resetAllToDefaults();
    FakeConfigServer::reload();
  }
  std::atomic<bool> storeLost{false};
};

// Runs `check` on a fresh server from `factory` with GoogleTest's results
// intercepted into `results`, which it reports there instead of to the test.
void runIntercepted(const conformance::Check& check, const ConformanceTarget& target,
                    ::testing::TestPartResultArray& results) {
  ::testing::ScopedFakeTestPartResultReporter intercept(
      ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
  std::shared_ptr<tavi::IConfigServer> server = target.factory();
  check.run(*server, target);
}

// Runs check `name` on a fresh server from `factory`, with GoogleTest's
// results intercepted, and returns the failures it reported.
const conformance::Check* checkNamed(const char* name) {
  for (const conformance::Check& check : conformance::checks())
    if (std::strcmp(check.name, name) == 0) return &check;
  ADD_FAILURE() << "no check named " << name;
  return nullptr;
}

std::vector<std::string> failuresOf(const char* name, const ConformanceTarget& target) {
  const conformance::Check* found = checkNamed(name);
  if (!found) return {};
  ::testing::TestPartResultArray results;
  runIntercepted(*found, target, results);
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
  const ConformanceTarget empty =
      ConfigServerFactory([] { return std::make_shared<FakeConfigServer>(); });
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
  ConformanceTarget target;
  const char* check;   // the check that must fail
  const char* phrase;  // which some failure of it must contain
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.server; }

class BrokenServer : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenServer, FailsTheCheckOfThePromiseItBreaks) {
  const BrokenCase& c = GetParam();
  ASSERT_TRUE(failuresOf(c.check, factoryOf<FakeConfigServer>()).empty())
      << c.check << " fails on the unbroken fake too";
  const std::vector<std::string> failures = failuresOf(c.check, c.target);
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
                   "DiscardUndoesTheBatchAndNotifiesNobody", "did not undo"},
        BrokenCase{"RecursiveLockHeldWhileNotifying",
                   factoryOf<RecursiveLockHeldWhileNotifying>(),
                   "ClientsReadTheServerFromAnotherThreadWhileNotified",
                   "deadlock: while a client's callback ran"},
        BrokenCase{"ResetThatNotifiesBeforeItStores",
                   factoryOf<ResetThatNotifiesBeforeItStores>(),
                   "ClientsReadTheNewValueWhenNotified", "not the new value"},
        BrokenCase{"ResetInBatchThatNotifiesAtOnce", factoryOf<ResetInBatchThatNotifiesAtOnce>(),
                   "BatchWritesReachClientsAsOneNotificationAtCommit",
                   "notified before commitChanges()"},
        BrokenCase{"NotificationNamingUnchangedKeys",
                   factoryOf<NotificationNamingUnchangedKeys>(),
                   "EveryChangeNotifiesOnceNamingExactlyTheKeysItChanged",
                   "names keys that did not change"},
        BrokenCase{"TextLimitInCharacters", factoryOf<TextLimitInCharacters>(),
                   "InvalidValuesAreRefusedAndChangeNothing",
                   "more bytes than the maximum length, in fewer two-byte characters"},
        BrokenCase{"ChoiceIgnoringCase", factoryOf<ChoiceIgnoringCase>(),
                   "InvalidValuesAreRefusedAndChangeNothing", "a choice in other letter case"},
        BrokenCase{"SavesThatCollide", factoryOf<SavesThatCollide>(),
                   "ConcurrentSavesAllSucceed", "save() calls made at once failed"},
        BrokenCase{"FailedSaveThatLosesTheStore", factoryOf<FailedSaveThatLosesTheStore>(),
                   "ReloadAfterAFailedSaveGivesTheLastSavedValues",
                   "reload() after a failed save gave"}),
    [](const ::testing::TestParamInfo<BrokenCase>& param) {
      return std::string(param.param.server) + "_" + param.param.check;
    });

// A server that waits for itself when a client reads it from its callback:
// the check must not hang, but report the deadlock by name and end the
// program (a thread blocked inside the server cannot be abandoned), so it
// runs in a child process. Forked without a new exec ("fast"): the program
// may run under an emulator that cannot exec it again, and no other thread
// of this test program runs at that point.
TEST(BrokenServerDeath, LockHeldWhileNotifyingIsReportedAsADeadlock) {
  GTEST_FLAG_SET(death_test_style, "fast");
  const conformance::Check* check = checkNamed("ClientsReadTheNewValueWhenNotified");
  ASSERT_NE(check, nullptr);
  EXPECT_EXIT(
      {
        ::testing::TestPartResultArray results;
        runIntercepted(*check, factoryOf<LockHeldWhileNotifying>(), results);
        std::exit(0);  // the check returned: no deadlock was found
      },
      ::testing::ExitedWithCode(EXIT_FAILURE), "conformance: deadlock: a write of .* did not return");
}

}  // namespace
