#include <gtest/gtest.h>

#include <memory>

#include "ScriptedTimeServiceFactory.h"
#include "ServiceStubs.h"
#include "connector/Connector.h"

using namespace connector_test;
using quenz::soltra::tavi::Connector;

namespace {

using TimerHandle = std::shared_ptr<quenz::proglibs::timeservice::ITimeService>;

class GetTimer : public ::testing::Test {
 protected:
  void SetUp() override {
    Connector::setTimer(nullptr);
    ScriptedTimeServiceFactory::reset();
  }
  void TearDown() override {
    Connector::setTimer(nullptr);
    ScriptedTimeServiceFactory::reset();
  }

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

}  // namespace
