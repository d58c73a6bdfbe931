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
// Threads: an implementation may be called from any thread at once.
// Unless an operation says otherwise, an implementation reports
//   std::out_of_range    for a key it does not hold,
//   std::invalid_argument for a value of the wrong type or outside the range,
//                         and for a write to a read-only setting.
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
/// **Threads.** An implementation may be called from any thread at once.
///
/// **Errors.** Unless an operation says otherwise, an implementation reports
/// std::out_of_range for a key it does not hold, and std::invalid_argument for
/// a value of the wrong type or outside the range, and for a write to a
/// read-only setting.
///
/// **Binary interface.** The order of the virtual operations is part of it:
/// components built against one version of this header call through the table
/// of another. Never reorder, insert or remove an operation. AConfigServer
/// implements the destructor and the two registration operations.
struct IConfigServer : public quenz::iface::IReference {
  /// Virtual, not pure; does no work of its own. Deleting through a pointer to
  /// IConfigServer destroys the complete object.
  ~IConfigServer() override {}

  /// Adds `client` to the clients that the server notifies of changes. See
  /// AConfigServer for the exact behaviour of the common implementation.
  virtual void registerConfigClient(std::shared_ptr<IConfigClient> client) = 0;
  /// Removes the first registered entry that points to the same object as
  /// `client`.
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
  /// Gives the setting its default value; notifies as a write does.
  virtual void resetToDefault(const std::string& key) = 0;
  /// Gives every writable setting its default value, with one notification.
  virtual void resetAllToDefaults() = 0;

  // --- Batches: writes between begin and commit reach the clients as one
  // notification. Batches do not nest: beginChanges() inside a batch, and
  // commitChanges() or discardChanges() outside one, throw std::logic_error.
  /// Starts a batch of writes; std::logic_error inside a batch.
  virtual void beginChanges() = 0;
  /// Ends the batch: its writes reach the clients as one notification;
  /// std::logic_error outside a batch.
  virtual void commitChanges() = 0;
  /// Undoes every write made since beginChanges(); nobody is notified.
  virtual void discardChanges() = 0;

  // --- Persistence ---
  /// Writes the persistent settings to the device's store; throws
  /// std::runtime_error when the store cannot be written.
  virtual void save() = 0;
  /// Reads the persistent settings back from the store, dropping unsaved writes.
  virtual void reload() = 0;
  /// A number that grows by at least one with every change that notifies, so a
  /// client can tell whether it has missed one.
  virtual std::uint64_t getRevision() const = 0;
};

}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_ICONFIGSERVER_H
