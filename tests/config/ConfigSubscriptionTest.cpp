// ConfigSubscription: forwarding, moving, and above all letting go while a
// notification runs on another thread. The thread tests run under
// ThreadSanitizer and AddressSanitizer in their presets; every wait is bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "ConfigClients.h"
#include "OneCpu.h"
#include "ServerProbes.h"
#include "TestConfigServer.h"
#include "connector/ConfigSubscription.h"

using namespace connector_test;
using quenz::soltra::tavi::ConfigSubscription;
using quenz::soltra::tavi::IConfigClient;
using Keys = std::vector<std::string>;

namespace {

// How many clients the server's list holds, empty handles included.
int registeredClients(TestConfigServer& server) {
  int count = 0;
  server.notify([&count](std::shared_ptr<IConfigClient>) { ++count; });
  return count;
}

// A gate that a callback waits at, with a bound, until the test opens it.
class Gate {
 public:
  // Called by the callback: says it has arrived, then waits for open().
  void arriveAndWait() {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_ = true;
    changed_.notify_all();
    opened_in_time_ = changed_.wait_for(lock, kBound, [this] { return open_; });
  }
  bool waitForArrival() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kBound, [this] { return arrived_; });
  }
  void open() {
    const std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool openedInTime() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return opened_in_time_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool arrived_ = false;
  bool open_ = false;
  bool opened_in_time_ = false;
};

TEST(ConfigSubscription, ForwardsEachNotificationsKeysUntilReset) {
  auto server = std::make_shared<TestConfigServer>();
  std::vector<Keys> seen;
  ConfigSubscription subscription(server, [&seen](const Keys& keys) { seen.push_back(keys); });
  EXPECT_TRUE(subscription.active());
  EXPECT_EQ(registeredClients(*server), 1);

  server->notify(forwardTo({"scan.colorMode", "job.copies"}));
  subscription.reset();
  server->notify(forwardTo({"late"}));

  EXPECT_EQ(seen, (std::vector<Keys>{{"scan.colorMode", "job.copies"}}));
  EXPECT_FALSE(subscription.active());
  EXPECT_EQ(registeredClients(*server), 0);
  subscription.reset();  // a second reset does nothing
}

TEST(ConfigSubscription, EmptyServerOrCallbackIsRefusedAndNothingIsRegistered) {
  auto server = std::make_shared<TestConfigServer>();
  EXPECT_THROW(ConfigSubscription(nullptr, [](const Keys&) {}), std::invalid_argument);
  EXPECT_THROW(ConfigSubscription(server, ConfigSubscription::Callback()), std::invalid_argument);
  EXPECT_EQ(registeredClients(*server), 0);
  ConfigSubscription empty;
  EXPECT_FALSE(empty.active());
  empty.reset();
}

TEST(ConfigSubscription, MovingHandsTheRegistrationOverAndAssignmentEndsTheOldOne) {
  auto server = std::make_shared<TestConfigServer>();
  int firstCalls = 0;
  int secondCalls = 0;
  ConfigSubscription first(server, [&firstCalls](const Keys&) { ++firstCalls; });
  ConfigSubscription moved(std::move(first));
  EXPECT_FALSE(first.active());  // NOLINT(bugprone-use-after-move): the promise under test
  EXPECT_TRUE(moved.active());
  server->notify(forwardTo());
  EXPECT_EQ(firstCalls, 1);

  moved = ConfigSubscription(server, [&secondCalls](const Keys&) { ++secondCalls; });
  EXPECT_EQ(registeredClients(*server), 1) << "the assigned-over registration is still there";
  server->notify(forwardTo());
  EXPECT_EQ(firstCalls, 1);
  EXPECT_EQ(secondCalls, 1);
}

// The subscription keeps only a weak reference to its server: a server
// destroyed first releases the client, and a later reset is quiet.
TEST(ConfigSubscription, DoesNotKeepTheServerAlive) {
  auto server = std::make_shared<TestConfigServer>();
  std::weak_ptr<TestConfigServer> watch = server;
  ConfigSubscription subscription(server, [](const Keys&) {});
  server.reset();
  EXPECT_TRUE(watch.expired());
  subscription.reset();
  EXPECT_FALSE(subscription.active());
}

// A server whose registration or removal fails in the ways a server may:
// registering and then throwing, and throwing from the removal.
class FailingServer : public TestConfigServer {
 public:
  bool throwAfterRegistering = false;
  bool throwFromRemoval = false;

  void registerConfigClient(std::shared_ptr<IConfigClient> client) override {
    TestConfigServer::registerConfigClient(std::move(client));
    if (throwAfterRegistering) throw std::runtime_error("registered, then failed");
  }
  void unregisterConfigClient(std::shared_ptr<IConfigClient> client) override {
    if (throwFromRemoval) throw std::runtime_error("removal failed");
    TestConfigServer::unregisterConfigClient(std::move(client));
  }
};

// Whom a notification reaches: the server's list may still hold a client
// whose removal failed, but a closed client forwards nothing.
TEST(ConfigSubscription, ARegistrationThatThrowsAfterRegisteringLeavesNothingThatForwards) {
  for (const bool removalThrowsToo : {false, true}) {
    SCOPED_TRACE(removalThrowsToo ? "the removal throws too" : "the removal succeeds");
    auto server = std::make_shared<FailingServer>();
    server->throwAfterRegistering = true;
    server->throwFromRemoval = removalThrowsToo;
    int calls = 0;
    EXPECT_THROW(ConfigSubscription(server, [&calls](const Keys&) { ++calls; }),
                 std::runtime_error);
    EXPECT_EQ(registeredClients(*server), removalThrowsToo ? 1 : 0);
    server->notify(forwardTo());
    EXPECT_EQ(calls, 0) << "the callback of a failed subscription was called";
  }
}

// Ending a subscription whose removal throws: reset() passes the exception
// on, the destructor and the move assignment never throw; in each case the
// client is closed, so the callback is never called again.
TEST(ConfigSubscription, EveryWayOfEndingClosesTheClientWhenTheRemovalThrows) {
  static_assert(
      noexcept(std::declval<ConfigSubscription&>() = std::declval<ConfigSubscription&&>()),
      "the move assignment is noexcept");
  static_assert(std::is_nothrow_destructible<ConfigSubscription>::value, "");
  enum class End { Reset, Destructor, MoveAssignment };
  for (const End end : {End::Reset, End::Destructor, End::MoveAssignment}) {
    SCOPED_TRACE(static_cast<int>(end));
    auto server = std::make_shared<FailingServer>();
    int calls = 0;
    {
      ConfigSubscription subscription(server, [&calls](const Keys&) { ++calls; });
      server->throwFromRemoval = true;
      if (end == End::Reset) {
        EXPECT_THROW(subscription.reset(), std::runtime_error);
      }
      if (end == End::MoveAssignment) subscription = ConfigSubscription();
      if (end != End::Destructor) {
        EXPECT_FALSE(subscription.active());
      }
    }
    server->notify(forwardTo());
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(registeredClients(*server), 1) << "the failed removal kept the (closed) client";
  }
}

// Two overlapping calls on two threads; the first leaves, and then the
// second resets from inside its own call. The reset must wait for nobody:
// the call that left is off the list, and its own call is not waited for.
TEST(ConfigSubscription, ResetFromInsideACallWaitsForNoCallThatHasLeft) {
  auto server = std::make_shared<TestConfigServer>();
  auto first = std::make_shared<Gate>();
  auto second = std::make_shared<Gate>();
  auto entered = std::make_shared<std::atomic<int>>(0);
  auto subscription = std::make_shared<ConfigSubscription>();
  auto resetReturned = std::make_shared<std::atomic<bool>>(false);
  *subscription = ConfigSubscription(server, [=](const Keys&) {
    if (++*entered == 1) {
      first->arriveAndWait();
    } else {
      second->arriveAndWait();
      subscription->reset();
      *resetReturned = true;
    }
  });
  std::vector<std::function<void()>> work;
  work.push_back([server] { server->notify(forwardTo()); });
  work.push_back([server, first] {
    if (first->waitForArrival()) server->notify(forwardTo());
  });
  work.push_back([first, second] {
    if (!second->waitForArrival()) return;
    first->open();  // the first call leaves while the second is in
    second->open();
  });
  EXPECT_TRUE(allFinishInTime(std::move(work))) << "reset() waited for a call that had left";
  EXPECT_TRUE(*resetReturned);
  EXPECT_TRUE(first->openedInTime() && second->openedInTime());
}

// A notification that copied the list before the reset is in its callback on
// another thread: reset() returns only after that call has returned, and
// nothing reaches the callback afterwards.
TEST(ConfigSubscription, ResetWaitsForACallRunningOnAnotherThread) {
  auto server = std::make_shared<TestConfigServer>();
  auto gate = std::make_shared<Gate>();
  auto callbackDone = std::make_shared<std::atomic<bool>>(false);
  auto callsAfterReset = std::make_shared<std::atomic<int>>(0);
  auto resetDone = std::make_shared<std::atomic<bool>>(false);
  auto subscription = std::make_shared<ConfigSubscription>(server, [=](const Keys&) {
    if (*resetDone) ++*callsAfterReset;
    gate->arriveAndWait();
    *callbackDone = true;
  });

  std::future<void> notifying =
      std::async(std::launch::async, [server] { server->notify(forwardTo()); });
  ASSERT_TRUE(gate->waitForArrival()) << "the notification never reached the callback";
  std::future<void> resetting = std::async(std::launch::async, [subscription, resetDone] {
    subscription->reset();
    *resetDone = true;
  });
  // The reset must still be waiting while the callback is held.
  EXPECT_EQ(resetting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
      << "reset() returned while a call of the callback was still running";
  gate->open();
  ASSERT_EQ(resetting.wait_for(kBound), std::future_status::ready) << "reset() deadlocked";
  ASSERT_EQ(notifying.wait_for(kBound), std::future_status::ready);
  EXPECT_TRUE(*callbackDone);
  EXPECT_TRUE(gate->openedInTime());

  server->notify(forwardTo());
  EXPECT_EQ(*callsAfterReset, 0);
}

// From inside the callback, reset() does not wait for the call it is in,
// and the callable (with what it captured) lives until that call returns.
TEST(ConfigSubscription, ResetFromInsideTheCallbackEndsItAfterThatCallReturns) {
  auto server = std::make_shared<TestConfigServer>();
  struct Captured {
    explicit Captured(std::atomic<bool>* d) : destroyed(d) {}
    Captured(const Captured&) = delete;
    Captured& operator=(const Captured&) = delete;
    ~Captured() { *destroyed = true; }
    std::atomic<bool>* destroyed;
  };
  std::atomic<bool> capturedDestroyed{false};
  auto captured = std::make_shared<Captured>(&capturedDestroyed);
  ConfigSubscription subscription;
  bool aliveAfterReset = false;
  int calls = 0;
  subscription = ConfigSubscription(server, [&, captured](const Keys&) {
    ++calls;
    subscription.reset();
    aliveAfterReset = !capturedDestroyed && captured->destroyed == &capturedDestroyed;
  });
  captured.reset();  // the callable holds the only reference now

  EXPECT_TRUE(finishesInTime([server] { server->notify(forwardTo()); }))
      << "reset() from inside the callback waited for itself";
  EXPECT_TRUE(aliveAfterReset) << "the callable died inside its own call";
  EXPECT_TRUE(capturedDestroyed) << "the callable outlived its last call";
  server->notify(forwardTo());
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(subscription.active());
}

// Rounds of a reset racing notifications on other threads: once reset() has
// returned, no call starts and none is still running.
TEST(ConfigSubscription, NoCallRunsOrStartsOnceAResetRacingNotificationsHasReturned) {
  constexpr int kRounds = 200;
  constexpr int kNotifiers = 3;
  auto server = std::make_shared<TestConfigServer>();
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    auto resetDone = std::make_shared<std::atomic<bool>>(false);
    auto late = std::make_shared<std::atomic<int>>(0);
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto subscription = std::make_shared<ConfigSubscription>(server, [=](const Keys&) {
      ++*calls;
      if (*resetDone) ++*late;
      std::this_thread::yield();
      if (*resetDone) ++*late;
    });
    std::vector<std::function<void()>> work;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    for (int n = 0; n < kNotifiers; ++n) {
      work.push_back([server, stop] {
        for (int i = 0; i < 50 && !*stop; ++i) server->notify(forwardTo());
      });
    }
    work.push_back([subscription, resetDone, calls, stop] {
      while (*calls == 0 && !*stop) std::this_thread::yield();
      subscription->reset();
      *resetDone = true;
      *stop = true;
    });
    ASSERT_TRUE(allFinishInTime(std::move(work)));
    EXPECT_EQ(*late, 0);
  }
  EXPECT_EQ(registeredClients(*server), 0);
}

// An owner, and an object its callback captures whose destructor needs that
// owner (it unregisters from it, say). Once reset() has returned the owner
// may go, so the callable must be destroyed by then: on a single-core device
// the thread woken at the end of a call usually runs first, so a notifying
// thread that still held the callable after waking reset() would destroy it
// after the owner. The owner's memory is kept here, so that the late
// destruction is counted rather than a use-after-free.
struct Owner {
  std::atomic<bool> alive{true};
};
struct NeedsItsOwner {
  NeedsItsOwner(std::shared_ptr<Owner> o, std::shared_ptr<std::atomic<int>> late)
      : owner(std::move(o)), destroyedLate(std::move(late)) {}
  NeedsItsOwner(const NeedsItsOwner&) = delete;
  NeedsItsOwner& operator=(const NeedsItsOwner&) = delete;
  ~NeedsItsOwner() {
    if (!owner->alive) ++*destroyedLate;
  }
  std::shared_ptr<Owner> owner;
  std::shared_ptr<std::atomic<int>> destroyedLate;
};

TEST(ConfigSubscription, TheCallableIsDestroyedBeforeResetReturnsOnOneCpu) {
  const OneCpu oneCpu;
  constexpr int kRounds = 300;
  constexpr int kSpins = 100000;  // a bound on each wait for the other thread
  auto server = std::make_shared<TestConfigServer>();
  auto destroyedLate = std::make_shared<std::atomic<int>>(0);
  for (int round = 0; round < kRounds; ++round) {
    auto owner = std::make_shared<Owner>();
    auto inCall = std::make_shared<std::atomic<bool>>(false);
    auto resetting = std::make_shared<std::atomic<bool>>(false);
    auto needs = std::make_shared<NeedsItsOwner>(owner, destroyedLate);
    auto subscription =
        std::make_shared<ConfigSubscription>(server, [needs, inCall, resetting](const Keys&) {
          *inCall = true;
          for (int i = 0; i < kSpins && !*resetting; ++i) std::this_thread::yield();
          std::this_thread::yield();  // lets reset() reach its wait
        });
    needs.reset();  // the callable holds the only reference
    std::vector<std::function<void()>> work;
    work.push_back([server] { server->notify(forwardTo()); });
    work.push_back([subscription, owner, inCall, resetting] {
      for (int i = 0; i < kSpins && !*inCall; ++i) std::this_thread::yield();
      *resetting = true;
      subscription->reset();
      owner->alive = false;
    });
    ASSERT_TRUE(allFinishInTime(std::move(work))) << "round " << round;
  }
  EXPECT_EQ(*destroyedLate, 0) << "rounds of " << kRounds
                               << " in which the callable was destroyed after reset() returned"
                               << (oneCpu.pinned() ? "" : " (not pinned to one CPU)");
}

// What a component does: its subscription forwards to its own state, and the
// component is destroyed right after the subscription is reset, while other
// threads keep notifying. Under AddressSanitizer a call that reached the
// destroyed component would be reported.
TEST(ConfigSubscription, TheOwnerMayBeDestroyedRightAfterReset) {
  struct Component {
    std::vector<Keys> seen;
    std::mutex mutex;
    ConfigSubscription subscription;  // last: reset before the rest goes
  };
  auto server = std::make_shared<TestConfigServer>();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::function<void()>> work;
  for (int n = 0; n < 2; ++n) {
    work.push_back([server, stop] {
      while (!*stop) {
        server->notify(forwardTo({"k"}));
        std::this_thread::yield();  // on one CPU, leaves the resetting thread its turn
      }
    });
  }
  work.push_back([server, stop] {
    for (int round = 0; round < 200; ++round) {
      auto* component = new Component;
      component->subscription = ConfigSubscription(server, [component](const Keys& keys) {
        const std::lock_guard<std::mutex> lock(component->mutex);
        component->seen.push_back(keys);
      });
      std::this_thread::yield();
      component->subscription.reset();
      delete component;
    }
    *stop = true;
  });
  EXPECT_TRUE(allFinishInTime(std::move(work)));
  EXPECT_EQ(registeredClients(*server), 0);
}

}  // namespace
