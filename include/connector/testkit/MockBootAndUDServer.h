#ifndef CONNECTOR_TESTKIT_MOCKBOOTANDUDSERVER_H
#define CONNECTOR_TESTKIT_MOCKBOOTANDUDSERVER_H

#include <gmock/gmock.h>

#include <string>

#include "connector/IBootAndUDServer.h"

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {

/// MockBootAndUDServer: a gMock mock of IBootAndUDServer, every operation a
/// mock method and nothing else. Without an expectation a call returns the
/// value-initialised result (false, 0, empty). Threads: gMock lets several
/// threads call a mock at once; set expectations before they start.
class MockBootAndUDServer : public IBootAndUDServer {
 public:
  MOCK_METHOD(bool, isBootComplete, (), (const, override));
  MOCK_METHOD(std::string, getBootReason, (), (const, override));
  MOCK_METHOD(std::string, getFirmwareVersion, (), (const, override));
  MOCK_METHOD(bool, isUpdateInProgress, (), (const, override));
  MOCK_METHOD(void, requestRestart, (), (override));
};

}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_TESTKIT_MOCKBOOTANDUDSERVER_H
