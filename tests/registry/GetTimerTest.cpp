#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>

#include "Bounded.h"
#include "EmptyTimerSlot.h"
#include "ScriptedTimeServiceFactory.h"
#include "ServiceStubs.h"
#include "connector/Connector.h"

using namespace connector_test;
using quenz::soltra::tavi::Connector;

namespace {

using TimerHandle = std::shared_ptr<quenz::proglibs::timeservice::ITimeService>;

// getTimer() on another thread, waited for with a bound: a call that waits
// for itself (a fill that takes its own lock again) fails the test and ends
// the program instead of hanging it. What the call throws is rethrown here.
TimerHandle boundedGetTimer() {
  TimerHandle result;
  std::future<void> call =
      std::async(std::launch::async, [&result] { result = Connector::getTimer(); });
  waitBounded(call, kTaskBound, "getTimer()");
  return result;
}

class GetTimer : public EmptyTimerSlot<> {
 protected:
  // Written by the stubs' destructors; members, so that a stub still stored
  // when a test ends may die in TearDown() safely.
  bool destroyed = false;
  bool ran = false;
  TimerHandle seen;
};

TEST_F(GetTimer, AsksTheFactoryOnceAndKeepsItsObject) {
  auto service = std::make_shared<StubTimeService>();
  ScriptedTimeServiceFactory::returnHandle(service);
  EXPECT_EQ(Connector::getTimer().get(), service.get());
  EXPECT_EQ(Connector::getTimer().get(), service.get());
  EXPECT_EQ(ScriptedTimeServiceFactory::calls(), 1);
}

TEST_F(GetTimer, KeepsTheFactoryReferenceWithoutAnExtraCount) {
  auto service = std::make_shared<StubTimeService>();
  ScriptedTimeServiceFactory::returnHandle(service);
  TimerHandle fetched = Connector::getTimer();
  ScriptedTimeServiceFactory::reset();  // the factory lets go of its copy
  // service + fetched + the slot's reference.
  EXPECT_EQ(service.use_count(), 3);
}

TEST_F(GetTimer, AnEmptyAnswerLeavesTheSlotEmptyAndTheNextCallAsksAgain) {
  ScriptedTimeServiceFactory::returnHandle(nullptr);
  EXPECT_EQ(Connector::getTimer(), nullptr);
  EXPECT_EQ(Connector::getTimer(), nullptr);
  EXPECT_EQ(ScriptedTimeServiceFactory::calls(), 2);

  auto service = std::make_shared<StubTimeService>();
  ScriptedTimeServiceFactory::returnHandle(service);
  EXPECT_EQ(Connector::getTimer(), service);
  EXPECT_EQ(ScriptedTimeServiceFactory::calls(), 1);
}

TEST_F(GetTimer, AStoredTimeServiceIsHandedOutWithoutAskingTheFactory) {
  auto stored = std::make_shared<StubTimeService>();
  ScriptedTimeServiceFactory::returnHandle(std::make_shared<StubTimeService>());
  Connector::setTimer(stored);

  EXPECT_EQ(Connector::getTimer(), stored);
  EXPECT_EQ(Connector::getTimer(), stored);
  EXPECT_EQ(ScriptedTimeServiceFactory::calls(), 0);
  EXPECT_EQ(stored.use_count(), 2);
}

TEST_F(GetTimer, StoringAnEmptyHandleMakesTheNextCallAskAgain) {
  auto first = std::make_shared<StubTimeService>([&] { destroyed = true; });
  ScriptedTimeServiceFactory::returnHandle(first);
  ASSERT_EQ(Connector::getTimer(), first);
  first.reset();
  auto second = std::make_shared<StubTimeService>();
  ScriptedTimeServiceFactory::returnHandle(second);  // also drops the factory's copy of first

  EXPECT_FALSE(destroyed);  // the slot still holds it
  Connector::setTimer(nullptr);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(Connector::getTimer(), second);
  EXPECT_EQ(ScriptedTimeServiceFactory::calls(), 1);
}

TEST_F(GetTimer, AFactoryExceptionPassesThroughUnchangedAndTheNextCallAsksAgain) {
  ScriptedTimeServiceFactory::throwFailure();
  try {
    Connector::getTimer();
    ADD_FAILURE() << "getTimer() returned although the factory threw";
  } catch (const FactoryFailure& failure) {
    EXPECT_EQ(failure.id, 42);
  }
  EXPECT_EQ(ScriptedTimeServiceFactory::calls(), 1);

  auto service = std::make_shared<StubTimeService>();
  ScriptedTimeServiceFactory::returnHandle(service);
  EXPECT_EQ(Connector::getTimer(), service);
  EXPECT_EQ(ScriptedTimeServiceFactory::calls(), 1);
}

// The slot is judged by its object pointer alone: a handle that shares
// ownership of something but points to nothing counts as no time service.
// What it shares stays in the slot through a failed call, and is released
// once the factory's answer has taken its place.
TEST_F(GetTimer, AHandleSharingOwnershipButPointingToNothingCountsAsNoObject) {
  {
    auto owner = std::make_shared<StubTimeService>([&] { destroyed = true; });
    Connector::setTimer(TimerHandle(owner, nullptr));
  }
  ASSERT_FALSE(destroyed) << "the slot's aliasing handle keeps its owner alive";

  ScriptedTimeServiceFactory::throwFailure();
  EXPECT_THROW(Connector::getTimer(), FactoryFailure);
  EXPECT_FALSE(destroyed) << "a failed call leaves the slot as it was";

  auto service = std::make_shared<StubTimeService>();
  ScriptedTimeServiceFactory::returnHandle(service);
  EXPECT_EQ(Connector::getTimer(), service);
  EXPECT_EQ(ScriptedTimeServiceFactory::calls(), 1);
  EXPECT_TRUE(destroyed);
}

// setTimer() stores as every other set…() does.
TEST_F(GetTimer, SetTimerReleasesThePreviousServiceOnceTheNewOneIsInPlace) {
  auto next = std::make_shared<StubTimeService>();
  Connector::setTimer(std::make_shared<StubTimeService>([&] {
    ran = true;
    seen = Connector::getTimer();  // the slot holds an object: no factory call
  }));

  Connector::setTimer(next);
  ASSERT_TRUE(ran);
  EXPECT_EQ(seen.get(), next.get());
  EXPECT_FALSE(seen.owner_before(next) || next.owner_before(seen));
  EXPECT_EQ(ScriptedTimeServiceFactory::calls(), 0);
  seen.reset();
  EXPECT_EQ(next.use_count(), 2);

  // Storing the handle the slot holds changes nothing.
  Connector::setTimer(Connector::getTimer());
  EXPECT_EQ(next.use_count(), 2);
  EXPECT_EQ(Connector::getTimer(), next);
}

// A time service released by setTimer() that calls getTimer() from its
// destructor judges the slot by what it now holds: after storing an empty
// handle, or one that points to nothing, the factory is asked; after storing
// a service, that service comes back without a factory call.
TEST_F(GetTimer, AServiceReleasedBySetTimerSeesTheNewHandleFromItsDestructor) {
  auto answer = std::make_shared<StubTimeService>();
  auto next = std::make_shared<StubTimeService>();
  auto owner = std::make_shared<int>(3);
  struct Row {
    const char* name;
    TimerHandle stored;
    TimerHandle seenByDestructor;
    int factoryCalls;
  };
  const Row rows[] = {
      {"empty handle", nullptr, answer, 1},
      {"handle that points to nothing", TimerHandle(owner, nullptr), answer, 1},
      {"another service", next, next, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedTimeServiceFactory::returnHandle(answer);
    ran = false;
    Connector::setTimer(std::make_shared<StubTimeService>([&] {
      ran = true;
      seen = Connector::getTimer();
    }));
    Connector::setTimer(row.stored);
    ASSERT_TRUE(ran);
    EXPECT_EQ(seen, row.seenByDestructor);
    EXPECT_EQ(ScriptedTimeServiceFactory::calls(), row.factoryCalls);
    seen.reset();
    Connector::setTimer(nullptr);
  }
}

// What a filling getTimer() does with the handle the slot held before: a
// handle that shares ownership of an object but points to nothing. For every
// kind of answer from the factory, that old share is released once the answer
// is in the slot (an exception keeps it), and a destructor that this release
// runs may call getTimer() itself: it sees the answer in the slot, with the
// answer's own count, or, if the answer has no object, asks the factory again.
enum class Answer { Object, Empty, SharesOwnershipOnly, Throws };

const char* answerName(Answer a) {
  const char* names[] = {"Object", "Empty", "SharesOwnershipOnly", "Throws"};
  return names[static_cast<int>(a)];
}

void PrintTo(Answer a, std::ostream* os) { *os << answerName(a); }

class GetTimerReplacingAnOldShare
    : public EmptyTimerSlot<
          ::testing::TestWithParam<std::tuple<Answer, bool /*destructor calls getTimer*/>>> {
 protected:
  bool destroyed = false;
  bool ran = false;
  int callsSeen = -1;
  TimerHandle seen;
};

TEST_P(GetTimerReplacingAnOldShare, ReleasesItOnceTheAnswerIsInPlace) {
  const Answer answerKind = std::get<0>(GetParam());
  const bool destructorCalls = std::get<1>(GetParam());
  auto service = std::make_shared<StubTimeService>();
  auto otherOwner = std::make_shared<int>(1);
  TimerHandle answer;
  if (answerKind == Answer::Object) answer = service;
  if (answerKind == Answer::SharesOwnershipOnly) answer = TimerHandle(otherOwner, nullptr);
  if (answerKind == Answer::Throws)
    ScriptedTimeServiceFactory::throwFailure();
  else
    ScriptedTimeServiceFactory::returnHandle(answer);
  {
    auto owner = std::make_shared<StubTimeService>([this, destructorCalls] {
      destroyed = true;
      if (!destructorCalls) return;
      ran = true;
      seen = Connector::getTimer();
      callsSeen = ScriptedTimeServiceFactory::calls();
    });
    Connector::setTimer(TimerHandle(owner, nullptr));
  }
  ASSERT_FALSE(destroyed);

  if (answerKind == Answer::Throws) {
    EXPECT_THROW(boundedGetTimer(), FactoryFailure);
    EXPECT_FALSE(destroyed) << "a failed call must leave the slot as it was";
    return;
  }
  const TimerHandle result = boundedGetTimer();
  EXPECT_TRUE(destroyed) << "the slot's old share outlived the call that replaced it";
  EXPECT_EQ(result.get(), answer.get());
  EXPECT_FALSE(result.owner_before(answer) || answer.owner_before(result))
      << "getTimer() returned a handle that does not share the answer's count";
  if (destructorCalls) {
    ASSERT_TRUE(ran);
    EXPECT_EQ(seen.get(), answer.get());
    EXPECT_FALSE(seen.owner_before(answer) || answer.owner_before(seen))
        << "the destructor's getTimer() got a handle with some other count";
    // An answer with an object is kept; one without makes the next call ask.
    EXPECT_EQ(callsSeen, answer ? 1 : 2);
  }
  seen.reset();
  if (answerKind == Answer::Object) {
    // service, answer, result, the slot's, the factory's copy.
    EXPECT_EQ(service.use_count(), 5);
  } else {
    const int before = ScriptedTimeServiceFactory::calls();
    EXPECT_EQ(Connector::getTimer().get(), nullptr);
    EXPECT_EQ(ScriptedTimeServiceFactory::calls(), before + 1);
  }
}

using ReplacingCase = std::tuple<Answer, bool>;

std::string replacingCaseName(const ::testing::TestParamInfo<ReplacingCase>& caseInfo) {
  return std::string(answerName(std::get<0>(caseInfo.param))) +
         (std::get<1>(caseInfo.param) ? "_DestructorCallsGetTimer" : "");
}

INSTANTIATE_TEST_SUITE_P(EveryAnswer, GetTimerReplacingAnOldShare,
                         ::testing::Combine(::testing::Values(Answer::Object, Answer::Empty,
                                                              Answer::SharesOwnershipOnly,
                                                              Answer::Throws),
                                            ::testing::Bool()),
                         replacingCaseName);

}  // namespace

// A factory that calls getTimer() on its own thread: that call throws
// std::logic_error naming the mistake, instead of waiting for itself, and
// leaves the slot as it was. The outer call goes on with whatever the
// factory then does.
class GetTimerFromInsideTheFactory : public EmptyTimerSlot<> {
 protected:
  std::string innerError = "(the inner call did not throw std::logic_error)";
  TimerHandle innerResult;
};

TEST_F(GetTimerFromInsideTheFactory, ThrowsLogicErrorAndTheOuterCallStillFillsTheSlot) {
  auto service = std::make_shared<StubTimeService>();
  ScriptedTimeServiceFactory::returnHandle(service);
  ScriptedTimeServiceFactory::runInside([this] {
    try {
      innerResult = Connector::getTimer();
    } catch (const std::logic_error& e) {
      innerError = e.what();
    }
  });
  EXPECT_EQ(boundedGetTimer(), service);
  EXPECT_EQ(ScriptedTimeServiceFactory::calls(), 1);
  EXPECT_EQ(innerResult, nullptr);
  EXPECT_NE(innerError.find("getTimer()"), std::string::npos) << innerError;
  EXPECT_NE(innerError.find("factory"), std::string::npos) << innerError;
}

TEST_F(GetTimerFromInsideTheFactory, PassedOnItLeavesTheSlotEmptyAndTheNextCallAsksAgain) {
  auto service = std::make_shared<StubTimeService>();
  ScriptedTimeServiceFactory::returnHandle(service);
  ScriptedTimeServiceFactory::runInside([] { Connector::getTimer(); });  // lets it leave
  EXPECT_THROW(boundedGetTimer(), std::logic_error);
  EXPECT_EQ(ScriptedTimeServiceFactory::calls(), 1);

  ScriptedTimeServiceFactory::returnHandle(service);  // no inner call any more
  EXPECT_EQ(Connector::getTimer(), service);
  EXPECT_EQ(ScriptedTimeServiceFactory::calls(), 1);
}
