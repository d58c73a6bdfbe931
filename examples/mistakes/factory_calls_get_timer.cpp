// A time-service factory that, through a helper, calls Connector::getTimer():
// that inner call throws std::logic_error naming the mistake, instead of
// waiting for itself; the factory's own answer still fills the slot.
#include <connector/connector.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace tavi = quenz::soltra::tavi;
namespace ts = quenz::proglibs::timeservice;

namespace {

struct DeviceClock : ts::ITimeService {
  std::chrono::nanoseconds monotonicTime() const override { return std::chrono::nanoseconds(1); }
  std::chrono::system_clock::time_point wallClockTime() const override { return {}; }
};

std::string innerError;

// The helper the factory uses, which reaches for the registry's time service.
void logFactoryStart() {
  try {
    (void)tavi::Connector::getTimer();
  } catch (const std::logic_error& e) {
    innerError = e.what();
  }
}

}  // namespace

// This program's definition of the platform's factory.
std::shared_ptr<ts::ITimeService> ts::ITimeService::GetTimeService() {
  logFactoryStart();
  return std::make_shared<DeviceClock>();
}

int main() {
  ::alarm(30);  // a factory waiting for itself ends the program with SIGALRM
  const std::shared_ptr<ts::ITimeService> timer = tavi::Connector::getTimer();
  std::printf("getTimer() inside the factory threw: %s\n", innerError.c_str());
  const bool ok = timer != nullptr && tavi::Connector::getTimer() == timer &&
                  innerError.find("getTimer()") != std::string::npos;
  tavi::Connector::setTimer(nullptr);
  return ok ? 0 : 1;
}
