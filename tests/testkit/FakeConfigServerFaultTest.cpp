// FakeConfigServer under allocation failure: every change, outside a batch and
// inside one, is run with its first allocation failing, then its second, and
// so on until it succeeds. A failed change must leave every value, the
// revision and the clients as they were, and a batch it failed in must
// commit and discard as if it had not been tried. The one exception is a
// failure inside the notification, after the change took effect, which the
// fake lets through by its header; the server below tells when that is.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "AllocationWalk.h"
#include "connector/testkit/FakeConfigServer.h"

namespace {

using connector_test::succeedsWithAllocationFailing;
using connector_test::walkAllocationFailures;
using quenz::soltra::tavi::IConfigClient;
using quenz::soltra::tavi::testkit::FakeConfigServer;
using Keys = std::vector<std::string>;

// Tells whether a change got as far as notifying: a failure from there on is
// the notification's, and the change has taken effect.
struct NotifyingFake : FakeConfigServer {
  void notifyChanged(const Keys& keys) override {
    notifying = true;
    FakeConfigServer::notifyChanged(keys);
  }
  bool notifying = false;
};

struct RecordingClient : IConfigClient {
  void configurationChanged(const Keys& keys) override { calls.push_back(keys); }
  std::vector<Keys> calls;
};

// Values long enough that every copy of them allocates.
const std::string kLongText = "a host name long enough to live on the heap";
const std::string kColor = "automatic-color-detection", kGray = "grayscale-eight-bits-deep";

void defineSettings(FakeConfigServer& s) {
  s.defineBool("panel.beep", true).persistent();
  s.defineInt("scan.resolution.dpi", 300, 75, 1200).persistent();
  s.defineReal("print.margin.top", 4.2, 0.0, 25.0);
  s.defineText("network.hostName", "printer-with-a-long-default-name", 63).persistent();
  s.defineChoice("scan.colorMode", kColor, {kColor, kGray, "monochrome-one-bit-per-dot"})
      .persistent();
}

// Every value, as text, and the revision: what a failed change must leave.
struct State {
  std::vector<std::string> values;
  std::uint64_t revision;
  bool operator==(const State& o) const { return values == o.values && revision == o.revision; }
};

State stateOf(const FakeConfigServer& s) {
  return {{std::to_string(s.getBool("panel.beep")),
           std::to_string(s.getInt("scan.resolution.dpi")),
           std::to_string(s.getReal("print.margin.top")), s.getText("network.hostName"),
           s.getChoice("scan.colorMode")},
          s.getRevision()};
}

std::ostream& operator<<(std::ostream& os, const State& st) {
  for (const std::string& v : st.values) os << '"' << v << "\" ";
  return os << "revision " << st.revision;
}

struct Change {
  const char* name;
  std::function<void(FakeConfigServer&)> run;
};

// Each change, made on settings that are off their defaults and saved with
// other values than they hold, so that resets and reload change them all.
const std::vector<Change>& changes() {
  static const std::vector<Change> all = {
      {"setBool", [](FakeConfigServer& s) { s.setBool("panel.beep", true); }},
      {"setInt", [](FakeConfigServer& s) { s.setInt("scan.resolution.dpi", 1200); }},
      {"setReal", [](FakeConfigServer& s) { s.setReal("print.margin.top", 9.5); }},
      {"setText", [](FakeConfigServer& s) { s.setText("network.hostName", kLongText); }},
      {"setChoice", [](FakeConfigServer& s) { s.setChoice("scan.colorMode", kColor); }},
      {"resetToDefault", [](FakeConfigServer& s) { s.resetToDefault("network.hostName"); }},
      {"resetAllToDefaults", [](FakeConfigServer& s) { s.resetAllToDefaults(); }},
      {"save", [](FakeConfigServer& s) { s.save(); }},
      {"reload", [](FakeConfigServer& s) { s.reload(); }},
  };
  return all;
}

// Saves one set of values, then moves every setting to another, off its
// default; the text and the choice take long values.
void prepare(FakeConfigServer& s) {
  s.setText("network.hostName", "a saved host name, also a long one");
  s.save();
  s.setBool("panel.beep", false);
  s.setInt("scan.resolution.dpi", 600);
  s.setReal("print.margin.top", 1.5);
  s.setText("network.hostName", "the current host name, long as well");
  s.setChoice("scan.colorMode", kGray);
}

enum class Batch { None, ThenCommit, ThenDiscard };

// One step of the walk: change `change` with allocation `k` failing, then
// check what a failure left. In a batch, the batch has already written the
// top margin before the change, and is then committed or discarded.
bool step(const Change& change, Batch batch, std::size_t k) {
  NotifyingFake s;
  defineSettings(s);
  prepare(s);
  const State beforeBatch = stateOf(s);
  auto client = std::make_shared<RecordingClient>();
  s.registerConfigClient(client);
  if (batch != Batch::None) {
    s.beginChanges();
    s.setReal("print.margin.top", 20.0);
  }
  const State before = stateOf(s);
  s.notifying = false;  // the writes above notified
  const bool succeeded = succeedsWithAllocationFailing(k, [&] { change.run(s); });
  if (!succeeded && !s.notifying) {
    EXPECT_EQ(stateOf(s), before) << change.name << " failed but changed the server";
    EXPECT_TRUE(client->calls.empty()) << change.name << " failed but notified";
    if (batch == Batch::ThenCommit) {
      s.commitChanges();
      EXPECT_EQ(client->calls, std::vector<Keys>{Keys{"print.margin.top"}})
          << "the commit after a failed " << change.name
          << " does not notify exactly the batch's own write";
      EXPECT_EQ(stateOf(s).values, before.values);
    } else if (batch == Batch::ThenDiscard) {
      s.discardChanges();
      EXPECT_EQ(stateOf(s).values, beforeBatch.values)
          << "discardChanges() after a failed " << change.name << " left other values";
    }
  }
  s.unregisterConfigClient(client);
  return succeeded;
}

const char* nameOf(Batch batch) {
  return batch == Batch::None ? "NoBatch" : batch == Batch::ThenCommit ? "BatchCommitted"
                                                                       : "BatchDiscarded";
}

void PrintTo(Batch batch, std::ostream* os) { *os << nameOf(batch); }

class FakeUnderAllocationFailure : public ::testing::TestWithParam<Batch> {};

TEST_P(FakeUnderAllocationFailure, AFailedChangeChangesNothing) {
  for (const Change& change : changes()) {
    SCOPED_TRACE(change.name);
    const std::size_t failures =
        walkAllocationFailures([&](std::size_t k) { return step(change, GetParam(), k); });
    // Each change copies a key or a value, so some allocation could fail.
    EXPECT_GT(failures, 0u) << change.name << " never allocated: the walk tested nothing";
  }
}

INSTANTIATE_TEST_SUITE_P(InAndOutOfBatches, FakeUnderAllocationFailure,
                         ::testing::Values(Batch::None, Batch::ThenCommit, Batch::ThenDiscard),
                         [](const ::testing::TestParamInfo<Batch>& param) {
                           return std::string(nameOf(param.param));
                         });

// commitChanges() itself: a failed commit leaves the batch open with its
// writes, so that committing again notifies them once.
TEST(FakeCommitUnderAllocationFailure, LeavesTheBatchOpenWithItsWrites) {
  walkAllocationFailures([](std::size_t k) {
    NotifyingFake s;
    defineSettings(s);
    prepare(s);
    auto client = std::make_shared<RecordingClient>();
    s.registerConfigClient(client);
    s.beginChanges();
    s.setText("network.hostName", kLongText);
    s.setChoice("scan.colorMode", kColor);
    const State before = stateOf(s);
    s.notifying = false;  // prepare() notified
    const bool succeeded = succeedsWithAllocationFailing(k, [&] { s.commitChanges(); });
    if (!succeeded && !s.notifying) {
      EXPECT_EQ(stateOf(s), before);
      EXPECT_TRUE(client->calls.empty());
      s.commitChanges();  // throws std::logic_error if the failure ended the batch
      EXPECT_EQ(client->calls, std::vector<Keys>{(Keys{"network.hostName", "scan.colorMode"})});
    }
    s.unregisterConfigClient(client);
    return succeeded;
  });
}

}  // namespace
