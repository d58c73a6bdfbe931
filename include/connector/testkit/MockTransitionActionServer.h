#ifndef CONNECTOR_TESTKIT_MOCKTRANSITIONACTIONSERVER_H
#define CONNECTOR_TESTKIT_MOCKTRANSITIONACTIONSERVER_H

#include <gmock/gmock.h>

#include <string>

#include "connector/ITransitionActionServer.h"

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {

/// MockTransitionActionServer: a gMock mock of ITransitionActionServer, every
/// operation a mock method and nothing else. Without an expectation a call
/// returns the value-initialised result (false, 0, empty). Threads: gMock lets
/// several threads call a mock at once; set expectations before they start.
class MockTransitionActionServer : public ITransitionActionServer {
 public:
  MOCK_METHOD(std::string, getCurrentState, (), (const, override));
  MOCK_METHOD(void, requestTransition, (const std::string& target), (override));
  MOCK_METHOD(bool, isTransitionInProgress, (), (const, override));
};

}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_TESTKIT_MOCKTRANSITIONACTIONSERVER_H
