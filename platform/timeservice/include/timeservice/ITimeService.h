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

/// The process's clocks, as the platform's time-service library offers them.
///
/// This is the development stand-in (libtimeservice.so of platform/): it has
/// the platform library's interface, and is built and installed only when the
/// connector is not built against the real library (CONNECTOR_USE_PLATFORM_LIBS).
/// Connector::getTimer() fetches the object from GetTimeService() on first use.
///
/// Threads: any number of threads may call every operation at once.
struct TIMESERVICE_API ITimeService {
  /// Destroys the time service; only its last handle does this.
  virtual ~ITimeService() {}

  /// Time since an unspecified fixed point, never going back: for intervals
  /// and timeouts.
  virtual std::chrono::nanoseconds monotonicTime() const = 0;
  /// The calendar time, which may jump when the device's clock is set.
  virtual std::chrono::system_clock::time_point wallClockTime() const = 0;

  /// The process's time service: the same object on every call, created on the
  /// first one. Never returns an empty handle.
  /// @throws std::bad_alloc when the object cannot be created; the next call
  ///         tries again.
  static std::shared_ptr<ITimeService> GetTimeService();
};

}  // namespace timeservice
}  // namespace proglibs
}  // namespace quenz

#endif  // TIMESERVICE_ITIMESERVICE_H
