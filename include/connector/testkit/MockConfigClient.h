#ifndef CONNECTOR_TESTKIT_MOCKCONFIGCLIENT_H
#define CONNECTOR_TESTKIT_MOCKCONFIGCLIENT_H

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "connector/IConfigClient.h"

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {

/// MockConfigClient: a gMock mock of IConfigClient, every operation a mock
/// method and nothing else. Threads: gMock lets several threads call a mock at
/// once; set expectations before they start.
class MockConfigClient : public IConfigClient {
 public:
  MOCK_METHOD(void, configurationChanged, (const std::vector<std::string>& changedKeys),
              (override));
};

}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_TESTKIT_MOCKCONFIGCLIENT_H
