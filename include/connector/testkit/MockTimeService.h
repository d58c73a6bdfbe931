#ifndef CONNECTOR_TESTKIT_MOCKTIMESERVICE_H
#define CONNECTOR_TESTKIT_MOCKTIMESERVICE_H

#include <gmock/gmock.h>

#include <chrono>

#include "timeservice/ITimeService.h"

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {

/// MockTimeService: a gMock mock of the time service (ITimeService), every
/// operation a mock method and nothing else. Without an expectation a call
/// returns the value-initialised result (false, 0, empty). Threads: gMock lets
/// several threads call a mock at once; set expectations before they start.
class MockTimeService : public quenz::proglibs::timeservice::ITimeService {
 public:
  MOCK_METHOD(std::chrono::nanoseconds, monotonicTime, (), (const, override));
  MOCK_METHOD(std::chrono::system_clock::time_point, wallClockTime, (), (const, override));
};

}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_TESTKIT_MOCKTIMESERVICE_H
