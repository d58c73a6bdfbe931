#ifndef CONNECTOR_TESTKIT_MOCKHARDWAREABSTRACTIONSERVER_H
#define CONNECTOR_TESTKIT_MOCKHARDWAREABSTRACTIONSERVER_H

#include <gmock/gmock.h>

#include <string>

#include "connector/IHardwareAbstractionServer.h"

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {

/// MockHardwareAbstractionServer: a gMock mock of IHardwareAbstractionServer,
/// every operation a mock method and nothing else. Without an expectation a
/// call returns the value-initialised result (false, 0, empty). Threads: gMock
/// lets several threads call a mock at once; set expectations before they
/// start.
class MockHardwareAbstractionServer : public IHardwareAbstractionServer {
 public:
  MOCK_METHOD(bool, areCoversClosed, (), (const, override));
  MOCK_METHOD(int, getTrayCount, (), (const, override));
  MOCK_METHOD(bool, isPaperPresent, (int tray), (const, override));
  MOCK_METHOD(double, getTemperature, (const std::string& sensor), (const, override));
};

}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_TESTKIT_MOCKHARDWAREABSTRACTIONSERVER_H
