// ISettingsStore: where a SettingsServer keeps its persistent settings
// between runs. A store takes and gives back whole sets of stored settings:
// each setting's key, the type its value had when it was saved, and that
// value. It knows no catalogue: what a stored value means, and whether it is
// still valid, is the server's to decide when it loads.
//
// Threads: a server calls its store from one thread at a time (under its
// save/reload lock); a store need not lock for itself. A store's code must
// not call save() or reload() of the server that holds it: those wait for
// that lock.
#ifndef CONNECTOR_SETTINGS_ISETTINGSSTORE_H
#define CONNECTOR_SETTINGS_ISETTINGSSTORE_H

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

#include "connector/IConfigServer.h"

namespace quenz {
namespace soltra {
namespace tavi {

/// One setting as a store holds it: the type of its value when it was saved,
/// and that value, in the field of its type (`boolean` for
/// SettingType::Boolean, `integer` for Integer, `real` for Real, `text` for
/// Text and Choice); the other fields keep their defaults. Copies, moves and
/// compares member by member; a moved-from record keeps its plain fields and
/// has an empty text.
struct StoredSetting {
  SettingType type = SettingType::Boolean;  ///< the type of the value when it was saved
  bool boolean = false;                     ///< the value of a Boolean setting
  std::int64_t integer = 0;                 ///< the value of an integer setting
  double real = 0.0;                        ///< the value of a real setting
  std::string text;                         ///< the value of a text or choice setting
};

/// Whether `a` and `b` hold the same, member by member (reals as doubles
/// compare: a NaN equals nothing, itself included). Never throws.
inline bool operator==(const StoredSetting& a, const StoredSetting& b) {
  return a.type == b.type && a.boolean == b.boolean && a.integer == b.integer &&
         a.real == b.real && a.text == b.text;
}
/// The opposite of operator==. Never throws.
inline bool operator!=(const StoredSetting& a, const StoredSetting& b) { return !(a == b); }

/// A set of stored settings by key, in ascending order of key.
using StoredSettings = std::map<std::string, StoredSetting>;

/// Thrown by ISettingsStore::load() when what the store holds cannot be read
/// as settings (a file cut short, a checksum that does not match, a format
/// this build does not know). The store's contents are left as they were;
/// nothing of them is returned.
class SettingsStoreDamaged : public std::runtime_error {
 public:
  /// `what` names the store and says what is wrong. Throws std::bad_alloc.
  explicit SettingsStoreDamaged(const std::string& what) : std::runtime_error(what) {}
};

/// The persistence hook of a SettingsServer.
class ISettingsStore {
 public:
  /// Virtual: deleting through a pointer to ISettingsStore destroys the
  /// complete store. Does no work of its own.
  virtual ~ISettingsStore() {}

  /// Everything the store holds; empty if it holds nothing yet (a first
  /// start). Throws SettingsStoreDamaged when its contents cannot be read as
  /// settings, and std::runtime_error (naming the store and the error) when
  /// it cannot be read at all; in both cases nothing is returned and nothing
  /// changes.
  virtual StoredSettings load() = 0;

  /// Replaces everything the store holds with `settings`, whole: after a
  /// crash or a power cut at any moment the store holds either what it held
  /// before or `settings`, never a mix and never nothing. Throws
  /// std::runtime_error (naming the store and the error: a full disk, an I/O
  /// error) when it cannot, and then holds what it held before.
  virtual void save(const StoredSettings& settings) = 0;
};

}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_SETTINGS_ISETTINGSSTORE_H
