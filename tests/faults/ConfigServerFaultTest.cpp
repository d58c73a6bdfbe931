// Allocation failures inside a configuration server's operations, injected at
// every allocation in turn until the operation succeeds. At each step the
// failed operation must leave the list as it was, the lock free, the argument
// released and no allocation behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "AllocationWalk.h"
#include "ConfigClients.h"
#include "TestConfigServer.h"

namespace {

using connector_test::ArmedAllocator;
using connector_test::CountingClient;
using connector_test::succeedsWithAllocationFailing;
using connector_test::TestConfigServer;
using connector_test::walkAllocationFailures;
using quenz::soltra::tavi::IConfigClient;
using Clients = std::vector<const IConfigClient*>;

// Takes the server's lock from another thread (through the removal of a
// client that is not registered, which changes nothing) and waits a few
// seconds for it. If it does not come back the lock is held: the test fails
// and the program ends, since the blocked thread cannot be abandoned safely.
void expectLockFree(TestConfigServer& server) {
  auto stranger = std::make_shared<CountingClient>();
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  std::thread probe([&server, stranger, &done] {
    server.unregisterConfigClient(stranger);
    done.set_value();
  });
  if (finished.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "the server's lock is still held";
    std::fprintf(stderr, "the server's lock is still held: giving up\n");
    std::_Exit(EXIT_FAILURE);
  }
  probe.join();
}

// Counts every call and records the clients it is handed. Recording grows a
// vector, so the callback itself allocates on some calls and an injected
// failure can strike inside it too.
struct Recorder {
  int invocations = 0;
  Clients seen;
  TestConfigServer::Callback callback() {
    return [this](std::shared_ptr<IConfigClient> client) {
      ++invocations;
      seen.push_back(client.get());
    };
  }
};

Clients listOf(TestConfigServer& server) {
  Recorder recorder;
  server.notify(recorder.callback());
  return recorder.seen;
}

bool isPrefix(const Clients& prefix, const Clients& of) {
  return prefix.size() <= of.size() && std::equal(prefix.begin(), prefix.end(), of.begin());
}

TEST(RegisterConfigClientUnderAllocationFailure, LeavesListLockAndArgumentAsTheyWere) {
  // 0, 1, 2, 4 and 8 entries fill the list's capacity, so the append must
  // grow it; with 3 it need not.
  for (const std::size_t initial : {0u, 1u, 2u, 3u, 4u, 8u}) {
    SCOPED_TRACE(testing::Message() << initial << " clients registered before");
    const std::size_t failures = walkAllocationFailures([initial](std::size_t k) {
      TestConfigServer server;
      std::vector<std::shared_ptr<CountingClient>> registered;
      Clients expected;
      for (std::size_t i = 0; i < initial; ++i) {
        registered.push_back(std::make_shared<CountingClient>());
        server.registerConfigClient(registered.back());
        expected.push_back(registered.back().get());
      }
      auto client = std::make_shared<CountingClient>();
      std::weak_ptr<CountingClient> watch = client;
      const bool succeeded =
          succeedsWithAllocationFailing(k, [&] { server.registerConfigClient(client); });
      client.reset();
      if (succeeded) {
        EXPECT_FALSE(watch.expired()) << "the list holds no reference to the client";
        EXPECT_EQ(watch.use_count(), 1);
        expected.push_back(watch.lock().get());
      } else {
        EXPECT_TRUE(watch.expired()) << "a failed registration kept a reference";
      }
      EXPECT_EQ(listOf(server), expected);
      for (const auto& r : registered) EXPECT_EQ(r.use_count(), 2);
      expectLockFree(server);
      return succeeded;
    });
    const bool mustGrow = initial != 3;
    EXPECT_EQ(failures > 0, mustGrow);
  }
}

TEST(NotifyObserversUnderAllocationFailure, CallsNoClientWithoutASnapshotAndKeepsTheList) {
  const std::size_t failures = walkAllocationFailures([](std::size_t k) {
    TestConfigServer server;
    auto a = std::make_shared<CountingClient>();
    auto b = std::make_shared<CountingClient>();
    // A duplicate and an empty handle: the snapshot copies them like any other.
    for (const std::shared_ptr<IConfigClient>& c :
         {std::shared_ptr<IConfigClient>(a), std::shared_ptr<IConfigClient>(),
          std::shared_ptr<IConfigClient>(b), std::shared_ptr<IConfigClient>(a)})
      server.registerConfigClient(c);
    const Clients expected = {a.get(), nullptr, b.get(), a.get()};

    Recorder recorder;
    const bool succeeded =
        succeedsWithAllocationFailing(k, [&] { server.notify(recorder.callback()); });
    if (succeeded) {
      EXPECT_EQ(recorder.seen, expected);
    } else if (k == 0) {
      // The first allocation is the snapshot's.
      EXPECT_EQ(recorder.invocations, 0) << "a client was called without a snapshot";
    } else {
      // The failure struck inside the callback: the clients before it were
      // called in order, none after it.
      EXPECT_EQ(static_cast<std::size_t>(recorder.invocations), recorder.seen.size() + 1);
      EXPECT_TRUE(isPrefix(recorder.seen, expected));
      EXPECT_LT(recorder.seen.size(), expected.size());
    }
    EXPECT_EQ(listOf(server), expected);
    EXPECT_EQ(a.use_count(), 3) << "the snapshot's references were not all released";
    EXPECT_EQ(b.use_count(), 2);
    expectLockFree(server);
    return succeeded;
  });
  EXPECT_GE(failures, 2u) << "neither the snapshot nor the callback allocated";
}

TEST(NotifyObserversUnderAllocationFailure, AnEmptyListIsNotifiedWithoutAllocating) {
  TestConfigServer server;
  Recorder recorder;
  ArmedAllocator armed(0);
  EXPECT_NO_THROW(server.notify(recorder.callback()));
  EXPECT_FALSE(armed.fired());
  EXPECT_EQ(recorder.invocations, 0);
}

// Removal and destruction never throw, so they must not allocate: with every
// allocation failing, a removal of a registered client, of an absent one and
// of an empty handle, and the destruction of a server with clients, succeed.
TEST(UnregisterAndDestructionUnderAllocationFailure, NeitherAllocates) {
  auto kept = std::make_shared<CountingClient>();
  auto other = std::make_shared<CountingClient>();
  auto server = std::make_unique<TestConfigServer>();
  server->registerConfigClient(kept);
  server->registerConfigClient(nullptr);
  server->registerConfigClient(other);
  server->registerConfigClient(kept);
  const std::shared_ptr<IConfigClient> absent = std::make_shared<CountingClient>();
  {
    ArmedAllocator armed(0);  // the first allocation from here fails
    server->unregisterConfigClient(other);
    server->unregisterConfigClient(absent);
    server->unregisterConfigClient(nullptr);
    server->unregisterConfigClient(kept);
    EXPECT_FALSE(armed.fired()) << "unregisterConfigClient allocated";
  }
  EXPECT_EQ(listOf(*server), Clients({kept.get()}));
  EXPECT_EQ(other.use_count(), 1);
  {
    ArmedAllocator armed(0);
    server.reset();
    EXPECT_FALSE(armed.fired()) << "the destructor allocated";
  }
  EXPECT_EQ(kept.use_count(), 1);
}

}  // namespace
