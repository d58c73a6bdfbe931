#ifndef CONNECTOR_TESTKIT_MOCKCONFIGSERVER_H
#define CONNECTOR_TESTKIT_MOCKCONFIGSERVER_H

#include <gmock/gmock.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "connector/AConfigServer.h"

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {

/// MockConfigServer: a gMock mock of a configuration server. It derives from
/// AConfigServer, so registration and notification are the library's own:
/// clients that a component registers are really kept, and notify() hands
/// each of them to a callback exactly as a real server's notification does.
/// Every other operation of IConfigServer is a mock method; without an
/// expectation it returns the value-initialised result (false, 0, empty).
///
/// Threads: registration and notification keep AConfigServer's rules (any
/// thread, no lock held during a callback). gMock lets several threads call
/// the mock methods at once; set expectations before they start.
class MockConfigServer : public AConfigServer {
 public:
  /// The callback that notify() hands each registered client.
  typedef boost::function<void(std::shared_ptr<IConfigClient>)> Callback;

  /// AConfigServer::notifyObservers(), made callable: `callback` is handed
  /// every registered client, with its guarantees and exceptions.
  void notify(Callback callback) { notifyObservers(std::move(callback)); }

  /// The usual notification: tells every registered, non-empty client that
  /// the settings `changedKeys` changed, as a server does after a write.
  void notifyChanged(const std::vector<std::string>& changedKeys) {
    notifyObservers([&changedKeys](std::shared_ptr<IConfigClient> client) {
      if (client) client->configurationChanged(changedKeys);
    });
  }

  /// How many registrations the server holds: one per registerConfigClient()
  /// not undone by unregisterConfigClient(), empty handles and duplicates
  /// included. Counts through notifyObservers(), so it calls no client;
  /// throws what that throws (std::bad_alloc when the list cannot be copied).
  std::size_t clientCount() {
    std::size_t count = 0;
    notifyObservers([&count](std::shared_ptr<IConfigClient>) { ++count; });
    return count;
  }

  MOCK_METHOD(bool, hasSetting, (const std::string& key), (const, override));
  MOCK_METHOD(std::vector<std::string>, listSettings, (), (const, override));
  MOCK_METHOD(std::vector<std::string>, listSettingsUnder, (const std::string& prefix),
              (const, override));
  MOCK_METHOD(SettingType, getSettingType, (const std::string& key), (const, override));
  MOCK_METHOD(std::string, getDescription, (const std::string& key), (const, override));
  MOCK_METHOD(std::string, getUnit, (const std::string& key), (const, override));
  MOCK_METHOD(bool, isReadOnly, (const std::string& key), (const, override));
  MOCK_METHOD(bool, isPersistent, (const std::string& key), (const, override));

  MOCK_METHOD(bool, getBool, (const std::string& key), (const, override));
  MOCK_METHOD(void, setBool, (const std::string& key, bool value), (override));
  MOCK_METHOD(bool, getDefaultBool, (const std::string& key), (const, override));

  MOCK_METHOD(std::int64_t, getInt, (const std::string& key), (const, override));
  MOCK_METHOD(void, setInt, (const std::string& key, std::int64_t value), (override));
  MOCK_METHOD(std::int64_t, getDefaultInt, (const std::string& key), (const, override));
  MOCK_METHOD(std::int64_t, getIntMinimum, (const std::string& key), (const, override));
  MOCK_METHOD(std::int64_t, getIntMaximum, (const std::string& key), (const, override));

  MOCK_METHOD(double, getReal, (const std::string& key), (const, override));
  MOCK_METHOD(void, setReal, (const std::string& key, double value), (override));
  MOCK_METHOD(double, getDefaultReal, (const std::string& key), (const, override));
  MOCK_METHOD(double, getRealMinimum, (const std::string& key), (const, override));
  MOCK_METHOD(double, getRealMaximum, (const std::string& key), (const, override));

  MOCK_METHOD(std::string, getText, (const std::string& key), (const, override));
  MOCK_METHOD(void, setText, (const std::string& key, const std::string& value), (override));
  MOCK_METHOD(std::string, getDefaultText, (const std::string& key), (const, override));
  MOCK_METHOD(std::size_t, getTextMaxLength, (const std::string& key), (const, override));

  MOCK_METHOD(std::string, getChoice, (const std::string& key), (const, override));
  MOCK_METHOD(void, setChoice, (const std::string& key, const std::string& value), (override));
  MOCK_METHOD(std::string, getDefaultChoice, (const std::string& key), (const, override));
  MOCK_METHOD(std::vector<std::string>, getChoices, (const std::string& key),
              (const, override));

  MOCK_METHOD(void, resetToDefault, (const std::string& key), (override));
  MOCK_METHOD(void, resetAllToDefaults, (), (override));

  MOCK_METHOD(void, beginChanges, (), (override));
  MOCK_METHOD(void, commitChanges, (), (override));
  MOCK_METHOD(void, discardChanges, (), (override));

  MOCK_METHOD(void, save, (), (override));
  MOCK_METHOD(void, reload, (), (override));
  MOCK_METHOD(std::uint64_t, getRevision, (), (const, override));
};

}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_TESTKIT_MOCKCONFIGSERVER_H
