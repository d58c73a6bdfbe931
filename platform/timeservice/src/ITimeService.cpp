#include "timeservice/ITimeService.h"

namespace quenz {
namespace proglibs {
namespace timeservice {
namespace {

// Reads the operating system's clocks.
struct SystemTimeService final : ITimeService {
  std::chrono::nanoseconds monotonicTime() const override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
  }
  std::chrono::system_clock::time_point wallClockTime() const override {
    return std::chrono::system_clock::now();
  }
};

}  // namespace

std::shared_ptr<ITimeService> ITimeService::GetTimeService() {
  // A function-local static is built once, thread-safely, and a throw leaves
  // it unbuilt for the next call.
  static const std::shared_ptr<ITimeService> instance = std::make_shared<SystemTimeService>();
  return instance;
}

}  // namespace timeservice
}  // namespace proglibs
}  // namespace quenz
