#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ConfigClients.h"
#include "ServerProbes.h"
#include "TestConfigServer.h"

using namespace connector_test;
using quenz::soltra::tavi::IConfigClient;

// Every thread below owns what it touches through shared handles, so that a
// thread abandoned by a failing test never reaches a destroyed object.

TEST(AConfigServerThreads, NoLockIsHeldWhileTheCallbackRuns) {
  auto server = std::make_shared<TestConfigServer>();
  auto first = std::make_shared<CountingClient>();
  auto joiner = std::make_shared<CountingClient>();
  server->registerConfigClient(first);

  bool otherThreadGotThrough = false;
  server->notify([&](std::shared_ptr<IConfigClient>) {
    otherThreadGotThrough = finishesInTime([server, joiner] {
      server->registerConfigClient(joiner);
      server->notify(forwardTo());
      server->unregisterConfigClient(joiner);
    });
  });
  EXPECT_TRUE(otherThreadGotThrough);
  EXPECT_EQ(joiner->calls(), 1);
  EXPECT_EQ(first->calls(), 1);  // only the other thread's forwarding callback calls clients
  EXPECT_EQ(joiner.use_count(), 1);
}

TEST(AConfigServerThreads, NotificationsOnTwoThreadsRunTheirCallbacksAtTheSameTime) {
  struct Meeting {
    std::mutex mutex;
    std::condition_variable arrived;
    int present = 0;
    std::atomic<int> met{0};
  };
  auto server = std::make_shared<TestConfigServer>();
  auto meeting = std::make_shared<Meeting>();
  server->registerConfigClient(std::make_shared<CountingClient>());

  // Each callback waits, bounded, for the other notification's callback to
  // be running too; serialised notifications would never meet.
  auto notifyAndMeet = [server, meeting] {
    server->notify([meeting](std::shared_ptr<IConfigClient>) {
      std::unique_lock<std::mutex> lock(meeting->mutex);
      ++meeting->present;
      meeting->arrived.notify_all();
      if (meeting->arrived.wait_for(lock, kBound, [&] { return meeting->present >= 2; })) {
        ++meeting->met;
      }
    });
  };
  ASSERT_TRUE(allFinishInTime({notifyAndMeet, notifyAndMeet}, 3 * kBound));
  EXPECT_EQ(meeting->met.load(), 2);
}

TEST(AConfigServerThreads, ConcurrentNotificationsReachEachClientOncePerNotification) {
  constexpr int kNotifiers = 3;
  constexpr int kRounds = 300;
  struct Shared {
    std::shared_ptr<TestConfigServer> server = std::make_shared<TestConfigServer>();
    std::vector<std::shared_ptr<CountingClient>> steady;
    std::atomic<int> badNotifications{0};
  };
  auto shared = std::make_shared<Shared>();
  auto leader = std::make_shared<CountingClient>();
  shared->server->registerConfigClient(leader);
  for (int i = 0; i < 3; ++i) {
    shared->steady.push_back(std::make_shared<CountingClient>());
    shared->server->registerConfigClient(shared->steady.back());
  }

  std::vector<std::function<void()>> work;
  for (int t = 0; t < kNotifiers; ++t) {
    work.push_back([shared] {
      for (int round = 0; round < kRounds; ++round) {
        std::map<const IConfigClient*, int> seen;
        shared->server->notify([&seen](std::shared_ptr<IConfigClient> client) {
          ++seen[client.get()];
          client->configurationChanged({});
        });
        for (const auto& client : shared->steady) {
          if (seen[client.get()] != 1) ++shared->badNotifications;
        }
      }
    });
  }
  // Meanwhile clients come and go: the leader in front of the steady ones
  // first, then one passing client after another at the end of the list.
  // Neither may change what a notification reaches of the steady ones.
  work.push_back([shared, leader] {
    std::shared_ptr<CountingClient> previous = leader;
    for (int round = 0; round < kRounds; ++round) {
      auto passing = std::make_shared<CountingClient>();
      shared->server->registerConfigClient(passing);
      shared->server->unregisterConfigClient(unownedHandle(previous));
      previous = passing;
    }
    shared->server->unregisterConfigClient(previous);
  });
  ASSERT_TRUE(allFinishInTime(std::move(work)));

  EXPECT_EQ(shared->badNotifications.load(), 0);
  for (const auto& client : shared->steady) {
    EXPECT_EQ(client->calls(), kNotifiers * kRounds);
    EXPECT_EQ(client.use_count(), 2);
  }
  EXPECT_EQ(leader.use_count(), 1);
}

TEST(AConfigServerThreads, ConcurrentRegistrationsAndRemovalsLoseNoEntry) {
  constexpr int kThreads = 4;
  constexpr int kEach = 200;
  auto server = std::make_shared<TestConfigServer>();
  std::vector<std::shared_ptr<CountingClient>> clients;
  for (int t = 0; t < kThreads; ++t) clients.push_back(std::make_shared<CountingClient>());

  auto eachThread = [&](std::function<void(std::shared_ptr<CountingClient>)> step) {
    std::vector<std::function<void()>> work;
    for (const auto& client : clients) {
      work.push_back([client, step] {
        for (int i = 0; i < kEach; ++i) step(client);
      });
    }
    return allFinishInTime(std::move(work));
  };

  ASSERT_TRUE(
      eachThread([server](std::shared_ptr<CountingClient> c) { server->registerConfigClient(c); }));
  server->notify(forwardTo());
  for (const auto& client : clients) {
    EXPECT_EQ(client->calls(), kEach);
    EXPECT_EQ(client.use_count(), 1 + kEach);
  }

  ASSERT_TRUE(eachThread(
      [server](std::shared_ptr<CountingClient> c) { server->unregisterConfigClient(c); }));
  for (const auto& client : clients) EXPECT_EQ(client.use_count(), 1);
  server->notify(forwardTo());
  for (const auto& client : clients) EXPECT_EQ(client->calls(), kEach);
}

// A client that owns a worker thread, which registers and unregisters a
// helper client on the server when told to stop; the client's destructor
// tells it and joins it. Its removal must not hold the server's lock while
// the destructor waits for the worker.
class JoiningWorkerClient : public CountingClient {
 public:
  explicit JoiningWorkerClient(std::shared_ptr<TestConfigServer> server) {
    worker_ = std::thread([this, server] {
      std::unique_lock<std::mutex> lock(mutex_);
      stopped_.wait(lock, [this] { return stop_; });
      lock.unlock();
      auto helper = std::make_shared<CountingClient>();
      server->registerConfigClient(helper);
      server->unregisterConfigClient(helper);
    });
  }
  JoiningWorkerClient(const JoiningWorkerClient&) = delete;
  JoiningWorkerClient& operator=(const JoiningWorkerClient&) = delete;
  ~JoiningWorkerClient() override {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    stopped_.notify_all();
    worker_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  std::thread worker_;
};

TEST(AConfigServerThreads, RemovedClientsDestructorMayJoinAThreadThatUsesTheServer) {
  auto server = std::make_shared<TestConfigServer>();
  auto client = std::make_shared<JoiningWorkerClient>(server);
  IConfigClient* const raw = client.get();
  server->registerConfigClient(std::move(client));  // the list holds its last reference
  EXPECT_TRUE(finishesInTime([server, raw] {
    server->unregisterConfigClient(std::shared_ptr<IConfigClient>(std::shared_ptr<void>(), raw));
  })) << "the removal held the server's lock while the client's destructor joined its worker";
}
