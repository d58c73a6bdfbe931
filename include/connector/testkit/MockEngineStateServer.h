#ifndef CONNECTOR_TESTKIT_MOCKENGINESTATESERVER_H
#define CONNECTOR_TESTKIT_MOCKENGINESTATESERVER_H

#include <gmock/gmock.h>

#include <string>

#include "connector/IEngineStateServer.h"

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {

/// MockEngineStateServer: a gMock mock of IEngineStateServer, every operation a
/// mock method and nothing else. Without an expectation a call returns the
/// value-initialised result (false, 0, empty). Threads: gMock lets several
/// threads call a mock at once; set expectations before they start.
class MockEngineStateServer : public IEngineStateServer {
 public:
  MOCK_METHOD(EngineState, getEngineState, (), (const, override));
  MOCK_METHOD(bool, isReady, (), (const, override));
  MOCK_METHOD(int, getPendingJobCount, (), (const, override));
  MOCK_METHOD(std::string, getErrorText, (), (const, override));
};

}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_TESTKIT_MOCKENGINESTATESERVER_H
