// IConfigServer: the controller's configuration service. It holds the
// controller's settings, each named by a dotted key ("scan.resolution.dpi")
// and of one SettingType, with a default value and, for numbers, a range; and
// it tells registered IConfigClient objects when settings change.
//
// The order of the virtual operations below is part of the binary interface:
// components built against one version of this header call through the table
// of another. Never reorder, insert or remove an operation; AConfigServer
// implements the destructor and the two registration operations.
//
// Threads: an implementation may be called from any thread at once, reads
// overlapping writes; a client's callback may call any operation of the
// server. The promises on changes, notifications and callbacks are on the
// class below, and the test kit's ConfigServerConformance checks each.
#ifndef CONNECTOR_ICONFIGSERVER_H
#define CONNECTOR_ICONFIGSERVER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "connector/IConfigClient.h"
#include "connector/IReference.h"

namespace quenz {
namespace soltra {
namespace tavi {

/// The type of a setting's value, as getSettingType() reports it.
enum class SettingType : int {
  Boolean = 0,
  Integer = 1,
  Real = 2,
  Text = 3,
  Choice = 4,  ///< a text from a fixed list (getChoices())
};

/// The controller's configuration service: settings by dotted key, each of
/// one SettingType, with a default value and, for numbers, a range; and
/// notification of the registered clients when settings change.
///
/// **Errors.** Unless an operation says otherwise, an implementation reports
/// std::out_of_range for a key it does not hold, and std::invalid_argument for
/// a value of the wrong type or outside the range, and for a write to a
/// read-only setting. A refused call changes nothing and notifies nobody.
///
/// **Threads.** Every operation may be called from any thread at once.
/// Reads of values, defaults, limits, the catalogue and the revision may
/// overlap writes of the same settings from any other thread: a read returns
/// the value from before or from after each write it overlaps, never a mix.
///
/// **Changes.** A change is a typed write, resetToDefault(),
/// resetAllToDefaults(), commitChanges() or reload(). Each registered client
/// is notified once per change, with the keys whose value differs from the
/// one before the change (before beginChanges(), for a commit), each key
/// once, in any order. A change after which no value differs notifies nobody
/// and leaves the revision as it is: a write of the current value, a reset
/// of a setting at its default, a batch whose writes end where they began,
/// a reload() of the values already held.
///
/// **When clients hear of a change.** Before the operation that made it
/// returns, on the thread that called that operation, once every new value
/// is in place and the revision has grown: a client that reads the server in
/// its callback reads the new values, and a caller that has returned from a
/// write knows that every client has heard of it. The writes of a batch reach
/// nobody before commitChanges().
///
/// **Calls from a callback.** A client's callback runs with no lock of the
/// server held. On the notifying thread it may call any operation of the
/// server, and none of them waits for the notification in progress: reads,
/// writes (whose own notification runs inside the callback, before the write
/// returns), batches, save(), reload(), registering and unregistering
/// clients, its own registration included (ConfigSubscription::reset()).
/// Reads from other threads return while a callback runs, so a callback may
/// wait for another thread that reads the server.
///
/// **Binary interface.** The order of the virtual operations is part of it:
/// components built against one version of this header call through the table
/// of another. Never reorder, insert or remove an operation. AConfigServer
/// implements the destructor and the two registration operations.
struct IConfigServer : public quenz::iface::IReference {
  /// Virtual, not pure; does no work of its own. Deleting through a pointer to
  /// IConfigServer destroys the complete object.
  ~IConfigServer() override {}

  /// Adds a registration of `client`, which holds a counted reference to it:
  /// a client registered twice is notified twice per change. Whether a
  /// notification already under way calls a client registered during it is
  /// not promised. See AConfigServer for the common implementation.
  virtual void registerConfigClient(std::shared_ptr<IConfigClient> client) = 0;
  /// Removes one registration of `client`: the earliest made of those that
  /// point to the same object, whichever reference count they share. Its
  /// reference is released before this returns, though a notification already
  /// under way may still hold it and call the client. A client without a
  /// registration is ignored.
  virtual void unregisterConfigClient(std::shared_ptr<IConfigClient> client) = 0;

  // --- Catalogue ---
  /// Whether the server holds a setting named `key`. Never throws.
  virtual bool hasSetting(const std::string& key) const = 0;
  /// Every key the server holds, in ascending order.
  virtual std::vector<std::string> listSettings() const = 0;
  /// The keys that begin with `prefix` ("scan." lists the scanner's settings).
  virtual std::vector<std::string> listSettingsUnder(const std::string& prefix) const = 0;
  /// The type of setting `key`'s value.
  virtual SettingType getSettingType(const std::string& key) const = 0;
  /// A sentence for service screens, in the controller's base language.
  virtual std::string getDescription(const std::string& key) const = 0;
  /// The unit of a number ("mm", "dpi", "s"); empty for a setting without one.
  virtual std::string getUnit(const std::string& key) const = 0;
  /// A read-only setting is fixed by the device's build or by a policy.
  virtual bool isReadOnly(const std::string& key) const = 0;
  /// Whether save() keeps the setting across a restart.
  virtual bool isPersistent(const std::string& key) const = 0;

  // --- Boolean settings ---
  /// The value of Boolean setting `key`.
  virtual bool getBool(const std::string& key) const = 0;
  /// Gives Boolean setting `key` the value `value`.
  virtual void setBool(const std::string& key, bool value) = 0;
  /// The value resetToDefault() gives Boolean setting `key`.
  virtual bool getDefaultBool(const std::string& key) const = 0;

  // --- Integer settings; a value must lie in [minimum, maximum] ---
  /// The value of integer setting `key`.
  virtual std::int64_t getInt(const std::string& key) const = 0;
  /// Gives integer setting `key` the value `value`.
  virtual void setInt(const std::string& key, std::int64_t value) = 0;
  /// The value resetToDefault() gives integer setting `key`.
  virtual std::int64_t getDefaultInt(const std::string& key) const = 0;
  /// The smallest value integer setting `key` accepts.
  virtual std::int64_t getIntMinimum(const std::string& key) const = 0;
  /// The largest value integer setting `key` accepts.
  virtual std::int64_t getIntMaximum(const std::string& key) const = 0;

  // --- Real settings; a value must lie in [minimum, maximum] ---
  /// The value of real setting `key`.
  virtual double getReal(const std::string& key) const = 0;
  /// Gives real setting `key` the value `value`.
  virtual void setReal(const std::string& key, double value) = 0;
  /// The value resetToDefault() gives real setting `key`.
  virtual double getDefaultReal(const std::string& key) const = 0;
  /// The smallest value real setting `key` accepts.
  virtual double getRealMinimum(const std::string& key) const = 0;
  /// The largest value real setting `key` accepts.
  virtual double getRealMaximum(const std::string& key) const = 0;

  // --- Text settings; a value may hold at most getTextMaxLength() bytes ---
  /// The value of text setting `key`.
  virtual std::string getText(const std::string& key) const = 0;
  /// Gives text setting `key` the value `value`.
  virtual void setText(const std::string& key, const std::string& value) = 0;
  /// The value resetToDefault() gives text setting `key`.
  virtual std::string getDefaultText(const std::string& key) const = 0;
  /// The most bytes a value of text setting `key` may hold.
  virtual std::size_t getTextMaxLength(const std::string& key) const = 0;

  // --- Choice settings; a value must be one of getChoices() ---
  /// The value of choice setting `key`.
  virtual std::string getChoice(const std::string& key) const = 0;
  /// Gives choice setting `key` the value `value`.
  virtual void setChoice(const std::string& key, const std::string& value) = 0;
  /// The value resetToDefault() gives choice setting `key`.
  virtual std::string getDefaultChoice(const std::string& key) const = 0;
  /// The values choice setting `key` accepts.
  virtual std::vector<std::string> getChoices(const std::string& key) const = 0;

  // --- Defaults ---
  /// Gives the setting its default value: a change, as a write is.
  virtual void resetToDefault(const std::string& key) = 0;
  /// Gives every writable setting its default value: one change, so one
  /// notification naming every setting whose value it changed.
  virtual void resetAllToDefaults() = 0;

  // --- Batches: writes between begin and commit reach the clients as one
  // notification. Batches do not nest: beginChanges() inside a batch, and
  // commitChanges() or discardChanges() outside one, throw std::logic_error.
  /// Starts a batch of writes; std::logic_error inside a batch.
  virtual void beginChanges() = 0;
  /// Ends the batch: one change, whose notification names the keys whose
  /// value differs from the one before beginChanges() (a key written and
  /// written back, or written with the value it had, is not named);
  /// std::logic_error outside a batch.
  virtual void commitChanges() = 0;
  /// Ends the batch, undoing every write made since beginChanges(); nobody is
  /// notified. std::logic_error outside a batch.
  virtual void discardChanges() = 0;

  // --- Persistence ---
  /// Writes the committed values of the persistent settings to the device's
  /// store: during a batch, the values from before beginChanges(), never the
  /// batch's writes. Throws std::runtime_error when the store cannot be
  /// written; the store then holds what the last save that succeeded wrote.
  virtual void save() = 0;
  /// Gives the persistent settings the values of the last save that
  /// succeeded, dropping unsaved writes: a change, as a write is.
  virtual void reload() = 0;
  /// A number that grows by at least one with every change that notifies,
  /// before the clients are notified, so a client can tell whether it has
  /// missed one. A change that notifies nobody leaves it as it is.
  virtual std::uint64_t getRevision() const = 0;
};

}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_ICONFIGSERVER_H
