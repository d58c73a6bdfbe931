#ifndef CONNECTOR_TESTKIT_MOCKTAVIDATALOG_H
#define CONNECTOR_TESTKIT_MOCKTAVIDATALOG_H

#include <gmock/gmock.h>

#include <cstdint>
#include <string>

#include "connector/ITaviDataLog.h"

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {

/// MockTaviDataLog: a gMock mock of ITaviDataLog, every operation a mock method
/// and nothing else. Without an expectation a call returns the
/// value-initialised result (false, 0, empty). Threads: gMock lets several
/// threads call a mock at once; set expectations before they start.
class MockTaviDataLog : public ITaviDataLog {
 public:
  MOCK_METHOD(void, logEvent, (const std::string& category, const std::string& text),
              (override));
  MOCK_METHOD(void, flush, (), (override));
  MOCK_METHOD(std::uint64_t, getEventCount, (), (const, override));
};

}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_TESTKIT_MOCKTAVIDATALOG_H
