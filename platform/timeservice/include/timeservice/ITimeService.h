// ITimeService: the process's clocks. GetTimeService() hands out the one time
// service of the process; any number of threads may read it at once.
#ifndef TIMESERVICE_ITIMESERVICE_H
#define TIMESERVICE_ITIMESERVICE_H

#include <chrono>
#include <memory>

#if defined(__GNUC__) || defined(__clang__)
#define TIMESERVICE_API __attribute__((visibility("default")))
#else
#define TIMESERVICE_API
#endif

namespace quenz {
namespace proglibs {
namespace timeservice {

struct TIMESERVICE_API ITimeService {
  virtual ~ITimeService() {}

  // Time since an unspecified fixed point, never going back: for intervals
  // and timeouts.
  virtual std::chrono::nanoseconds monotonicTime() const = 0;
  // The calendar time, which may jump when the device's clock is set.
  virtual std::chrono::system_clock::time_point wallClockTime() const = 0;

  // The process's time service: the same object on every call, created on the
  // first one. Never returns an empty handle; throws std::bad_alloc when the
  // object cannot be created, and the next call tries again.
  static std::shared_ptr<ITimeService> GetTimeService();
};

}  // namespace timeservice
}  // namespace proglibs
}  // namespace quenz

#endif  // TIMESERVICE_ITIMESERVICE_H
