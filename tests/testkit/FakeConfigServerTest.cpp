// FakeConfigServer's own choices, the ones IConfigServer.h leaves open and the
// conformance suite therefore does not check, and its test controls. Clients
// are the kit's MockConfigClient, so its expectations state each notification.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Bounded.h"
#include "connector/testkit/FakeConfigServer.h"
#include "connector/testkit/MockConfigClient.h"

namespace {

using connector_test::runConcurrently;
using connector_test::waitBounded;
using quenz::soltra::tavi::SettingType;
using quenz::soltra::tavi::testkit::FakeConfigServer;
using quenz::soltra::tavi::testkit::MockConfigClient;
using ::testing::ElementsAre;
using ::testing::StrictMock;
using Keys = std::vector<std::string>;

// Each test gets a new server and client, so the revisions and save counts they expect are
// absolute, starting from 0. The settings differ on purpose: network.hostName is the one writable
// setting that is not persistent, and print.copies.limit is the read-only one. The client is
// strict, so a test has to expect even the notifications of its own setup writes.
class FakeConfigServerTest : public ::testing::Test {
 protected:
  FakeConfigServerTest() {
    server.defineBool("panel.beep", true).description("Beep on key press").persistent();
    server.defineInt("scan.resolution.dpi", 300, 75, 1200).unit("dpi").persistent();
    server.defineText("network.hostName", "printer", 63);
    server.defineChoice("scan.colorMode", "color", {"color", "gray", "mono"}).persistent();
    server.defineInt("print.copies.limit", 999, 1, 9999).readOnly();
    server.registerConfigClient(client);
  }
  ~FakeConfigServerTest() override { server.unregisterConfigClient(client); }

  FakeConfigServer server;
  // Strict: a notification that no expectation names fails the test.
  std::shared_ptr<StrictMock<MockConfigClient>> client =
      std::make_shared<StrictMock<MockConfigClient>>();
};

TEST_F(FakeConfigServerTest, DefinitionsChainTheirAttributes) {
  EXPECT_EQ(server.getDescription("panel.beep"), "Beep on key press");
  EXPECT_EQ(server.getUnit("scan.resolution.dpi"), "dpi");
  EXPECT_EQ(server.getUnit("panel.beep"), "");
  EXPECT_TRUE(server.isPersistent("scan.resolution.dpi"));
  // Defined without persistent(), so the attribute is off unless the definition chains it.
  EXPECT_FALSE(server.isPersistent("network.hostName"));
  EXPECT_TRUE(server.isReadOnly("print.copies.limit"));
  EXPECT_FALSE(server.isReadOnly("panel.beep"));
  EXPECT_EQ(server.getSettingType("scan.colorMode"), SettingType::Choice);
  EXPECT_EQ(server.getInt("scan.resolution.dpi"), 300) << "a new setting holds its default";
  EXPECT_EQ(server.getRevision(), 0u) << "defining is no change";
}

TEST_F(FakeConfigServerTest, InvalidDefinitionsAreRefusedAndDefineNothing) {
  // Each row breaks one rule, and its lambda runs only when the loop below calls it. Two rows
  // share "bad.int" and two share "bad.real": if the first of a pair did define its setting, the
  // second would throw for the duplicate key instead of its own reason, and the key list compared
  // afterwards would show the extra entry.
  const struct {
    const char* what;
    std::function<void()> define;
  } cases[] = {
      {"empty key", [&] { server.defineBool("", false); }},
      {"key already defined", [&] { server.defineBool("panel.beep", false); }},
      {"minimum above maximum", [&] { server.defineInt("bad.int", 5, 10, 1); }},
      {"integer default out of range", [&] { server.defineInt("bad.int", 11, 1, 10); }},
      {"NaN bound", [&] { server.defineReal("bad.real", 0.0, std::nan(""), 1.0); }},
      {"real default out of range", [&] { server.defineReal("bad.real", 2.0, 0.0, 1.0); }},
      {"text default too long", [&] { server.defineText("bad.text", "abc", 2); }},
      {"choice default not a choice", [&] { server.defineChoice("bad.choice", "x", {"a"}); }},
  };
  const Keys before = server.listSettings();
  for (const auto& c : cases) EXPECT_THROW(c.define(), std::invalid_argument) << c.what;
  EXPECT_EQ(server.listSettings(), before);
  // The key list cannot show this case, since redefining panel.beep would leave the same keys; its
  // value would have become false.
  EXPECT_EQ(server.getBool("panel.beep"), true) << "the redefinition changed the setting";
}

TEST_F(FakeConfigServerTest, AWriteOfTheCurrentValueNotifiesNobodyAndKeepsTheRevision) {
  // The StrictMock fails on any notification.
  server.setBool("panel.beep", true);
  server.setInt("scan.resolution.dpi", 300);
  server.setText("network.hostName", "printer");
  server.setChoice("scan.colorMode", "color");
  server.resetToDefault("panel.beep");
  // Passes over the read-only print.copies.limit without throwing, whereas resetToDefault() on
  // that key alone is refused.
  server.resetAllToDefaults();
  EXPECT_EQ(server.getRevision(), 0u);
}

TEST_F(FakeConfigServerTest, AChangeGrowsTheRevisionByOneBeforeClientsHearOfIt) {
  std::uint64_t seen = 0;
  // The callback reads the revision while the notification is running. Had the server notified
  // first and counted afterwards, seen would stay 0.
  EXPECT_CALL(*client, configurationChanged(ElementsAre("scan.resolution.dpi")))
      .WillOnce([&](const Keys&) { seen = server.getRevision(); });
  server.setInt("scan.resolution.dpi", 600);
  EXPECT_EQ(seen, 1u);
  EXPECT_EQ(server.getRevision(), 1u);
}

TEST_F(FakeConfigServerTest, ABatchNotifiesOnlyTheKeysThatEndDifferentInAscendingOrder) {
  EXPECT_CALL(*client, configurationChanged(ElementsAre("network.hostName", "scan.colorMode")));
  server.beginChanges();
  // The writes go in the opposite order to the expected keys, so the ascending order must come
  // from the server and not from the order of writing.
  server.setChoice("scan.colorMode", "mono");
  server.setText("network.hostName", "office");
  server.setInt("scan.resolution.dpi", 600);
  EXPECT_EQ(server.getInt("scan.resolution.dpi"), 600) << "reads in a batch see its writes";
  server.setInt("scan.resolution.dpi", 300);  // back to where it was
  server.commitChanges();
  // One commit counts as one change, although the batch made four writes.
  EXPECT_EQ(server.getRevision(), 1u);
}

TEST_F(FakeConfigServerTest, ABatchThatChangesNothingNotifiesNobody) {
  server.beginChanges();
  server.setBool("panel.beep", false);
  server.setBool("panel.beep", true);
  server.commitChanges();
  // The two writes cancel out against the value from before the batch, so the commit does not
  // raise the revision either.
  EXPECT_EQ(server.getRevision(), 0u);
}

TEST_F(FakeConfigServerTest, AFailedWriteInsideABatchIsNotPartOfIt) {
  server.beginChanges();
  EXPECT_THROW(server.setInt("scan.resolution.dpi", 5000), std::invalid_argument);
  // 5 lies within 1 to 9999, so this refusal comes from the setting being read-only, not from its
  // range.
  EXPECT_THROW(server.setInt("print.copies.limit", 5), std::invalid_argument);
  // Does not throw, which shows that the refused writes left the batch open: commitChanges()
  // without a batch throws std::logic_error.
  server.commitChanges();
  EXPECT_EQ(server.getInt("scan.resolution.dpi"), 300);
  EXPECT_EQ(server.getRevision(), 0u);
}

TEST_F(FakeConfigServerTest, AResetOfEverySettingInsideABatchBelongsToIt) {
  // Covers the two setup writes, which move the settings off their defaults so that the reset has
  // something to change.
  EXPECT_CALL(*client, configurationChanged(::testing::_)).Times(2);
  server.setInt("scan.resolution.dpi", 600);
  server.setText("network.hostName", "office");
  ::testing::Mock::VerifyAndClearExpectations(client.get());

  // Discarded: the values from before the batch come back, a key the batch
  // wrote before the reset included, and nobody hears of it.
  server.beginChanges();
  server.setText("network.hostName", "lab");
  server.resetAllToDefaults();
  EXPECT_EQ(server.getInt("scan.resolution.dpi"), 300) << "reads in a batch see its reset";
  server.discardChanges();
  EXPECT_EQ(server.getInt("scan.resolution.dpi"), 600);
  EXPECT_EQ(server.getText("network.hostName"), "office");

  // Committed: one notification, naming the keys that end different.
  EXPECT_CALL(*client,
              configurationChanged(ElementsAre("network.hostName", "scan.resolution.dpi")));
  server.beginChanges();
  server.setText("network.hostName", "lab");
  // Differences are judged against the values from before the batch: the host name goes office,
  // lab, printer and the resolution 600, 300, so both are named. The colour mode and the beep
  // already held their defaults and are not.
  server.resetAllToDefaults();
  server.commitChanges();
  EXPECT_EQ(server.getText("network.hostName"), "printer");
  // Two setup writes and the commit make 3; the discarded batch added nothing.
  EXPECT_EQ(server.getRevision(), 3u);
}

TEST_F(FakeConfigServerTest, ResetOfAReadOnlySettingIsARefusedWrite) {
  EXPECT_THROW(server.resetToDefault("print.copies.limit"), std::invalid_argument);
}

TEST_F(FakeConfigServerTest, AFailingSaveThrowsOnceAndLeavesTheStore) {
  // The three are the write of 600, the write of 1200 and the reload that brings 600 back. Neither
  // the saves nor the failed save may notify.
  EXPECT_CALL(*client, configurationChanged(ElementsAre("scan.resolution.dpi"))).Times(3);
  server.setInt("scan.resolution.dpi", 600);
  server.save();
  server.setInt("scan.resolution.dpi", 1200);
  server.failNextSave();
  EXPECT_THROW(server.save(), std::runtime_error);
  // A failed save is not counted.
  EXPECT_EQ(server.saveCount(), 1u);
  server.reload();
  EXPECT_EQ(server.getInt("scan.resolution.dpi"), 600) << "the failed save wrote the store";
  EXPECT_NO_THROW(server.save()) << "only the next save fails";
  EXPECT_EQ(server.saveCount(), 2u);
}

TEST_F(FakeConfigServerTest, ReloadBeforeAnySaveGivesPersistentSettingsTheirDefaults) {
  EXPECT_CALL(*client, configurationChanged(ElementsAre("network.hostName")));
  // One call for the write of 600 and one for the reload back to 300. The host name is expected
  // once, for its write, so a reload that touched it would fail here too.
  EXPECT_CALL(*client, configurationChanged(ElementsAre("scan.resolution.dpi"))).Times(2);
  server.setText("network.hostName", "office");
  server.setInt("scan.resolution.dpi", 600);
  server.reload();
  EXPECT_EQ(server.getInt("scan.resolution.dpi"), 300);
  EXPECT_EQ(server.getText("network.hostName"), "office") << "not persistent: kept";
}

TEST_F(FakeConfigServerTest, SaveInsideABatchStoresTheValuesFromBeforeIt) {
  EXPECT_CALL(*client, configurationChanged(ElementsAre("scan.resolution.dpi")));
  server.beginChanges();
  server.setInt("scan.resolution.dpi", 600);
  server.save();
  server.commitChanges();
  // Takes the reload's notification, as the commit has used up the earlier expectation. Had save()
  // stored the uncommitted 600, the reload would change nothing and this call would never come.
  EXPECT_CALL(*client, configurationChanged(ElementsAre("scan.resolution.dpi")));
  server.reload();
  EXPECT_EQ(server.getInt("scan.resolution.dpi"), 300);
}

TEST_F(FakeConfigServerTest, ReloadInsideABatchDropsTheBatchSilentlyAndEndsIt) {
  server.beginChanges();
  server.setInt("scan.resolution.dpi", 600);
  server.reload();  // the StrictMock fails on a notification
  // Nothing was saved, so the reload gives the default 300, which is also the value from before
  // the batch. Clients never heard of 600, so there is nothing to tell them.
  EXPECT_EQ(server.getInt("scan.resolution.dpi"), 300);
  EXPECT_THROW(server.commitChanges(), std::logic_error) << "the batch is over";
}

TEST_F(FakeConfigServerTest, RealSettingsRefuseNaNAndAcceptInfiniteBoundsThatAreDefined) {
  server.defineReal("scan.gamma", 1.0, -std::numeric_limits<double>::infinity(),
                    std::numeric_limits<double>::infinity());
  // Comparisons with NaN are false, so a test for below the minimum or above the maximum would let
  // it through, whatever the bounds.
  EXPECT_THROW(server.setReal("scan.gamma", std::nan("")), std::invalid_argument);
  EXPECT_CALL(*client, configurationChanged(ElementsAre("scan.gamma")));
  // Equal to the maximum, so this also shows that the bound itself is allowed.
  server.setReal("scan.gamma", std::numeric_limits<double>::infinity());
}

// A client that writes to the server from its callback: if the server held
// its lock while calling clients, the write would wait for itself.
TEST_F(FakeConfigServerTest, AClientMayWriteToTheServerFromItsNotification) {
  EXPECT_CALL(*client, configurationChanged(ElementsAre("scan.colorMode")))
      .WillOnce([&](const Keys&) { server.setInt("scan.resolution.dpi", 150); });
  EXPECT_CALL(*client, configurationChanged(ElementsAre("scan.resolution.dpi")));
  // The write runs on another thread so that this one can put a bound on the wait and report a
  // deadlock by name.
  std::future<void> write =
      std::async(std::launch::async, [&] { server.setChoice("scan.colorMode", "gray"); });
  waitBounded(write, std::chrono::seconds(10),
              "the write (did the nested one wait for the server's lock?)");
  EXPECT_EQ(server.getInt("scan.resolution.dpi"), 150);
  // The outer and the nested write count separately.
  EXPECT_EQ(server.getRevision(), 2u);
}

// Each thread writes its own counter from 1 to 200, starting at 0, so no write repeats the current
// value and none may be skipped. That makes the totals exact: 4 threads times 200 writes give 800
// notifications and revision 800. A lost update to the shared revision would leave it lower.
TEST(FakeConfigServerThreads, ConcurrentWritesEachNotifyAndEachGrowTheRevision) {
  FakeConfigServer server;
  const int threads = 4, writes = 200;
  for (int t = 0; t < threads; ++t)
    server.defineInt("counter." + std::to_string(t), 0, 0, writes);
  auto client = std::make_shared<MockConfigClient>();
  // Atomic because notifications of different writers may overlap.
  std::atomic<int> notified{0};
  EXPECT_CALL(*client, configurationChanged(::testing::_))
      .WillRepeatedly([&](const Keys&) { ++notified; });
  server.registerConfigClient(client);
  std::vector<std::function<void()>> writers;
  // The thread number is captured by value, since the loop variable changes and is gone before the
  // writers run.
  for (int t = 0; t < threads; ++t)
    writers.push_back([&server, t] {
      for (int i = 1; i <= writes; ++i) server.setInt("counter." + std::to_string(t), i);
    });
  runConcurrently(writers);
  EXPECT_EQ(notified.load(), threads * writes);
  EXPECT_EQ(server.getRevision(), static_cast<std::uint64_t>(threads * writes));
  for (int t = 0; t < threads; ++t) EXPECT_EQ(server.getInt("counter." + std::to_string(t)), writes);
  server.unregisterConfigClient(client);
}

}  // namespace
