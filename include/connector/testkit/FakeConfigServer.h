// FakeConfigServer: a working configuration server in memory, for the tests
// of components that read settings and listen for changes. A test declares
// the settings it needs (define…()), hands the server to the component
// (usually through Connector::setConfigServer or ScopedService), and then
// writes settings as the real server would, or reads what the component
// wrote. It keeps every promise of IConfigServer.h, and ConfigServerConformance
// checks it does.
//
// It is the settings engine's SettingsServer (connector/settings/), over a
// MemorySettingsStore, with test controls: a component's tests run on the
// very server a device runs, and a program that uses the kit links
// connector::settings (the kit's targets bring it).
//
// Threads: every operation may be called from any thread at once. One lock
// per server guards the settings; it is never held while a client is called,
// so a client may read and write this server from configurationChanged().
// Notifications of writes made at the same time on different threads may
// reach a client in either order, each after its write.
//
// Choices IConfigServer.h leaves open, made here:
//   - A change notifies with the changed keys in ascending order, after the
//     revision has grown by exactly one.
//   - A failed write (an exception below, std::bad_alloc from any
//     allocation included, inside a batch too) changes nothing, notifies
//     nobody and leaves the revision; a batch it failed in commits and
//     discards as if it had not been made. Only what the notification
//     throws comes after the change (see below).
//   - Typed operations on a setting of another type (getInt() of a Boolean
//     setting, getChoices() of a text setting) throw std::invalid_argument.
//   - Reads inside a batch see the batch's writes. One batch per server,
//     whichever thread writes: writes from other threads during a batch
//     belong to it.
//   - resetToDefault() of a read-only setting is a write to it and throws
//     std::invalid_argument; resetAllToDefaults() leaves read-only settings.
//   - The store holds the writable persistent settings. It starts empty: a
//     reload() before any save() gives those settings their defaults.
//     reload() reads the writable persistent settings back (non-persistent
//     ones keep their values); inside a batch it first drops the batch's
//     writes (unsaved) and ends the batch, silently.
//   - Defining settings never notifies and never changes the revision.
#ifndef CONNECTOR_TESTKIT_FAKECONFIGSERVER_H
#define CONNECTOR_TESTKIT_FAKECONFIGSERVER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "connector/AConfigServer.h"
#include "connector/settings/SettingsServer.h"

namespace quenz {
namespace soltra {
namespace tavi {

namespace testkit {

namespace detail {
struct FakeConfigServerState;
}  // namespace detail

/// An in-memory IConfigServer. Not final: a test may derive from it and
/// override one operation (to make it fail, or slow, or count its calls).
class FakeConfigServer : public AConfigServer {
 public:
  /// What define…() returns: the attributes of the setting just defined,
  /// each set by a call that returns the definition again, so they chain:
  ///     server.defineInt("scan.resolution.dpi", 300, 75, 1200)
  ///         .description("Scan resolution").unit("dpi").persistent();
  /// A new setting has an empty description and unit, and is writable and
  /// not persistent. A definition refers to its server: use it only while the
  /// server lives. Each call takes the server's lock; none notifies. Copies
  /// refer to the same setting.
  class Definition {
   public:
    /// Sets the setting's description (getDescription()).
    Definition& description(const std::string& text);
    /// Sets the setting's unit (getUnit()).
    Definition& unit(const std::string& text);
    /// Makes the setting read-only: every write and reset of it throws.
    Definition& readOnly();
    /// Makes the setting persistent: save() stores it and reload() restores it.
    Definition& persistent();

   private:
    friend class FakeConfigServer;
    explicit Definition(const SettingsServer::Definition& engine);
    SettingsServer::Definition engine_;
  };

  /// A server with no settings and no clients. Throws std::bad_alloc when
  /// its state cannot be allocated, and what AConfigServer's constructor throws.
  FakeConfigServer();
  /// Releases the settings and the clients still registered, calling none of
  /// them. Never throws.
  ~FakeConfigServer() override;

  // --- Defining settings. Each throws std::invalid_argument, defining
  // nothing, for an empty key, a key already defined, a minimum above the
  // maximum (or a NaN bound), a default outside the range or longer than
  // the maximum length, and a choice default that is not one of `choices`.
  /// Defines a boolean setting whose value starts at its default.
  Definition defineBool(const std::string& key, bool defaultValue);
  /// Defines an integer setting, valid from `minimum` to `maximum` inclusive.
  Definition defineInt(const std::string& key, std::int64_t defaultValue, std::int64_t minimum,
                       std::int64_t maximum);
  /// Defines a real setting, valid from `minimum` to `maximum` inclusive.
  Definition defineReal(const std::string& key, double defaultValue, double minimum,
                        double maximum);
  /// Defines a text setting whose value holds at most `maxLength` bytes (a
  /// two-byte UTF-8 character counts two).
  Definition defineText(const std::string& key, const std::string& defaultValue,
                        std::size_t maxLength);
  /// Defines a choice setting whose value is one of `choices`.
  Definition defineChoice(const std::string& key, const std::string& defaultValue,
                          const std::vector<std::string>& choices);

  // --- Test controls.
  /// The next save() throws std::runtime_error and leaves the store as it
  /// was; the one after it succeeds again.
  void failNextSave();
  /// How many save() calls have succeeded.
  std::size_t saveCount() const;
  /// How many registrations the server holds: one per registerConfigClient()
  /// not undone by unregisterConfigClient(), empty handles and duplicates
  /// included, so a test can see that a component unregisters what it
  /// registered. Calls no client; throws std::bad_alloc when the list cannot
  /// be copied.
  std::size_t clientCount();

  // --- IConfigServer. Exceptions as IConfigServer.h says: std::out_of_range
  // for an unknown key, std::invalid_argument for a wrong type, a value out
  // of range, too long or not a choice, and a write to a read-only setting;
  // std::logic_error for batch operations out of place; std::runtime_error
  // from save() when failNextSave() armed it. A notification runs after the
  // write, outside the server's lock: what AConfigServer::notifyObservers()
  // throws, a client's own exception included, passes through a write that
  // has already taken effect.
  bool hasSetting(const std::string& key) const override;
  std::vector<std::string> listSettings() const override;
  std::vector<std::string> listSettingsUnder(const std::string& prefix) const override;
  SettingType getSettingType(const std::string& key) const override;
  std::string getDescription(const std::string& key) const override;
  std::string getUnit(const std::string& key) const override;
  bool isReadOnly(const std::string& key) const override;
  bool isPersistent(const std::string& key) const override;

  bool getBool(const std::string& key) const override;
  void setBool(const std::string& key, bool value) override;
  bool getDefaultBool(const std::string& key) const override;

  std::int64_t getInt(const std::string& key) const override;
  void setInt(const std::string& key, std::int64_t value) override;
  std::int64_t getDefaultInt(const std::string& key) const override;
  std::int64_t getIntMinimum(const std::string& key) const override;
  std::int64_t getIntMaximum(const std::string& key) const override;

  double getReal(const std::string& key) const override;
  void setReal(const std::string& key, double value) override;
  double getDefaultReal(const std::string& key) const override;
  double getRealMinimum(const std::string& key) const override;
  double getRealMaximum(const std::string& key) const override;

  std::string getText(const std::string& key) const override;
  void setText(const std::string& key, const std::string& value) override;
  std::string getDefaultText(const std::string& key) const override;
  std::size_t getTextMaxLength(const std::string& key) const override;

  std::string getChoice(const std::string& key) const override;
  void setChoice(const std::string& key, const std::string& value) override;
  std::string getDefaultChoice(const std::string& key) const override;
  std::vector<std::string> getChoices(const std::string& key) const override;

  void resetToDefault(const std::string& key) override;
  void resetAllToDefaults() override;

  void beginChanges() override;
  void commitChanges() override;
  void discardChanges() override;

  void save() override;
  void reload() override;
  std::uint64_t getRevision() const override;

 protected:
  /// Tells every registered, non-empty client that `changedKeys` changed,
  /// through AConfigServer::notifyObservers() (no lock held). Every change
  /// that notifies goes through here, after the revision has grown; a derived
  /// test server may override it to observe or break notification.
  virtual void notifyChanged(const std::vector<std::string>& changedKeys);

 private:
  // The engine (a SettingsServer whose notifications come here), its memory
  // store and the count of saves (FakeConfigServer.cpp).
  const std::unique_ptr<detail::FakeConfigServerState> state_;
};

}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_TESTKIT_FAKECONFIGSERVER_H
