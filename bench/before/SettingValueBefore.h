// A frozen copy of the test kit's FakeConfigServer as it was before it became
// the settings engine over a memory store, kept only as the benchmarks'
// reference "before": the same code, renamed into bench::before so that it
// links beside the library's. Never used outside bench/.
//
// SettingValue and SettingLimits: the value of a configuration setting, of
// any SettingType, how two values compare and how one is shown; and what a
// setting accepts. One model for everything that holds or checks settings:
// FakeConfigServerBefore stores and validates its values with it, and the
// conformance checks read, write and compare a server's values with it.
// Plain values, no lock, no I/O, no dependency beyond the standard library
// and IConfigServer.h's SettingType.
#ifndef CONNECTOR_BENCH_SETTINGVALUEBEFORE_H
#define CONNECTOR_BENCH_SETTINGVALUEBEFORE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "connector/IConfigServer.h"

namespace bench {
namespace before {

using quenz::soltra::tavi::SettingType;

/// The name of `type` as messages use it: "Boolean", "integer", "real",
/// "text", "choice"; "unknown" for a value outside the enumeration.
const char* settingTypeName(SettingType type) noexcept;
/// The name with its article: "a Boolean", "an integer", "a choice".
std::string settingTypeWithArticle(SettingType type);

/// One value of a setting: its type and the value of that type. Text and
/// choice values are both bytes (a choice is a text from a list).
///
/// Copies and moves member by member; a copy of a text may throw
/// std::bad_alloc, a move and swap() never throw, so a holder can build a
/// new value first and swap it into place.
class SettingValue {
 public:
  /// The Boolean false.
  SettingValue() noexcept;

  static SettingValue ofBool(bool value) noexcept;
  static SettingValue ofInt(std::int64_t value) noexcept;
  static SettingValue ofReal(double value) noexcept;
  static SettingValue ofText(std::string value) noexcept;
  static SettingValue ofChoice(std::string value) noexcept;
  /// The value of `type` that a default-initialised one would hold: false,
  /// 0, 0.0, or the empty text.
  static SettingValue zeroOf(SettingType type) noexcept;

  SettingType type() const noexcept { return type_; }

  /// The value, for a value of its type; std::logic_error for another type
  /// (text() serves text and choice values).
  bool boolean() const;
  std::int64_t integer() const;
  double real() const;
  const std::string& text() const;

  /// The same type and the same value. Reals compare as numbers: NaN equals
  /// nothing, not even itself, and -0.0 equals 0.0.
  bool operator==(const SettingValue& other) const noexcept;
  bool operator!=(const SettingValue& other) const noexcept { return !(*this == other); }

  /// The value for a message: true, 42, 0.1 (as many digits as it takes to
  /// read back the same double), or a text in quotes with its length in
  /// bytes ("caf\xC3\xA9" (5 bytes)), bytes outside printable ASCII as \xHH,
  /// a long text cut after 40 bytes.
  std::string describe() const;

  void swap(SettingValue& other) noexcept;

 private:
  SettingType type_;
  bool boolean_;
  std::int64_t integer_;
  double real_;
  std::string text_;  // text and choice values
};

inline void swap(SettingValue& a, SettingValue& b) noexcept { a.swap(b); }

/// What a setting of one type accepts. Only the limits of `type` count: the
/// range of an integer or a real setting, inclusive; the most bytes of a
/// text; the list of a choice setting, matched exactly.
struct SettingLimits {
  SettingType type = SettingType::Boolean;
  std::int64_t intMinimum = 0, intMaximum = 0;
  double realMinimum = 0.0, realMaximum = 0.0;
  std::size_t maxLength = 0;
  std::vector<std::string> choices;

  static SettingLimits ofBool();
  static SettingLimits ofInt(std::int64_t minimum, std::int64_t maximum);
  static SettingLimits ofReal(double minimum, double maximum);
  static SettingLimits ofText(std::size_t maxLength);
  static SettingLimits ofChoice(std::vector<std::string> choices);

  /// Why these limits admit no value ("" when they do): a minimum above the
  /// maximum, a NaN bound, or a choice setting without choices.
  std::string inconsistency() const;
  /// Why `value` breaks these limits ("" when it keeps them): another type,
  /// outside the range (NaN lies in none), more bytes than the most, or not
  /// one of the choices.
  std::string refusal(const SettingValue& value) const;
  /// The limits for a message: [75, 1200], at most 63 bytes, one of {"a", "b"}.
  std::string describe() const;
};

}  // namespace before
}  // namespace bench

#endif  // CONNECTOR_BENCH_SETTINGVALUEBEFORE_H
