// getTimer() called from several threads at once on a slot with no object:
// one factory call at a time; the threads that wait for a call that answers
// with an object share that object, and an empty answer or an exception leaves
// the slot without an object, so the next call asks again. The ThreadSanitizer
// preset runs these too: a fill that is not published safely to the threads
// that fetch without the lock is reported there as a data race.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Bounded.h"
#include "EmptyTimerSlot.h"
#include "ScriptedTimeServiceFactory.h"
#include "ServiceStubs.h"
#include "connector/Connector.h"

using namespace connector_test;
using quenz::soltra::tavi::Connector;

namespace {

using TimerHandle = std::shared_ptr<quenz::proglibs::timeservice::ITimeService>;

constexpr int kThreads = 6;

// What one thread's getTimer() call came back with.
struct Outcome {
  bool threw = false;
  TimerHandle handle;
};

// One way the factory answers the first calls, and what the threads get.
struct FirstUseCase {
  const char* name;
  bool answersWithObject;  // false: empty; see `failures` for exceptions
  int failures;            // calls that throw before the factory answers
  bool alwaysThrows;
  // Expected: calls made while the threads run, and how many threads throw.
  int expectedCalls;
  int expectedThrows;
};

void PrintTo(const FirstUseCase& c, std::ostream* os) { *os << c.name; }

const FirstUseCase kFirstUseCases[] = {
    // One call; every thread gets its object.
    {"Object", true, 0, false, 1, 0},
    // Each thread asks in turn; each gets an empty handle.
    {"EmptyAnswer", false, 0, false, kThreads, 0},
    // Each thread asks in turn; each sees the exception.
    {"Exception", false, 0, true, kThreads, kThreads},
    // The first call throws; the next asks again, and the rest share its object.
    {"ExceptionThenObject", true, 1, false, 2, 1},
};

class GetTimerFirstUse : public EmptyTimerSlot<::testing::TestWithParam<FirstUseCase>> {};

// The first thread is held inside the factory until every other thread has
// started its own getTimer() call; then the factory answers.
TEST_P(GetTimerFirstUse, ThreadsArrivingDuringTheFactoryCallWaitAndAskOneAtATime) {
  const FirstUseCase& c = GetParam();
  auto service = std::make_shared<StubTimeService>();
  const TimerHandle answer = c.answersWithObject ? TimerHandle(service) : TimerHandle();
  if (c.alwaysThrows)
    ScriptedTimeServiceFactory::throwFailure();
  else
    ScriptedTimeServiceFactory::returnHandleAfterFailures(answer, c.failures);
  ScriptedTimeServiceFactory::holdCalls();

  std::vector<Outcome> outcomes(kThreads);
  std::atomic<int> started{0};
  auto call = [&](int i) {
    return [&, i] {
      ++started;
      try {
        outcomes[static_cast<std::size_t>(i)].handle = Connector::getTimer();
      } catch (const FactoryFailure&) {
        outcomes[static_cast<std::size_t>(i)].threw = true;
      }
    };
  };
  std::vector<std::future<void>> running;
  running.push_back(std::async(std::launch::async, call(0)));
  ASSERT_TRUE(ScriptedTimeServiceFactory::waitForCalls(1, kTaskBound))
      << "the first getTimer() did not reach the factory";
  for (int i = 1; i < kThreads; ++i) running.push_back(std::async(std::launch::async, call(i)));
  const auto deadline = std::chrono::steady_clock::now() + kTaskBound;
  while (started < kThreads && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_EQ(started.load(), kThreads)
      << "not every thread had started its call when the factory answered";
  ScriptedTimeServiceFactory::releaseCalls();
  for (auto& r : running) waitBounded(r, kTaskBound, "a getTimer() thread");

  EXPECT_EQ(ScriptedTimeServiceFactory::callsHeldTooLong(), 0);
  EXPECT_EQ(ScriptedTimeServiceFactory::mostCallsAtOnce(), 1)
      << "two getTimer() calls asked the factory at the same time";
  EXPECT_EQ(ScriptedTimeServiceFactory::calls(), c.expectedCalls);
  int throws = 0;
  for (const Outcome& o : outcomes) {
    if (o.threw) {
      ++throws;
      continue;
    }
    EXPECT_EQ(o.handle, answer);
    // The same object and the same count: each got a copy of the slot's handle.
    EXPECT_FALSE(o.handle.owner_before(answer) || answer.owner_before(o.handle));
  }
  EXPECT_EQ(throws, c.expectedThrows);

  // The slot holds the object if there was one; otherwise the next call asks.
  const int before = ScriptedTimeServiceFactory::calls();
  if (!c.alwaysThrows) {
    EXPECT_EQ(Connector::getTimer(), answer);
    EXPECT_EQ(ScriptedTimeServiceFactory::calls(), before + (answer ? 0 : 1));
  }
  if (answer) {
    outcomes.clear();
    // service, answer, the slot's reference, and the factory's copy.
    EXPECT_EQ(service.use_count(), 4);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryAnswer, GetTimerFirstUse, ::testing::ValuesIn(kFirstUseCases),
                         [](const ::testing::TestParamInfo<FirstUseCase>& caseInfo) {
                           return std::string(caseInfo.param.name);
                         });

// Many rounds of first use, the factory answering at once: threads that find
// the slot filled fetch without the lock while others may still be filling
// it. Under ThreadSanitizer this checks that the fill is published to them.
using GetTimerFirstUseRounds = EmptyTimerSlot<>;

TEST_F(GetTimerFirstUseRounds, EveryThreadGetsTheOneObjectOfItsRound) {
  constexpr int kRounds = 40;
  constexpr int kCallsPerThread = 20;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    Connector::setTimer(nullptr);
    auto service = std::make_shared<StubTimeService>();
    ScriptedTimeServiceFactory::returnHandle(service);
    std::atomic<int> wrong{0};
    std::vector<std::function<void()>> tasks;
    for (int t = 0; t < kThreads; ++t) {
      tasks.push_back([&] {
        for (int n = 0; n < kCallsPerThread; ++n)
          if (Connector::getTimer() != service) ++wrong;
      });
    }
    runConcurrently(tasks);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(ScriptedTimeServiceFactory::calls(), 1);
  }
}

// A factory that calls getTimer() gets std::logic_error on its own thread
// only: a call from another thread that arrives while the factory runs still
// waits for it and gets its object.
using GetTimerFromInsideTheFactoryThreads = EmptyTimerSlot<>;

TEST_F(GetTimerFromInsideTheFactoryThreads, AnotherThreadStillWaitsAndGetsTheObject) {
  auto service = std::make_shared<StubTimeService>();
  ScriptedTimeServiceFactory::returnHandle(service);
  std::atomic<int> innerLogicErrors{0};
  ScriptedTimeServiceFactory::runInside([&innerLogicErrors] {
    try {
      Connector::getTimer();
    } catch (const std::logic_error&) {
      ++innerLogicErrors;
    }
  });
  ScriptedTimeServiceFactory::holdCalls();

  TimerHandle first;
  TimerHandle second;
  std::atomic<bool> secondStarted{false};
  std::future<void> filling =
      std::async(std::launch::async, [&first] { first = Connector::getTimer(); });
  ASSERT_TRUE(ScriptedTimeServiceFactory::waitForCalls(1, kTaskBound))
      << "the first getTimer() did not reach the factory";
  std::future<void> waiting = std::async(std::launch::async, [&] {
    secondStarted = true;
    second = Connector::getTimer();
  });
  const auto deadline = std::chrono::steady_clock::now() + kTaskBound;
  while (!secondStarted && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_TRUE(secondStarted);
  ScriptedTimeServiceFactory::releaseCalls();
  waitBounded(filling, kTaskBound, "the getTimer() that called the factory");
  waitBounded(waiting, kTaskBound, "the getTimer() that waited");

  EXPECT_EQ(first, service);
  EXPECT_EQ(second, service) << "the waiting thread did not get the factory's object";
  EXPECT_EQ(innerLogicErrors.load(), 1);
  EXPECT_EQ(ScriptedTimeServiceFactory::calls(), 1);
}

}  // namespace
