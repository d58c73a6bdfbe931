#ifndef CONNECTOR_TESTKIT_MOCKPELKHID_H
#define CONNECTOR_TESTKIT_MOCKPELKHID_H

#include <gmock/gmock.h>

#include "connector/IPelkHid.h"

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {

/// MockPelkHid: a gMock mock of IPelkHid, every operation a mock method and
/// nothing else. Without an expectation a call returns the value-initialised
/// result (false, 0, empty). Threads: gMock lets several threads call a mock at
/// once; set expectations before they start.
class MockPelkHid : public IPelkHid {
 public:
  MOCK_METHOD(int, getLedCount, (), (const, override));
  MOCK_METHOD(PelkLedState, getLedState, (int led), (const, override));
  MOCK_METHOD(void, setLedState, (int led, PelkLedState state), (override));
  MOCK_METHOD(bool, isKeyPressed, (int key), (const, override));
};

}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_TESTKIT_MOCKPELKHID_H
