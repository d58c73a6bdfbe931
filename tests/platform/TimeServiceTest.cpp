/*
 * Checks the time service handed out by its static getter: repeated fetches, also from other
 * threads, give one object, its monotonic time does not decrease between reads, and its wall clock
 * agrees with the system clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include "timeservice/ITimeService.h"

namespace {

using quenz::proglibs::timeservice::ITimeService;

TEST(TimeService, TheFactoryHandsOutOneProcessWideInstance) {
  std::shared_ptr<ITimeService> first = ITimeService::GetTimeService();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ITimeService::GetTimeService(), first);

  // The same object from other threads, and it outlives every handle we drop.
  std::vector<std::future<const ITimeService*>> others;
  // The async policy forces separate threads; a deferred task would make wait_for() below report
  // deferred instead of ready.
  for (int i = 0; i < 4; ++i)
    others.push_back(std::async(std::launch::async, []() -> const ITimeService* {
      return ITimeService::GetTimeService().get();
    }));
  for (auto& other : others) {
    ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(other.get(), first.get());
  }
  // A raw pointer owns nothing, so after the reset this test keeps no handle, only the address to
  // compare.
  const ITimeService* object = first.get();
  first.reset();
  EXPECT_EQ(ITimeService::GetTimeService().get(), object);
}

TEST(TimeService, MonotonicTimeNeverGoesBack) {
  std::shared_ptr<ITimeService> service = ITimeService::GetTimeService();
  std::chrono::nanoseconds previous = service->monotonicTime();
  for (int i = 0; i < 10000; ++i) {
    const std::chrono::nanoseconds now = service->monotonicTime();
    // Equal readings pass, since the clock may not tick between two reads.
    ASSERT_GE(now, previous) << "read " << i;
    previous = now;
  }
}

TEST(TimeService, WallClockLiesBetweenTwoReadsOfTheSystemClock) {
  std::shared_ptr<ITimeService> service = ITimeService::GetTimeService();
  // The order of these three reads gives the bounds, so no tolerance is needed.
  const auto before = std::chrono::system_clock::now();
  const auto wall = service->wallClockTime();
  const auto after = std::chrono::system_clock::now();
  EXPECT_LE(before, wall);
  EXPECT_LE(wall, after);
}

}  // namespace
