// SettingValue and SettingLimits: the value of a configuration setting, of
// any SettingType, how two values compare and how one is shown; and what a
// setting accepts. One model for everything that holds or checks settings:
// SettingsServer stores and validates its values with it (and so the test
// kit's FakeConfigServer, which is that server over a memory store), and the
// test kit's conformance checks read, write and compare a server's values
// with it.
//
// Threads: plain values, no lock, no I/O; a value may be read from several
// threads at once, and written from one with no reader.
#ifndef CONNECTOR_SETTINGS_SETTINGVALUE_H
#define CONNECTOR_SETTINGS_SETTINGVALUE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "connector/IConfigServer.h"
#include "connector/settings/Export.h"

namespace quenz {
namespace soltra {
namespace tavi {

/// The name of `type` as messages use it: "Boolean", "integer", "real",
/// "text", "choice"; "unknown" for a value outside the enumeration.
CONNECTOR_SETTINGS_API const char* settingTypeName(SettingType type) noexcept;
/// The name with its article: "a Boolean", "an integer", "a choice". Throws
/// std::bad_alloc.
CONNECTOR_SETTINGS_API std::string settingTypeWithArticle(SettingType type);

/// One value of a setting: its type and the value of that type. Text and
/// choice values are both bytes (a choice is a text from a list).
///
/// Copies and moves member by member; a copy of a text may throw
/// std::bad_alloc, a move and swap() never throw, so a holder can build a
/// new value first and swap it into place.
class CONNECTOR_SETTINGS_API SettingValue {
 public:
  /// The Boolean false.
  SettingValue() noexcept;

  /// A Boolean value.
  static SettingValue ofBool(bool value) noexcept;
  /// An integer value.
  static SettingValue ofInt(std::int64_t value) noexcept;
  /// A real value.
  static SettingValue ofReal(double value) noexcept;
  /// A text value; `value` is moved in.
  static SettingValue ofText(std::string value) noexcept;
  /// A choice value (a text from a list); `value` is moved in.
  static SettingValue ofChoice(std::string value) noexcept;
  /// The value of `type` that a default-initialised one would hold: false,
  /// 0, 0.0, or the empty text.
  static SettingValue zeroOf(SettingType type) noexcept;

  /// The type of the value.
  SettingType type() const noexcept;

  /// The value of a Boolean value; std::logic_error for another type.
  bool boolean() const;
  /// The value of an integer value; std::logic_error for another type.
  std::int64_t integer() const;
  /// The value of a real value; std::logic_error for another type.
  double real() const;
  /// The bytes of a text or choice value; std::logic_error for another type.
  const std::string& text() const;

  /// The same type and the same value. Reals compare as numbers: NaN equals
  /// nothing, not even itself, and -0.0 equals 0.0.
  bool operator==(const SettingValue& other) const noexcept;
  /// The opposite of operator==.
  bool operator!=(const SettingValue& other) const noexcept { return !(*this == other); }

  /// The value for a message: true, 42, 0.1 (as many digits as it takes to
  /// read back the same double), or a text in quotes with its length in
  /// bytes (`"caf\xC3\xA9" (5 bytes)`), bytes outside printable ASCII as
  /// `\xHH`, a long text cut after 40 bytes. Throws std::bad_alloc.
  std::string describe() const;

  /// Exchanges type and value with `other`.
  void swap(SettingValue& other) noexcept;

 private:
  SettingType type_;
  bool boolean_;
  std::int64_t integer_;
  double real_;
  std::string text_;  // text and choice values
};

/// Exchanges `a` and `b` (a.swap(b)).
inline void swap(SettingValue& a, SettingValue& b) noexcept { a.swap(b); }

/// What a setting of one type accepts. Only the limits of `type` count: the
/// range of an integer or a real setting, inclusive; the most bytes of a
/// text; the list of a choice setting, matched exactly. Copies and moves
/// member by member (a copy may throw std::bad_alloc, a move never throws).
struct CONNECTOR_SETTINGS_API SettingLimits {
  SettingType type = SettingType::Boolean;  ///< the type of the setting
  std::int64_t intMinimum = 0;              ///< an integer setting's smallest value
  std::int64_t intMaximum = 0;              ///< an integer setting's largest value
  double realMinimum = 0.0;                 ///< a real setting's smallest value
  double realMaximum = 0.0;                 ///< a real setting's largest value
  std::size_t maxLength = 0;                ///< a text setting's most bytes
  std::vector<std::string> choices;         ///< a choice setting's values

  /// The limits of a Boolean setting (both values).
  static SettingLimits ofBool();
  /// The limits of an integer setting, from `minimum` to `maximum` inclusive.
  static SettingLimits ofInt(std::int64_t minimum, std::int64_t maximum);
  /// The limits of a real setting, from `minimum` to `maximum` inclusive.
  static SettingLimits ofReal(double minimum, double maximum);
  /// The limits of a text setting of at most `maxLength` bytes.
  static SettingLimits ofText(std::size_t maxLength);
  /// The limits of a choice setting whose values are `choices` (moved in).
  static SettingLimits ofChoice(std::vector<std::string> choices);

  /// Why these limits admit no value ("" when they do): a minimum above the
  /// maximum, a NaN bound, or a choice setting without choices. Throws
  /// std::bad_alloc.
  std::string inconsistency() const;
  /// Why `value` breaks these limits ("" when it keeps them): another type,
  /// outside the range (NaN lies in none), more bytes than the most, or not
  /// one of the choices. Throws std::bad_alloc.
  std::string refusal(const SettingValue& value) const;
  /// The limits for a message: [75, 1200], at most 63 bytes, one of {"a", "b"}.
  /// Throws std::bad_alloc.
  std::string describe() const;
};

}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_SETTINGS_SETTINGVALUE_H
