// One configuration server used by several threads at once: registrations,
// removals and notifications whose callbacks themselves register, remove and
// notify. Each thread works on clients of its own, so the number of entries
// each client has at the end follows from that thread's operations alone,
// whatever the interleaving.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "Bounded.h"
#include "ConfigClients.h"
#include "TestConfigServer.h"

namespace {

using connector_test::CountingClient;
using connector_test::runConcurrently;
using connector_test::TestConfigServer;
using connector_test::unownedHandle;
using connector_test::waitBounded;
using quenz::soltra::tavi::IConfigClient;

constexpr int kThreads = 6;
constexpr int kOperationsPerThread = 1500;
constexpr int kClientsPerThread = 4;

// One thread's share of the work, and its model: how many entries each of its
// clients has in the server's list.
struct Worker {
  TestConfigServer& server;
  std::mt19937 random;
  std::vector<std::shared_ptr<CountingClient>> own;
  std::vector<int> entries;
  std::vector<std::weak_ptr<CountingClient>> released;  // handles this thread let go
  std::shared_ptr<CountingClient> scratch = std::make_shared<CountingClient>();
  int emptyRegistered = 0;
  int reactions = 0;

  Worker(TestConfigServer& s, unsigned seed)
      : server(s), random(seed), entries(kClientsPerThread, 0) {
    for (int i = 0; i < kClientsPerThread; ++i) own.push_back(std::make_shared<CountingClient>());
  }

  // Calls every client it is given; every eighth call on this thread also
  // registers, notifies and removes the thread's scratch client, which leaves
  // the list as it was but changes it while other notifications run.
  TestConfigServer::Callback reacting(bool nested) {
    return [this, nested](std::shared_ptr<IConfigClient> client) {
      if (client) client->configurationChanged({});
      if (nested || ++reactions % 8 != 0) return;
      server.registerConfigClient(scratch);
      server.notify(reacting(true));
      server.unregisterConfigClient(scratch);
    };
  }

  void run() {
    for (int n = 0; n < kOperationsPerThread; ++n) {
      const std::size_t i = random() % kClientsPerThread;
      switch (random() % 7) {
        case 0:
        case 1:
          server.registerConfigClient(own[i]);
          ++entries[i];
          break;
        case 2:  // a client that is not registered is ignored
          server.unregisterConfigClient(own[i]);
          if (entries[i] > 0) --entries[i];
          break;
        case 3:  // matched by address alone
          server.unregisterConfigClient(unownedHandle(own[i]));
          if (entries[i] > 0) --entries[i];
          break;
        case 4:
          server.notify(reacting(false));
          break;
        case 5:
          if (random() % 8 == 0) {
            server.registerConfigClient(nullptr);
            ++emptyRegistered;
          } else {
            server.notify(connector_test::forwardTo());
          }
          break;
        case 6:  // let go of a client with no entry left; a fresh one takes its place
          if (entries[i] == 0) {
            released.push_back(own[i]);
            own[i] = std::make_shared<CountingClient>();
          }
          break;
      }
    }
  }
};

TEST(ConfigServerUnderLoad, EntriesAndReferencesMatchEachThreadsOperations) {
  std::vector<std::unique_ptr<Worker>> workers;
  std::vector<std::weak_ptr<CountingClient>> all;
  {
    TestConfigServer server;
    std::vector<std::function<void()>> tasks;
    for (int t = 0; t < kThreads; ++t) {
      workers.push_back(std::make_unique<Worker>(server, 1000u + static_cast<unsigned>(t)));
      tasks.push_back([w = workers.back().get()] { w->run(); });
    }
    runConcurrently(tasks);

    // The list, as one more notification sees it.
    std::map<const IConfigClient*, int> calls;
    server.notify([&calls](std::shared_ptr<IConfigClient> c) { ++calls[c.get()]; });
    int emptyRegistered = 0;
    for (const auto& w : workers) {
      emptyRegistered += w->emptyRegistered;
      EXPECT_EQ(w->scratch.use_count(), 1) << "a scratch client was left in the list";
      for (int i = 0; i < kClientsPerThread; ++i) {
        const auto& client = w->own[static_cast<std::size_t>(i)];
        const int expected = w->entries[static_cast<std::size_t>(i)];
        EXPECT_EQ(calls[client.get()], expected);
        EXPECT_EQ(client.use_count(), 1 + expected);
        all.push_back(client);
      }
      for (const auto& gone : w->released)
        EXPECT_TRUE(gone.expired()) << "a client let go of with no entry is still alive";
    }
    EXPECT_EQ(calls[nullptr], emptyRegistered);
  }
  // The server's destruction released its references; the workers hold the
  // only ones left.
  for (const auto& w : all) EXPECT_EQ(w.use_count(), 1);
}

// A callback that waits for another thread's registration on the same server
// only sees it finish if the notification holds no lock while the callback
// runs. The registrations are waited for once more after each notification,
// when no callback runs, so a held lock fails the test instead of hanging it.
TEST(ConfigServerUnderLoad, CallbacksRunWithoutTheLock) {
  constexpr int kRounds = 20;
  constexpr int kClients = 3;
  TestConfigServer server;
  std::vector<std::shared_ptr<CountingClient>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_shared<CountingClient>());
    server.registerConfigClient(clients.back());
  }
  std::atomic<int> calls{0};
  std::atomic<int> finishedWhileCalled{0};
  std::atomic<bool> blocked{false};
  auto notifier = [&] {
    for (int round = 0; round < kRounds && !blocked; ++round) {
      std::vector<std::future<void>> elsewhere;
      server.notify([&](std::shared_ptr<IConfigClient>) {
        if (blocked) return;
        ++calls;
        auto other = std::make_shared<CountingClient>();
        elsewhere.push_back(std::async(std::launch::async, [&server, other] {
          server.registerConfigClient(other);
          server.unregisterConfigClient(other);
        }));
        if (elsewhere.back().wait_for(std::chrono::seconds(5)) == std::future_status::ready)
          ++finishedWhileCalled;
        else
          blocked = true;
      });
      for (auto& e : elsewhere) waitBounded(e, std::chrono::seconds(30), "a registration");
    }
  };
  runConcurrently({notifier, notifier});
  EXPECT_FALSE(blocked) << "a registration waited for a running callback";
  EXPECT_EQ(finishedWhileCalled, calls);
  // At least the three clients each time; more when a snapshot caught
  // another thread's passing registration.
  EXPECT_GE(calls, 2 * kRounds * kClients);
  for (const auto& c : clients) EXPECT_EQ(c.use_count(), 2);
}

}  // namespace
