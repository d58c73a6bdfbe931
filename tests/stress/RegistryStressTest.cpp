// One registry slot fetched from by many threads at once while other threads
// copy and release the handles fetched. Stores happen between the rounds,
// when no other operation on the slot runs, as callers must arrange; handles
// fetched before a store keep their object alive until the last is released.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "Bounded.h"
#include "ServiceStubs.h"
#include "connector/Connector.h"

namespace {

using connector_test::runConcurrently;
using connector_test::StubPowerServer;
using quenz::soltra::tavi::Connector;
using quenz::soltra::tavi::IPowerServer;

constexpr int kRounds = 12;
constexpr int kFetchers = 3;
constexpr int kReleasers = 3;
constexpr int kFetchesPerThread = 3000;
constexpr int kKeptPerFetcher = 50;

// A power server that knows whether it is still alive, so that a handle to a
// destroyed object shows up even without a sanitizer.
struct WatchedServer : StubPowerServer {
  std::atomic<int> alive{1};
  std::atomic<bool>* destroyed;
  explicit WatchedServer(std::atomic<bool>* d) : destroyed(d) {}
  ~WatchedServer() override {
    alive = 0;
    *destroyed = true;
  }
};

// Handles passed from fetchers to releasers.
class Handoff {
 public:
  void put(std::shared_ptr<IPowerServer> h) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(h));
    ready_.notify_one();
  }
  void close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    ready_.notify_all();
  }
  // Empty handle once closed and drained.
  std::shared_ptr<IPowerServer> take() {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return closed_ || !queue_.empty(); });
    if (queue_.empty()) return nullptr;
    std::shared_ptr<IPowerServer> h = std::move(queue_.front());
    queue_.pop_front();
    return h;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::shared_ptr<IPowerServer>> queue_;
  bool closed_ = false;
};

bool isAlive(const std::shared_ptr<IPowerServer>& h) {
  return static_cast<const WatchedServer*>(h.get())->alive == 1;
}

TEST(RegistryUnderLoad, FetchedHandlesOutliveTheStoreThatReplacesThem) {
  std::vector<std::unique_ptr<std::atomic<bool>>> destroyed;
  // Handles of the previous round, released during the next one.
  std::vector<std::vector<std::shared_ptr<IPowerServer>>> kept(kFetchers);
  std::weak_ptr<IPowerServer> previous;
  std::atomic<int> wrong{0};

  for (int round = 0; round < kRounds; ++round) {
    destroyed.push_back(std::make_unique<std::atomic<bool>>(false));
    auto server = std::make_shared<WatchedServer>(destroyed.back().get());
    const IPowerServer* expected = server.get();
    Connector::setPowerServer(std::move(server));
    if (round > 0) {
      // The slot let go of the previous server, the kept handles did not.
      EXPECT_FALSE(*destroyed[static_cast<std::size_t>(round - 1)]);
      EXPECT_EQ(previous.use_count(), kFetchers * kKeptPerFetcher);
    }

    std::vector<std::vector<std::shared_ptr<IPowerServer>>> keptNow(kFetchers);
    Handoff handoff;
    std::atomic<int> fetchersLeft{kFetchers};
    std::vector<std::function<void()>> tasks;
    for (int f = 0; f < kFetchers; ++f) {
      tasks.push_back([&, f] {
        auto& mine = keptNow[static_cast<std::size_t>(f)];
        for (int n = 0; n < kFetchesPerThread; ++n) {
          std::shared_ptr<IPowerServer> h = Connector::getPowerServer();
          if (h.get() != expected || !isAlive(h)) ++wrong;
          if (n < kKeptPerFetcher)
            mine.push_back(h);
          else
            handoff.put(std::move(h));
        }
        if (--fetchersLeft == 0) handoff.close();
      });
    }
    for (int r = 0; r < kReleasers; ++r) {
      tasks.push_back([&, r] {
        // Release a share of last round's handles while this round's fetches run.
        for (std::size_t f = static_cast<std::size_t>(r); f < kept.size(); f += kReleasers) {
          for (const auto& h : kept[f])
            if (!isAlive(h)) ++wrong;
          kept[f].clear();
        }
        while (std::shared_ptr<IPowerServer> h = handoff.take()) {
          std::shared_ptr<IPowerServer> copy(h);
          h.reset();
          if (copy.get() != expected || !isAlive(copy)) ++wrong;
        }
      });
    }
    runConcurrently(tasks);

    if (round > 0) {
      EXPECT_TRUE(*destroyed[static_cast<std::size_t>(round - 1)])
          << "the last handle of round " << round - 1 << " did not destroy its server";
    }
    kept = std::move(keptNow);
    previous = Connector::getPowerServer();
    EXPECT_EQ(previous.use_count(), 1 + kFetchers * kKeptPerFetcher);
  }
  EXPECT_EQ(wrong, 0) << "a fetched handle pointed to the wrong or a destroyed server";
  Connector::clearPowerServer();
  EXPECT_FALSE(*destroyed.back()) << "the kept handles still hold the last server";
  kept.clear();
  EXPECT_TRUE(*destroyed.back());
}

}  // namespace
