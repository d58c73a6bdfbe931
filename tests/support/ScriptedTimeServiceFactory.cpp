#include "ScriptedTimeServiceFactory.h"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace connector_test {
namespace {

using Handle = std::shared_ptr<quenz::proglibs::timeservice::ITimeService>;

// Guards everything below. The scripted answer is copied under it and the
// factory answers after dropping it, so held calls do not block each other.
std::mutex mutex;
std::condition_variable changed;
ScriptedTimeServiceFactory::Mode mode = ScriptedTimeServiceFactory::Mode::ReturnHandle;
Handle scriptedHandle;
int failuresLeft = 0;
int callCount = 0;
int inside = 0;
int mostInside = 0;
bool holding = false;
int heldTooLong = 0;
std::function<void()> insideAction;

// The handle the factory held before is released after the lock, so its
// destructor may call the factory.
void script(ScriptedTimeServiceFactory::Mode m, Handle handle, int failures) {
  std::lock_guard<std::mutex> lock(mutex);
  mode = m;
  scriptedHandle.swap(handle);
  failuresLeft = failures;
  callCount = 0;
  mostInside = inside;
  holding = false;
  heldTooLong = 0;
  insideAction = nullptr;
  changed.notify_all();
}

// The factory's answer, decided under the lock, given after it.
struct Answer {
  bool fail;
  Handle handle;
  std::function<void()> action;  // run after the lock is dropped
};

Answer enterFactory() {
  std::unique_lock<std::mutex> lock(mutex);
  ++callCount;
  ++inside;
  if (inside > mostInside) mostInside = inside;
  changed.notify_all();
  if (holding &&
      !changed.wait_for(lock, ScriptedTimeServiceFactory::kHoldBound, [] { return !holding; }))
    ++heldTooLong;
  --inside;
  if (mode == ScriptedTimeServiceFactory::Mode::Throw) return {true, nullptr, insideAction};
  if (failuresLeft > 0) {
    --failuresLeft;
    return {true, nullptr, insideAction};
  }
  return {false, scriptedHandle, insideAction};
}

}  // namespace

constexpr std::chrono::seconds ScriptedTimeServiceFactory::kHoldBound;

void ScriptedTimeServiceFactory::returnHandle(Handle handle) {
  script(Mode::ReturnHandle, std::move(handle), 0);
}

void ScriptedTimeServiceFactory::throwFailure() { script(Mode::Throw, nullptr, 0); }

void ScriptedTimeServiceFactory::returnHandleAfterFailures(Handle handle, int failures) {
  script(Mode::ReturnHandle, std::move(handle), failures);
}

void ScriptedTimeServiceFactory::runInside(std::function<void()> action) {
  std::lock_guard<std::mutex> lock(mutex);
  insideAction = std::move(action);
}

int ScriptedTimeServiceFactory::calls() {
  std::lock_guard<std::mutex> lock(mutex);
  return callCount;
}

int ScriptedTimeServiceFactory::mostCallsAtOnce() {
  std::lock_guard<std::mutex> lock(mutex);
  return mostInside;
}

void ScriptedTimeServiceFactory::reset() { returnHandle(nullptr); }

void ScriptedTimeServiceFactory::holdCalls() {
  std::lock_guard<std::mutex> lock(mutex);
  holding = true;
}

void ScriptedTimeServiceFactory::releaseCalls() {
  std::lock_guard<std::mutex> lock(mutex);
  holding = false;
  changed.notify_all();
}

int ScriptedTimeServiceFactory::callsHeldTooLong() {
  std::lock_guard<std::mutex> lock(mutex);
  return heldTooLong;
}

bool ScriptedTimeServiceFactory::waitForCalls(int count, std::chrono::seconds bound) {
  std::unique_lock<std::mutex> lock(mutex);
  return changed.wait_for(lock, bound, [count] { return callCount >= count; });
}

}  // namespace connector_test

// The test program's own definition of the time-service library's factory.
std::shared_ptr<quenz::proglibs::timeservice::ITimeService>
quenz::proglibs::timeservice::ITimeService::GetTimeService() {
  connector_test::Answer answer = connector_test::enterFactory();
  if (answer.action) answer.action();
  if (answer.fail) throw connector_test::FactoryFailure{42};
  return std::move(answer.handle);
}
