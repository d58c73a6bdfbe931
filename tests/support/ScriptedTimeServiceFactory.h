// A replacement of ITimeService::GetTimeService() for test programs. A test
// program that links ScriptedTimeServiceFactory.cpp (and exports its symbols)
// defines the factory itself; the dynamic linker then binds the connector
// library's call to it rather than to the stand-in time-service library, so
// the test decides what the factory does, without touching either library.
#ifndef CONNECTOR_TESTS_SCRIPTEDTIMESERVICEFACTORY_H
#define CONNECTOR_TESTS_SCRIPTEDTIMESERVICEFACTORY_H

#include <memory>

#include "timeservice/ITimeService.h"

namespace connector_test {

struct ScriptedTimeServiceFactory {
  enum class Mode { ReturnHandle, Throw };

  // What the next calls do: return `handle` (which may be empty), or throw
  // FactoryFailure. Resets the call count.
  static void returnHandle(std::shared_ptr<quenz::proglibs::timeservice::ITimeService> handle);
  static void throwFailure();
  static int calls();
  // Forgets the handle, so the factory keeps no reference of its own.
  static void reset();
};

struct FactoryFailure {
  int id;
};

}  // namespace connector_test

#endif  // CONNECTOR_TESTS_SCRIPTEDTIMESERVICEFACTORY_H
