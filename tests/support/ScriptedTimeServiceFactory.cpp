#include "ScriptedTimeServiceFactory.h"

#include <atomic>
#include <utility>

namespace connector_test {
namespace {

ScriptedTimeServiceFactory::Mode mode = ScriptedTimeServiceFactory::Mode::ReturnHandle;
std::shared_ptr<quenz::proglibs::timeservice::ITimeService> scriptedHandle;
std::atomic<int> callCount{0};

}  // namespace

void ScriptedTimeServiceFactory::returnHandle(
    std::shared_ptr<quenz::proglibs::timeservice::ITimeService> handle) {
  mode = Mode::ReturnHandle;
  scriptedHandle = std::move(handle);
  callCount = 0;
}

void ScriptedTimeServiceFactory::throwFailure() {
  mode = Mode::Throw;
  scriptedHandle.reset();
  callCount = 0;
}

int ScriptedTimeServiceFactory::calls() { return callCount; }

void ScriptedTimeServiceFactory::reset() { returnHandle(nullptr); }

}  // namespace connector_test

// The test program's own definition of the time-service library's factory.
std::shared_ptr<quenz::proglibs::timeservice::ITimeService>
quenz::proglibs::timeservice::ITimeService::GetTimeService() {
  ++connector_test::callCount;
  if (connector_test::mode == connector_test::ScriptedTimeServiceFactory::Mode::Throw)
    throw connector_test::FactoryFailure{42};
  return connector_test::scriptedHandle;
}
