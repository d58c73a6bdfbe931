// The conformance checks' view of a server's settings: the catalogue, the
// typed operations of each SettingType through IConfigServer, read into and
// written from the settings engine's SettingValue, and the values a check tries (another
// value a setting accepts, its boundaries, values it must refuse).
#ifndef CONNECTOR_TESTKIT_CONFORMANCEVALUES_H
#define CONNECTOR_TESTKIT_CONFORMANCEVALUES_H

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "connector/IConfigServer.h"
#include "connector/settings/SettingValue.h"

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {
namespace conformance {

using Keys = std::vector<std::string>;

bool contains(const Keys& keys, const std::string& key);
/// {a, b, c}
std::string join(const Keys& keys);
/// "not at all", "once", "twice", "3 times".
std::string times(std::size_t count);

/// A setting as the server's catalogue describes it.
struct Setting {
  std::string key;
  SettingType type;
  bool readOnly;
  bool persistent;
  /// scan.resolution.dpi (integer, writable, persistent)
  std::string describe() const;
};

/// Every setting of listSettings(), with getSettingType(), isReadOnly() and
/// isPersistent() of each.
std::vector<Setting> catalogue(const IConfigServer& server);
/// The settings of the catalogue that are not read-only.
std::vector<Setting> writable(const IConfigServer& server);

/// One typed operation, by name, called on a key (a setter writes a value of
/// its own type).
struct TypedOperation {
  const char* name;
  std::function<void(IConfigServer&, const std::string&)> call;
};

/// The typed operations of one SettingType: the one dispatch over the types
/// that the checks share.
struct TypedAccess {
  SettingValue (*get)(const IConfigServer&, const std::string&);
  SettingValue (*getDefault)(const IConfigServer&, const std::string&);
  void (*set)(IConfigServer&, const std::string&, const SettingValue&);
  const char* setterName;
  SettingLimits (*limits)(const IConfigServer&, const std::string&);
  /// Every operation of IConfigServer that names this type.
  std::vector<TypedOperation> operations;
};

const TypedAccess& accessOf(SettingType type);
/// The five types, in the enumeration's order.
const std::vector<SettingType>& allTypes();

inline SettingValue read(const IConfigServer& s, const Setting& setting) {
  return accessOf(setting.type).get(s, setting.key);
}
inline SettingValue readDefault(const IConfigServer& s, const Setting& setting) {
  return accessOf(setting.type).getDefault(s, setting.key);
}
inline SettingLimits limitsOf(const IConfigServer& s, const Setting& setting) {
  return accessOf(setting.type).limits(s, setting.key);
}
/// Writes `value` through the setter of its type.
void write(IConfigServer& s, const std::string& key, const SettingValue& value);
/// setInt("scan.resolution.dpi", 1200)
std::string describeWrite(const std::string& key, const SettingValue& value);

/// Every setting's value, by key.
using Snapshot = std::map<std::string, SettingValue>;
Snapshot snapshot(const IConfigServer& s, const std::vector<Setting>& settings);
/// The keys whose value differs between two snapshots of the same settings.
Keys differing(const Snapshot& before, const Snapshot& after);

/// A value that `limits` admit and that differs from `base`, as `out`; false
/// when there is none (a range of one value, a single choice, no text).
bool alternativeTo(const SettingLimits& limits, const SettingValue& base, SettingValue& out);
/// Another value for `setting` than the one it holds; false when none.
bool alternative(const IConfigServer& s, const Setting& setting, SettingValue& out);

/// A value a setting must accept or refuse, and what is special about it.
struct Trial {
  SettingValue value;
  std::string why;
};
/// The limits themselves, and texts of the most bytes (in two-byte
/// characters too): values that `limits` admit.
std::vector<Trial> boundaryValues(const SettingLimits& limits);
/// Values just outside `limits`, each with what is wrong with it: one below
/// or above a range, NaN, one byte too many, more bytes in fewer two-byte
/// characters, not a choice, a choice in other letter case or one character
/// off.
std::vector<Trial> invalidValues(const SettingLimits& limits);

/// A key the server does not hold.
std::string unknownKey(const IConfigServer& s);

}  // namespace conformance
}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_TESTKIT_CONFORMANCEVALUES_H
