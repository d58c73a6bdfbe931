// A replacement of ITimeService::GetTimeService() for test programs. A test
// program that links ScriptedTimeServiceFactory.cpp (and exports its symbols)
// defines the factory itself; the dynamic linker then binds the connector
// library's call to it rather than to the stand-in time-service library, so
// the test decides what the factory does, without touching either library.
//
// Script it while no factory call runs; the factory itself may be called from
// any number of threads at once.
#ifndef CONNECTOR_TESTS_SCRIPTEDTIMESERVICEFACTORY_H
#define CONNECTOR_TESTS_SCRIPTEDTIMESERVICEFACTORY_H

#include <chrono>
#include <functional>
#include <memory>

#include "timeservice/ITimeService.h"

namespace connector_test {

struct ScriptedTimeServiceFactory {
  enum class Mode { ReturnHandle, Throw };

  // What the next calls do: return `handle` (which may be empty), or throw
  // FactoryFailure. Resets the call counts and lets held calls go.
  static void returnHandle(std::shared_ptr<quenz::proglibs::timeservice::ITimeService> handle);
  static void throwFailure();
  // The first `failures` calls throw FactoryFailure, the later ones return
  // `handle`. Resets the call counts.
  static void returnHandleAfterFailures(
      std::shared_ptr<quenz::proglibs::timeservice::ITimeService> handle, int failures);
  // From now on each call runs `action` inside the factory, on the calling
  // thread, before it answers (after any hold); what `action` throws leaves
  // the factory. Cleared by every script and by reset().
  static void runInside(std::function<void()> action);
  // Calls made since the script was set.
  static int calls();
  // The most calls that were inside the factory at the same moment.
  static int mostCallsAtOnce();
  // Forgets the handle, so the factory keeps no reference of its own, and lets
  // held calls go.
  static void reset();

  // From now on each call waits inside the factory, before it answers, until
  // releaseCalls(). A call that has waited kHoldBound goes on by itself and is
  // counted by callsHeldTooLong(), so that a broken test ends.
  static void holdCalls();
  static void releaseCalls();
  static int callsHeldTooLong();
  // Waits until at least `count` calls have entered the factory since the
  // script was set; false if that took longer than `bound`.
  static bool waitForCalls(int count, std::chrono::seconds bound);

  static constexpr std::chrono::seconds kHoldBound{60};
};

struct FactoryFailure {
  int id;
};

}  // namespace connector_test

#endif  // CONNECTOR_TESTS_SCRIPTEDTIMESERVICEFACTORY_H
