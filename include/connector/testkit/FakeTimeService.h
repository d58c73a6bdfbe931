// FakeTimeService: a time service whose clocks the test sets and advances,
// for components that measure intervals or read the calendar time. Put it
// into the time-service slot (ScopedService<Slot::Timer>) and move its clocks
// between the component's calls; nothing moves them otherwise.
//
// Threads: every operation may be called from any thread at once; each clock
// is read and moved under one lock, so a reader sees a value from before or
// after a move, never a torn one.
#ifndef CONNECTOR_TESTKIT_FAKETIMESERVICE_H
#define CONNECTOR_TESTKIT_FAKETIMESERVICE_H

#include <chrono>
#include <mutex>

#include "timeservice/ITimeService.h"

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {

/// An ITimeService whose two clocks stand still until the test moves them.
/// Both start at zero: monotonicTime() at 0 ns, wallClockTime() at the
/// system clock's epoch. Never throws.
class FakeTimeService : public quenz::proglibs::timeservice::ITimeService {
 public:
  /// A calendar time, as wallClockTime() returns it.
  typedef std::chrono::system_clock::time_point WallTime;

  /// Both clocks at zero.
  FakeTimeService() : monotonic_(0), wall_() {}

  /// The monotonic clock, as the test last set or advanced it.
  std::chrono::nanoseconds monotonicTime() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return monotonic_;
  }
  /// The calendar clock, as the test last set or advanced it.
  std::chrono::system_clock::time_point wallClockTime() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return wall_;
  }

  /// Moves both clocks forward by `step` (a negative step is the test's own
  /// doing: the monotonic clock then goes back, which a real one never does).
  void advance(std::chrono::nanoseconds step) {
    std::lock_guard<std::mutex> lock(mutex_);
    monotonic_ += step;
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(step);
  }
  /// Sets the monotonic clock; the calendar clock stays.
  void setMonotonicTime(std::chrono::nanoseconds now) {
    std::lock_guard<std::mutex> lock(mutex_);
    monotonic_ = now;
  }
  /// Sets the calendar clock, as when the device's clock is set (it may jump
  /// back); the monotonic clock stays.
  void setWallClockTime(WallTime now) {
    std::lock_guard<std::mutex> lock(mutex_);
    wall_ = now;
  }

 private:
  mutable std::mutex mutex_;
  std::chrono::nanoseconds monotonic_;  // guarded by mutex_
  WallTime wall_;                       // guarded by mutex_
};

}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_TESTKIT_FAKETIMESERVICE_H
