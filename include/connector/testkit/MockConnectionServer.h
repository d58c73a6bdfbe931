#ifndef CONNECTOR_TESTKIT_MOCKCONNECTIONSERVER_H
#define CONNECTOR_TESTKIT_MOCKCONNECTIONSERVER_H

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "connector/IConnectionServer.h"

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {

/// MockConnectionServer: a gMock mock of IConnectionServer, every operation a
/// mock method and nothing else. Without an expectation a call returns the
/// value-initialised result (false, 0, empty). Threads: gMock lets several
/// threads call a mock at once; set expectations before they start.
class MockConnectionServer : public IConnectionServer {
 public:
  MOCK_METHOD(bool, isNetworkConnected, (), (const, override));
  MOCK_METHOD(std::string, getHostName, (), (const, override));
  MOCK_METHOD(std::vector<std::string>, getActiveInterfaces, (), (const, override));
  MOCK_METHOD(std::vector<std::string>, getAddresses, (const std::string& name),
              (const, override));
};

}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_TESTKIT_MOCKCONNECTIONSERVER_H
