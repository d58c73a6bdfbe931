// getTimer() when the time-service factory runs out of memory: the failure
// reaches the caller unchanged, the slot is left as it was, the next call asks
// the factory again, and nothing the factory took is left behind.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>

#include "AllocationWalk.h"
#include "ServiceStubs.h"
#include "connector/Connector.h"

namespace {

std::atomic<int> factoryCalls{0};

}  // namespace

// This program's own time-service factory (the program exports it, so the
// connector library's call binds here). Like a real one it allocates: the
// time service, and the state of its destruction hook.
std::shared_ptr<quenz::proglibs::timeservice::ITimeService>
quenz::proglibs::timeservice::ITimeService::GetTimeService() {
  ++factoryCalls;
  std::array<char, 64> state{};  // too big for an inline std::function
  return std::make_shared<connector_test::StubTimeService>([state] { (void)state; });
}

namespace {

using connector_test::ArmedAllocator;
using connector_test::succeedsWithAllocationFailing;
using connector_test::walkAllocationFailures;
using quenz::proglibs::timeservice::ITimeService;
using quenz::soltra::tavi::Connector;

TEST(GetTimerUnderAllocationFailure, LeavesTheSlotAsItWasAndAsksAgain) {
  // The slot is empty, or shares ownership of something without pointing to
  // an object: both count as holding no time service.
  for (const bool sharesOwnership : {false, true}) {
    SCOPED_TRACE(sharesOwnership ? "slot shares ownership, no object" : "empty slot");
    const std::size_t failures = walkAllocationFailures([sharesOwnership](std::size_t k) {
      auto owner = std::make_shared<int>(7);
      std::weak_ptr<int> shared = owner;
      if (sharesOwnership) Connector::setTimer(std::shared_ptr<ITimeService>(owner, nullptr));
      owner.reset();
      const int callsBefore = factoryCalls;

      std::shared_ptr<ITimeService> timer;
      const bool succeeded =
          succeedsWithAllocationFailing(k, [&] { timer = Connector::getTimer(); });
      EXPECT_EQ(factoryCalls, callsBefore + 1);
      if (succeeded) {
        EXPECT_TRUE(timer);
        EXPECT_EQ(Connector::getTimer(), timer);
        EXPECT_EQ(factoryCalls, callsBefore + 1) << "the slot did not keep the time service";
      } else {
        EXPECT_FALSE(timer);
        EXPECT_EQ(shared.expired(), !sharesOwnership) << "the slot was changed";
        timer = Connector::getTimer();
        EXPECT_EQ(factoryCalls, callsBefore + 2) << "the slot holds an object after a failure";
        EXPECT_TRUE(timer);
      }
      EXPECT_TRUE(shared.expired()) << "the slot's old share outlived its replacement";
      EXPECT_EQ(timer.use_count(), 2);
      timer.reset();
      Connector::setTimer(nullptr);
      return succeeded;
    });
    EXPECT_GE(failures, 2u) << "the factory allocates twice";
  }
}

// A fill allocates exactly what the factory allocates, as many times: a walk
// over the factory alone counts its allocations, and a walk over a fill of
// an empty slot must fail at exactly as many points. On a filled slot,
// getTimer() and setTimer() allocate nothing.
TEST(GetTimerUnderAllocationFailure, AllocatesOnlyWhatTheFactoryAllocates) {
  const std::size_t factoryAllocations = walkAllocationFailures([](std::size_t k) {
    return succeedsWithAllocationFailing(k, [] { ITimeService::GetTimeService(); });
  });
  ASSERT_GE(factoryAllocations, 1u);
  const std::size_t fillAllocations = walkAllocationFailures([](std::size_t k) {
    const bool succeeded = succeedsWithAllocationFailing(k, [] { Connector::getTimer(); });
    Connector::setTimer(nullptr);
    return succeeded;
  });
  EXPECT_EQ(fillAllocations, factoryAllocations);

  const std::shared_ptr<ITimeService> stored = ITimeService::GetTimeService();
  const int callsBefore = factoryCalls;
  {
    ArmedAllocator armed(0);  // the first allocation from here fails
    Connector::setTimer(stored);
    EXPECT_EQ(Connector::getTimer(), stored);
    EXPECT_EQ(Connector::getTimer(), stored);
    Connector::setTimer(Connector::getTimer());
    Connector::setTimer(nullptr);
    EXPECT_FALSE(armed.fired()) << "a store or a fetch from a filled slot allocated";
  }
  EXPECT_EQ(factoryCalls, callsBefore);
}

}  // namespace
