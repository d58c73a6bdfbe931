// SettingsServer under threads: the conformance suite over a memory store and
// over a file; clients that save or reload from their callbacks, on the
// notifying thread, for each kind of change that notifies; saves from several
// threads at once, which call the store one at a time and leave it with the
// latest values.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Bounded.h"
#include "ServerFixtures.h"
#include "SettingsTables.h"
#include "connector/testkit/ConfigServerConformance.h"

namespace settings_test {
namespace {

using connector_test::runConcurrently;
using connector_test::waitBounded;
using quenz::soltra::tavi::IConfigClient;
using quenz::soltra::tavi::IConfigServer;
using quenz::soltra::tavi::testkit::ConformanceTarget;
using Keys = std::vector<std::string>;

ConformanceTarget onMemory() {
  ConformanceTarget target("SettingsServerOnMemory",
                           [] { return std::shared_ptr<IConfigServer>(memoryServer()); });
  target.failNextSave = [](IConfigServer& s) {
    dynamic_cast<MemoryServer&>(s).store->failNextSave("the store cannot be written (test)");
  };
  return target;
}

ConformanceTarget onFile() {
  ConformanceTarget target("SettingsServerOnFile",
                           [] { return std::shared_ptr<IConfigServer>(fileServer()); });
  target.failNextSave = [](IConfigServer& s) {
    dynamic_cast<FileServer&>(s).store->failNextSave();
  };
  return target;
}

}  // namespace
}  // namespace settings_test

using quenz::soltra::tavi::testkit::ConfigServerConformance;
INSTANTIATE_TEST_SUITE_P(SettingsServer, ConfigServerConformance,
                         ::testing::Values(settings_test::onMemory(), settings_test::onFile()));

namespace settings_test {
namespace {

// A client that runs `act` from its callback, on the notifying thread, once
// (the first notification), and records every notification.
class ActingClient final : public IConfigClient {
 public:
  explicit ActingClient(std::function<void()> act) : act_(std::move(act)) {}
  void configurationChanged(const Keys& keys) override {
    calls.push_back(keys);
    if (acted_) return;
    acted_ = true;
    act_();
  }
  std::vector<Keys> calls;

 private:
  std::function<void()> act_;
  bool acted_ = false;
};

// One kind of change that notifies, made on a server whose settings are at
// their defaults and whose store holds other values (so that a reload
// changes them), after `prepare` (which the client does not hear of).
struct ChangeCase {
  const char* name;
  std::function<void(SettingsServer&)> prepare, change;
};

const std::vector<ChangeCase>& changeCases() {
  static const std::vector<ChangeCase> all = {
      {"write", [](SettingsServer&) {}, [](SettingsServer& s) { s.setInt("scan.resolution.dpi", 1200); }},
      {"reset", [](SettingsServer& s) { s.setInt("scan.resolution.dpi", 1200); },
       [](SettingsServer& s) { s.resetToDefault("scan.resolution.dpi"); }},
      {"commit", [](SettingsServer&) {},
       [](SettingsServer& s) {
         s.beginChanges();
         s.setInt("scan.resolution.dpi", 1200);
         s.commitChanges();
       }},
      {"reload", [](SettingsServer&) {}, [](SettingsServer& s) { s.reload(); }},
  };
  return all;
}

// What the client does from its callback.
struct ActionCase {
  const char* name;
  std::function<void(SettingsServer&)> act;
};

const std::vector<ActionCase>& actionCases() {
  static const std::vector<ActionCase> all = {
      {"saves", [](SettingsServer& s) { s.save(); }},
      {"reloads", [](SettingsServer& s) { s.reload(); }},
      {"writes and saves", [](SettingsServer& s) {
         s.setText("network.hostName", "written-from-the-callback");
         s.save();
       }},
  };
  return all;
}

// Every change, with every action from the callback, over both stores: the
// change returns (the callback's save or reload waited for no lock the
// change held) and the action took effect.
TEST(SettingsServerCallbacks, AClientMaySaveOrReloadFromItsCallback) {
  const std::function<std::shared_ptr<SettingsServer>()> servers[] = {
      [] { return std::shared_ptr<SettingsServer>(memoryServer()); },
      [] { return std::shared_ptr<SettingsServer>(fileServer()); }};
  for (const auto& makeServer : servers) {
    for (const ChangeCase& change : changeCases()) {
      for (const ActionCase& action : actionCases()) {
        SCOPED_TRACE(std::string("a client that ") + action.name + " from the notification of a " +
                     change.name);
        const std::shared_ptr<SettingsServer> server = makeServer();
        // The store holds other values than the defaults: a reload changes them.
        server->setBool("panel.beep", false);
        server->setChoice("scan.colorMode", "mono");
        server->save();
        server->resetAllToDefaults();
        change.prepare(*server);
        SettingsServer& s = *server;
        auto client = std::make_shared<ActingClient>([&s, &action] { action.act(s); });
        server->registerConfigClient(client);
        std::future<void> done =
            std::async(std::launch::async, [&s, &change] { change.change(s); });
        waitBounded(done, std::chrono::seconds(30),
                    "the change whose client saves or reloads from its callback");
        server->unregisterConfigClient(client);
        ASSERT_FALSE(client->calls.empty()) << "the client was never notified";

        // What the action left: a save stored the values of the moment; a
        // reload brought back what the store held.
        const std::string action_name = action.name;
        const std::string change_name = change.name;
        server->setBool("panel.beep", true);  // moves off the stored value
        server->reload();
        if (action_name == "reloads") {
          EXPECT_EQ(server->getChoice("scan.colorMode"), "mono");
        } else if (change_name == "reload") {
          EXPECT_FALSE(server->getBool("panel.beep")) << "the save from the callback of the "
                                                         "reload did not store the reloaded value";
        } else {
          EXPECT_TRUE(server->getBool("panel.beep"))
              << "the save from the callback did not store the values of its moment";
          EXPECT_EQ(server->getInt("scan.resolution.dpi"), change_name == "reset" ? 300 : 1200);
        }
        if (action_name == "writes and saves") {
          EXPECT_EQ(server->getText("network.hostName"), "written-from-the-callback");
        }
      }
    }
  }
}

// A store that counts the calls inside it at once, pauses inside each so
// that calls meet on one processor too, and counts the saves that hold an
// older value of a key than the save before them (the tests' settings only
// grow, so a save that goes back wrote a snapshot older than its
// predecessor's).
class OverlapCountingStore final : public ISettingsStore {
 public:
  quenz::soltra::tavi::StoredSettings load() override {
    const Inside inside(*this);
    return inner_.load();
  }
  void save(const quenz::soltra::tavi::StoredSettings& settings) override {
    const Inside inside(*this);
    const quenz::soltra::tavi::StoredSettings before = inner_.contents();
    for (const auto& entry : settings) {
      const auto old = before.find(entry.first);
      if (old != before.end() && entry.second.integer < old->second.integer) ++backwards_;
    }
    inner_.save(settings);
  }
  int mostAtOnce() const { return most_.load(); }
  int savesThatWentBack() const { return backwards_.load(); }
  MemorySettingsStore& inner() { return inner_; }

 private:
  struct Inside {
    explicit Inside(OverlapCountingStore& s) : store(s) {
      const int now = ++store.inside_;
      int most = store.most_.load();
      while (now > most && !store.most_.compare_exchange_weak(most, now)) {
      }
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    ~Inside() { --store.inside_; }
    Inside(const Inside&) = delete;
    Inside& operator=(const Inside&) = delete;
    OverlapCountingStore& store;
  };
  MemorySettingsStore inner_;
  std::atomic<int> inside_{0};
  std::atomic<int> most_{0};
  std::atomic<int> backwards_{0};
};

// Threads that each write a setting of their own and save, over and over:
// the store is called by one thread at a time, no save takes back a value
// that a save before it wrote (the snapshots reach the store in the order
// they were taken), and after the last save it holds every thread's last
// value. Then saves and reloads at once, one call of the store at a time.
TEST(SettingsServerStore, SavesFromSeveralThreadsCallTheStoreOneAtATimeAndKeepTheLatest) {
  auto store = std::make_shared<OverlapCountingStore>();
  SettingsServer server(store);
  const int threads = 3, rounds = 60;
  for (int t = 0; t < threads; ++t)
    server.defineInt("counter." + std::to_string(t), 0, 0, rounds).persistent();
  std::vector<std::function<void()>> tasks;
  for (int t = 0; t < threads; ++t)
    tasks.emplace_back([&server, t] {
      const std::string key = "counter." + std::to_string(t);
      for (int i = 1; i <= rounds; ++i) {
        server.setInt(key, i);
        server.save();
      }
    });
  runConcurrently(tasks);

  EXPECT_EQ(store->mostAtOnce(), 1) << "calls of the store overlapped";
  EXPECT_EQ(store->savesThatWentBack(), 0)
      << "saves that wrote an older snapshot than the save before them";
  const auto stored = store->inner().contents();
  for (int t = 0; t < threads; ++t) {
    const auto found = stored.find("counter." + std::to_string(t));
    ASSERT_NE(found, stored.end());
    EXPECT_EQ(found->second.integer, rounds)
        << "the store holds an older value of counter." << t << " than the last one saved";
  }
  // Reloads overlapping saves: one call of the store at a time still.
  std::vector<std::function<void()>> mixed;
  for (int t = 0; t < 2; ++t) {
    mixed.emplace_back([&server] {
      for (int i = 0; i < 30; ++i) server.save();
    });
    mixed.emplace_back([&server] {
      for (int i = 0; i < 30; ++i) server.reload();
    });
  }
  runConcurrently(mixed);
  EXPECT_EQ(store->mostAtOnce(), 1) << "calls of the store overlapped";
  for (int t = 0; t < threads; ++t) EXPECT_EQ(server.getInt("counter." + std::to_string(t)), rounds);
}

}  // namespace
}  // namespace settings_test
