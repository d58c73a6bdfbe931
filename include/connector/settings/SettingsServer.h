// SettingsServer: a device's configuration server, built from a catalogue of
// settings (define…()) and a store that keeps the persistent ones between
// runs (ISettingsStore: a FileSettingsStore on a device). Including this
// header declares all of the settings engine: the server, the stores and the
// value model.
//
// Threads: every operation may be called from any thread at once. No code of
// a client runs under a lock of the server: a client may read, write, save
// and reload from its callback. The store's own code runs under the server's
// store lock (one store call at a time), never under the lock of the settings.
#ifndef CONNECTOR_SETTINGS_SETTINGSSERVER_H
#define CONNECTOR_SETTINGS_SETTINGSSERVER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "connector/AConfigServer.h"
#include "connector/IConfigServer.h"
#include "connector/settings/Export.h"
#include "connector/settings/FileSettingsStore.h"
#include "connector/settings/ISettingsStore.h"
#include "connector/settings/MemorySettingsStore.h"
#include "connector/settings/SettingValue.h"

namespace quenz {
namespace soltra {
namespace tavi {

namespace detail {
struct SettingsServerState;
}  // namespace detail

/// Why reload() gave a setting its default instead of what the store held
/// for it: what an older firmware stored that this catalogue no longer
/// accepts.
enum class DropReason : int {
  UnknownKey = 0,  ///< the catalogue has no setting of the stored key
  OtherType = 1,   ///< the stored value is of another type than the setting
  OutOfRange = 2,  ///< a number outside the setting's range (a NaN lies in none)
  TooLong = 3,     ///< a text of more bytes than the setting's maximum length
  NotAChoice = 4,  ///< a value that is not one of the setting's choices
  NotStored = 5,   ///< the setting is read-only or not persistent: nothing restores it
};

/// The name of `reason` for a message ("unknown key", "other type", "out of
/// range", "too long", "not a choice", "not stored"); "unknown" for a value
/// outside the enumeration.
CONNECTOR_SETTINGS_API const char* dropReasonName(DropReason reason) noexcept;

/// One stored setting that reload() left out. Copies and moves member by
/// member.
struct DroppedSetting {
  /// The stored key.
  std::string key;
  /// Why it was left out.
  DropReason reason = DropReason::UnknownKey;
  /// What was stored and what the catalogue accepts, for a log:
  /// `an integer 5000, outside [75, 1200]`.
  std::string detail;
};

/// A configuration server whose settings are declared by define…() calls
/// (the catalogue) and whose persistent settings a store keeps. It keeps
/// every promise of IConfigServer.h (the test kit's ConfigServerConformance
/// checks them) and makes these choices where the header leaves them open:
///   - A change notifies with the changed keys in ascending order, after the
///     revision has grown by exactly one.
///   - A failed write (an exception below, std::bad_alloc from any
///     allocation included, inside a batch too) changes nothing, notifies
///     nobody and leaves the revision; a batch it failed in commits and
///     discards as if it had not been made. Only what the notification
///     throws comes after the change.
///   - Typed operations on a setting of another type (getInt() of a Boolean
///     setting, getChoices() of a text setting) throw std::invalid_argument.
///   - Reads inside a batch see the batch's writes. One batch per server,
///     whichever thread writes: writes from other threads during a batch
///     belong to it.
///   - resetToDefault() of a read-only setting is a write to it and throws
///     std::invalid_argument; resetAllToDefaults() leaves read-only settings.
///   - The store holds the writable persistent settings: save() writes their
///     committed values, reload() restores them (a setting the store does
///     not hold gets its default; non-persistent and read-only settings keep
///     their values). reload() inside a batch first drops the batch's writes
///     (unsaved) and ends the batch, silently.
///   - Defining settings never notifies and never changes the revision.
///
/// **Starting.** The constructor touches no store. A device defines its whole
/// catalogue, then calls reload() once, before it hands the server to anyone:
/// until then every setting holds its default.
///
/// **What reload() leaves out.** A stored setting that the catalogue no longer
/// accepts (an older firmware's: a key it no longer has, a value of another
/// type, out of range, too long, no longer a choice, a setting no longer
/// persistent or now read-only) is left out: its setting, if any, gets its
/// default, every other stored setting is read as usual, and
/// droppedAtLastReload() names each one left out and why. The next save()
/// writes the catalogue's settings only, so what was left out is gone from
/// the store from then on.
///
/// **A damaged store.** When the store's load() throws SettingsStoreDamaged
/// (a settings file cut short or with a checksum that does not match),
/// reload() does not throw: it reads the store as empty, so every writable
/// persistent setting gets its default, notifies the keys that changed, and
/// storeDamageAtLastReload() gives the store's message. The store is left as
/// it is until the next save() replaces it whole. A store that cannot be read
/// at all (any other exception of load()) makes reload() throw that
/// exception, and the server is left as it was.
///
/// **Locks.** Two per server. The settings' lock guards the catalogue, the
/// values, the batch and the revision, and is held only for a copy or a
/// swap, never while code of a client or of the store runs. The store lock
/// makes the calls of save() and reload() to the store one at a time, in the
/// order of their snapshots; it is released before reload() notifies, so a
/// client may save or reload from the notification of a reload. A store's
/// own code must not call save() or reload() of its server.
///
/// **Binary interface.** The state is behind a pointer, so that a later
/// version may add to it. The virtual operations are those of IConfigServer,
/// in its order, then notifyChanged(); a later version adds none.
/// Not copyable.
class CONNECTOR_SETTINGS_API SettingsServer : public AConfigServer {
 public:
  /// What define…() returns: the attributes of the setting just defined,
  /// each set by a call that returns the definition again, so they chain:
  ///     server.defineInt("scan.resolution.dpi", 300, 75, 1200)
  ///         .description("Scan resolution").unit("dpi").persistent();
  /// A new setting has an empty description and unit, and is writable and
  /// not persistent. A definition refers to its server: use it only while
  /// the server lives. Each call takes the settings' lock; none notifies and
  /// none changes the revision, so set the attributes before the server is
  /// in use. Copies refer to the same setting.
  class CONNECTOR_SETTINGS_API Definition {
   public:
    /// Refers to the setting `other` refers to. Throws std::bad_alloc.
    Definition(const Definition& other);
    /// Refers to the setting `other` refers to. Throws std::bad_alloc,
    /// leaving this definition as it was.
    Definition& operator=(const Definition& other);
    /// Never throws.
    ~Definition();

    /// Sets the setting's description (getDescription()). Throws
    /// std::bad_alloc, leaving the description as it was.
    Definition& description(const std::string& text);
    /// Sets the setting's unit (getUnit()). Throws std::bad_alloc, leaving
    /// the unit as it was.
    Definition& unit(const std::string& text);
    /// Makes the setting read-only: every write and reset of it throws, and
    /// neither save() nor reload() touches it. Never throws.
    Definition& readOnly();
    /// Makes the setting persistent: save() stores it and reload() restores
    /// it. Never throws.
    Definition& persistent();

   private:
    friend class SettingsServer;
    Definition(SettingsServer& server, std::string key);
    SettingsServer* server_;
    std::string key_;
  };

  /// A server with no settings and no clients, whose persistent settings
  /// `store` keeps; the server shares the store with whoever else holds it.
  /// Touches no store. Throws std::invalid_argument for an empty `store`,
  /// std::bad_alloc when the state cannot be allocated, and what
  /// AConfigServer's constructor throws.
  explicit SettingsServer(std::shared_ptr<ISettingsStore> store);
  /// Releases the settings, the server's reference to the store and the
  /// registered clients, calling none of them. No other thread may be inside
  /// an operation of this server. Never throws.
  ~SettingsServer() override;

  // --- The catalogue. Each define…() throws std::invalid_argument, defining
  // nothing, for an empty key, a key already defined, a minimum above the
  // maximum (or a NaN bound), a default outside the range or longer than the
  // maximum length, and a choice default that is not one of `choices`;
  // std::bad_alloc, defining nothing.
  /// Defines a Boolean setting whose value starts at its default.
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

  // --- What the last reload() found.
  /// The stored settings that the last reload() that returned left out, in
  /// ascending order of key, each once; empty before the first reload(). A
  /// reload() that throws leaves the list as it was. Throws std::bad_alloc.
  std::vector<DroppedSetting> droppedAtLastReload() const;
  /// The message of the SettingsStoreDamaged that the store threw at the last
  /// reload() that returned; empty when that reload read the store whole,
  /// and before the first reload(). Throws std::bad_alloc.
  std::string storeDamageAtLastReload() const;

  // --- IConfigServer. Exceptions as IConfigServer.h says: std::out_of_range
  // for an unknown key, std::invalid_argument for a wrong type, a value out
  // of range, too long or not a choice, and a write to a read-only setting;
  // std::logic_error for batch operations out of place; from save() and
  // reload(), what the store throws (std::runtime_error and
  // std::bad_alloc; a SettingsStoreDamaged is not thrown by reload(), see
  // the class). A notification runs after the change, outside every lock:
  // what AConfigServer::notifyObservers() throws, a client's own exception
  // included, passes through a change that has already taken effect.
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

  /// Writes the committed values of the writable persistent settings to the
  /// store, whole (ISettingsStore::save()): during a batch, the values from
  /// before beginChanges(). Notifies nobody and changes no value. Throws what
  /// the store throws (std::runtime_error: the store holds what the last
  /// save that succeeded wrote) and std::bad_alloc, changing nothing.
  void save() override;
  /// Reads the store and gives the writable persistent settings what it
  /// holds (see the class for what it leaves out, and for a damaged store):
  /// one change, whose notification names the keys whose committed value
  /// it changed. Inside a batch it drops the batch's writes and ends the
  /// batch. Throws, changing nothing (the batch and both lists of the last
  /// reload included): what the store's load() throws other than
  /// SettingsStoreDamaged, and std::bad_alloc.
  void reload() override;
  std::uint64_t getRevision() const override;

 protected:
  /// Tells every registered, non-empty client that `changedKeys` changed,
  /// through AConfigServer::notifyObservers(), with no lock held. Every change
  /// that notifies goes through here, on the thread that made it, after the
  /// revision has grown; a derived server may override it to observe the
  /// changes (and should call this one to notify).
  virtual void notifyChanged(const std::vector<std::string>& changedKeys);

 private:
  // The catalogue, the values, the batch, the revision, the store and the
  // last reload's findings, behind the two locks (SettingsServer.cpp).
  const std::unique_ptr<detail::SettingsServerState> state_;
};

}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_SETTINGS_SETTINGSSERVER_H
