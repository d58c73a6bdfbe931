#ifndef CONNECTOR_TESTKIT_MOCKPOWERSERVER_H
#define CONNECTOR_TESTKIT_MOCKPOWERSERVER_H

#include <gmock/gmock.h>

#include "connector/IPowerServer.h"

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {

/// MockPowerServer: a gMock mock of IPowerServer, every operation a mock method
/// and nothing else. Without an expectation a call returns the
/// value-initialised result (false, 0, empty). Threads: gMock lets several
/// threads call a mock at once; set expectations before they start.
class MockPowerServer : public IPowerServer {
 public:
  MOCK_METHOD(PowerMode, getPowerMode, (), (const, override));
  MOCK_METHOD(void, requestPowerMode, (PowerMode mode), (override));
  MOCK_METHOD(void, resetIdleTimer, (), (override));
};

}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_TESTKIT_MOCKPOWERSERVER_H
