/*
 * Lets a check treat settings of five types alike, and picks the values to try on them. A table of
 * typed operations, indexed by SettingType, turns reads, writes and limits into SettingValue and
 * SettingLimits; write() and the header's inline readers go through it. The catalogue yields
 * Setting records, their limits come through the table, and boundaryValues(), invalidValues() and
 * alternativeTo() work from those limits without touching the server. No exception is caught here,
 * so what a server call throws reaches the caller. The table and the type list are built on first
 * use and only read afterwards.
 */
#include "ConformanceValues.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {
namespace conformance {

// A linear, exact comparison: letter case and spaces count, which the near misses in
// invalidValues() rely on.
bool contains(const Keys& keys, const std::string& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::string join(const Keys& keys) {
  std::string out = "{";
  // The separator goes before each key but the first, so an empty list gives "{}" with no stray
  // comma.
  for (std::size_t i = 0; i < keys.size(); ++i) out += (i ? ", " : "") + keys[i];
  return out + "}";
}

std::string times(std::size_t count) {
  switch (count) {
    case 0: return "not at all";
    case 1: return "once";
    case 2: return "twice";
    default: return std::to_string(count) + " times";
  }
}

std::string Setting::describe() const {
  return key + " (" + settingTypeName(type) + (readOnly ? ", read-only" : ", writable") +
         (persistent ? ", persistent)" : ")");
}

// Asks the server afresh on each call and keeps the order of listSettings(). A throw from one
// query loses the whole list, as no partial result is returned.
std::vector<Setting> catalogue(const IConfigServer& s) {
  std::vector<Setting> settings;
  for (const std::string& key : s.listSettings())
    settings.push_back({key, s.getSettingType(key), s.isReadOnly(key), s.isPersistent(key)});
  return settings;
}

// Builds the full catalogue each time, so a caller that already holds one can filter it by
// readOnly instead of querying the server again.
std::vector<Setting> writable(const IConfigServer& s) {
  std::vector<Setting> result;
  for (const Setting& setting : catalogue(s))
    if (!setting.readOnly) result.push_back(setting);
  return result;
}

namespace {

// The lambdas for get, getDefault, set and limits must capture nothing, since TypedAccess stores
// them as plain function pointers. The initializers follow the order of its fields: get,
// getDefault, set, setterName, limits, operations.
TypedAccess booleanAccess() {
  return {[](const IConfigServer& s, const std::string& k) { return SettingValue::ofBool(s.getBool(k)); },
          [](const IConfigServer& s, const std::string& k) {
            return SettingValue::ofBool(s.getDefaultBool(k));
          },
          [](IConfigServer& s, const std::string& k, const SettingValue& v) { s.setBool(k, v.boolean()); },
          "setBool",
          [](const IConfigServer&, const std::string&) { return SettingLimits::ofBool(); },
          {{"getBool", [](IConfigServer& s, const std::string& k) { s.getBool(k); }},
           {"setBool", [](IConfigServer& s, const std::string& k) { s.setBool(k, true); }},
           {"getDefaultBool", [](IConfigServer& s, const std::string& k) { s.getDefaultBool(k); }}}};
}

// The named operations drop the results of the getters so that getters and setters fit one
// signature; what a caller can observe is whether the call returns or throws.
TypedAccess integerAccess() {
  return {[](const IConfigServer& s, const std::string& k) { return SettingValue::ofInt(s.getInt(k)); },
          [](const IConfigServer& s, const std::string& k) {
            return SettingValue::ofInt(s.getDefaultInt(k));
          },
          [](IConfigServer& s, const std::string& k, const SettingValue& v) { s.setInt(k, v.integer()); },
          "setInt",
          [](const IConfigServer& s, const std::string& k) {
            return SettingLimits::ofInt(s.getIntMinimum(k), s.getIntMaximum(k));
          },
          {{"getInt", [](IConfigServer& s, const std::string& k) { s.getInt(k); }},
           {"setInt", [](IConfigServer& s, const std::string& k) { s.setInt(k, 1); }},
           {"getDefaultInt", [](IConfigServer& s, const std::string& k) { s.getDefaultInt(k); }},
           {"getIntMinimum", [](IConfigServer& s, const std::string& k) { s.getIntMinimum(k); }},
           {"getIntMaximum", [](IConfigServer& s, const std::string& k) { s.getIntMaximum(k); }}}};
}

TypedAccess realAccess() {
  return {[](const IConfigServer& s, const std::string& k) { return SettingValue::ofReal(s.getReal(k)); },
          [](const IConfigServer& s, const std::string& k) {
            return SettingValue::ofReal(s.getDefaultReal(k));
          },
          [](IConfigServer& s, const std::string& k, const SettingValue& v) { s.setReal(k, v.real()); },
          "setReal",
          [](const IConfigServer& s, const std::string& k) {
            return SettingLimits::ofReal(s.getRealMinimum(k), s.getRealMaximum(k));
          },
          {{"getReal", [](IConfigServer& s, const std::string& k) { s.getReal(k); }},
           {"setReal", [](IConfigServer& s, const std::string& k) { s.setReal(k, 1.0); }},
           {"getDefaultReal", [](IConfigServer& s, const std::string& k) { s.getDefaultReal(k); }},
           {"getRealMinimum", [](IConfigServer& s, const std::string& k) { s.getRealMinimum(k); }},
           {"getRealMaximum", [](IConfigServer& s, const std::string& k) { s.getRealMaximum(k); }}}};
}

TypedAccess textAccess() {
  return {[](const IConfigServer& s, const std::string& k) { return SettingValue::ofText(s.getText(k)); },
          [](const IConfigServer& s, const std::string& k) {
            return SettingValue::ofText(s.getDefaultText(k));
          },
          [](IConfigServer& s, const std::string& k, const SettingValue& v) { s.setText(k, v.text()); },
          "setText",
          [](const IConfigServer& s, const std::string& k) {
            return SettingLimits::ofText(s.getTextMaxLength(k));
          },
          {{"getText", [](IConfigServer& s, const std::string& k) { s.getText(k); }},
           {"setText", [](IConfigServer& s, const std::string& k) { s.setText(k, "x"); }},
           {"getDefaultText", [](IConfigServer& s, const std::string& k) { s.getDefaultText(k); }},
           {"getTextMaxLength", [](IConfigServer& s, const std::string& k) { s.getTextMaxLength(k); }}}};
}

// A choice travels as text: the setter takes it from text(), as for a Text setting, while
// ofChoice() gives the value its own type, so that write() picks setChoice() and not setText().
TypedAccess choiceAccess() {
  return {[](const IConfigServer& s, const std::string& k) {
            return SettingValue::ofChoice(s.getChoice(k));
          },
          [](const IConfigServer& s, const std::string& k) {
            return SettingValue::ofChoice(s.getDefaultChoice(k));
          },
          [](IConfigServer& s, const std::string& k, const SettingValue& v) { s.setChoice(k, v.text()); },
          "setChoice",
          [](const IConfigServer& s, const std::string& k) {
            return SettingLimits::ofChoice(s.getChoices(k));
          },
          {{"getChoice", [](IConfigServer& s, const std::string& k) { s.getChoice(k); }},
           {"setChoice", [](IConfigServer& s, const std::string& k) { s.setChoice(k, "x"); }},
           {"getDefaultChoice", [](IConfigServer& s, const std::string& k) { s.getDefaultChoice(k); }},
           {"getChoices", [](IConfigServer& s, const std::string& k) { s.getChoices(k); }}}};
}

}  // namespace

// The tables below are never destroyed: a check abandoned in a hang may
// still be inside a call made through them while the program ends.

const TypedAccess& accessOf(SettingType type) {
  // The entries must stand in the order of the enumeration, because the type's number is the
  // index: the third entry, realAccess(), serves number 2. A new type needs an entry here, a
  // larger size and a larger bound in the return below.
  static const TypedAccess* const access = new TypedAccess[5]{
      booleanAccess(), integerAccess(), realAccess(), textAccess(), choiceAccess()};
  const int index = static_cast<int>(type);
  // A type outside the enumeration is reported by the catalogue check; the
  // others read it as a Boolean rather than index out of the table.
  return access[index >= 0 && index < 5 ? index : 0];
}

const std::vector<SettingType>& allTypes() {
  static const std::vector<SettingType>* const types = new std::vector<SettingType>{
      SettingType::Boolean, SettingType::Integer, SettingType::Real, SettingType::Text,
      SettingType::Choice};
  return *types;
}

// The setter follows the type of the value, not that of the setting. An integer value for a
// Boolean key therefore goes to setInt(), which lets a check try a setter of the wrong type.
void write(IConfigServer& s, const std::string& key, const SettingValue& value) {
  accessOf(value.type()).set(s, key, value);
}

// Looks up the same table entry as write(), so the setter named in the message is the one that
// write() calls for this value.
std::string describeWrite(const std::string& key, const SettingValue& value) {
  return std::string(accessOf(value.type()).setterName) + "(\"" + key + "\", " +
         value.describe() + ")";
}

// Reads the settings one after another, not as one atomic view: a change made by another thread
// meanwhile may show in some values and not in others. If a key occurs twice, the later reading
// replaces the earlier.
Snapshot snapshot(const IConfigServer& s, const std::vector<Setting>& settings) {
  Snapshot values;
  for (const Setting& setting : settings) values[setting.key] = read(s, setting);
  return values;
}

// Walks `after` only, so a key that it lacks is not reported, while a key new in it is. With
// before {a: 1, b: 2} and after {a: 1, b: 3, c: 4} the result is {b, c}, in the map's key order.
Keys differing(const Snapshot& before, const Snapshot& after) {
  Keys keys;
  for (const auto& entry : after) {
    const Snapshot::const_iterator old = before.find(entry.first);
    if (old == before.end() || old->second != entry.second) keys.push_back(entry.first);
  }
  return keys;
}

namespace {

// The bound that `base` is not at (the maximum, unless `base` is there).
template <class T>
bool otherBound(T lo, T hi, T base, T& out) {
  // With a range of 0 to 10, base 3 gives 10 and base 10 gives 0. With a range of 5 to 5 and base
  // 5, `out` becomes 5 again and the result is false, so `out` means nothing unless the result is
  // true.
  out = base != hi ? hi : lo;
  return out != base;
}

}  // namespace

// Callers must test the result before using `out`: the numeric and text cases write a candidate to
// it even when they return false, while the choice case leaves it untouched.
bool alternativeTo(const SettingLimits& limits, const SettingValue& base, SettingValue& out) {
  switch (limits.type) {
    case SettingType::Boolean:
      // A base of another type differs from either Boolean, so true serves as well as false.
      out = SettingValue::ofBool(base.type() == SettingType::Boolean ? !base.boolean() : true);
      return true;
    case SettingType::Integer: {
      std::int64_t v = 0;
      const bool found = otherBound(limits.intMinimum, limits.intMaximum,
                                    base.type() == limits.type ? base.integer() : 0, v);
      out = SettingValue::ofInt(v);
      return found;
    }
    case SettingType::Real: {
      double v = 0.0;
      const bool found = otherBound(limits.realMinimum, limits.realMaximum,
                                    base.type() == limits.type ? base.real() : 0.0, v);
      out = SettingValue::ofReal(v);
      return found;
    }
    case SettingType::Text:
      // The empty text always fits; "x" wherever one byte does.
      if (base.type() == limits.type && !base.text().empty()) {
        out = SettingValue::ofText("");
        return true;
      }
      out = SettingValue::ofText("x");
      // Reached when the base is the empty text or of another type. With a maximum length of 0 the
      // "x" does not fit, and the result is false.
      return limits.maxLength > 0;
    case SettingType::Choice:
      // Takes the first choice unlike the base: from {a, b, c}, base "a" gives "b" and base "c"
      // gives "a". An empty list, or one holding nothing but the base, falls through to false.
      for (const std::string& choice : limits.choices)
        if (base.type() != limits.type || choice != base.text()) {
          out = SettingValue::ofChoice(choice);
          return true;
        }
      return false;
  }
  // Reached when the type is outside the enumeration; `out` is unchanged then.
  return false;
}

// Works from the value the setting holds now, so the answer can be out of date once the setting
// changes. It writes nothing to the server.
bool alternative(const IConfigServer& s, const Setting& setting, SettingValue& out) {
  return alternativeTo(limitsOf(s, setting), read(s, setting), out);
}

namespace {

// The most bytes a check writes in one text: a larger maximum is not tried
// at its length.
const std::size_t longestTried = std::size_t(1) << 16;

}  // namespace

// Trials may repeat a value: a range of one value gives it as minimum and maximum, and a maximum
// length of 0 gives the empty text three times. A caller must not expect each write to change the
// setting.
std::vector<Trial> boundaryValues(const SettingLimits& limits) {
  std::vector<Trial> values;
  switch (limits.type) {
    case SettingType::Boolean:
      values.push_back({SettingValue::ofBool(true), "true"});
      values.push_back({SettingValue::ofBool(false), "false"});
      break;
    case SettingType::Integer:
      values.push_back({SettingValue::ofInt(limits.intMinimum), "the minimum"});
      values.push_back({SettingValue::ofInt(limits.intMaximum), "the maximum"});
      break;
    case SettingType::Real:
      values.push_back({SettingValue::ofReal(limits.realMinimum), "the minimum"});
      values.push_back({SettingValue::ofReal(limits.realMaximum), "the maximum"});
      break;
    case SettingType::Text: {
      values.push_back({SettingValue::ofText(""), "the empty text"});
      const std::size_t most = limits.maxLength;
      if (most <= longestTried) {
        values.push_back({SettingValue::ofText(std::string(most, 'y')), "the most bytes"});
        // The same number of bytes, in two-byte characters where they fit.
        std::string wide(most % 2, 'y');
        while (wide.size() < most) wide += "\xC3\xA9";  // U+00E9, two bytes
        values.push_back({SettingValue::ofText(wide), "the most bytes, in two-byte characters"});
      }
      break;
    }
    case SettingType::Choice:
      for (const std::string& choice : limits.choices)
        values.push_back({SettingValue::ofChoice(choice), "one of the choices"});
      break;
  }
  return values;
}

// Can be empty: Boolean has no value outside its limits, an integer range that spans all 64-bit
// values has no neighbour, and long texts are left out.
std::vector<Trial> invalidValues(const SettingLimits& limits) {
  std::vector<Trial> result;
  switch (limits.type) {
    case SettingType::Boolean:
      break;
    case SettingType::Integer: {
      // The tests against the limits of the type come before the arithmetic, because subtracting
      // from the smallest or adding to the largest 64-bit integer would overflow, which is
      // undefined for signed integers.
      if (limits.intMinimum > std::numeric_limits<std::int64_t>::min())
        result.push_back({SettingValue::ofInt(limits.intMinimum - 1), "one below the minimum"});
      if (limits.intMaximum < std::numeric_limits<std::int64_t>::max())
        result.push_back({SettingValue::ofInt(limits.intMaximum + 1), "one above the maximum"});
      break;
    }
    case SettingType::Real: {
      // nextafter() gives the closest double beyond a bound, so even a server that compares with a
      // tiny tolerance is put to the test. An infinite bound has nothing beyond it and is skipped.
      const double inf = std::numeric_limits<double>::infinity();
      if (limits.realMinimum > -inf)
        result.push_back(
            {SettingValue::ofReal(std::nextafter(limits.realMinimum, -inf)), "just below the minimum"});
      if (limits.realMaximum < inf)
        result.push_back(
            {SettingValue::ofReal(std::nextafter(limits.realMaximum, inf)), "just above the maximum"});
      result.push_back({SettingValue::ofReal(std::numeric_limits<double>::quiet_NaN()),
                        "NaN, which lies in no range"});
      break;
    }
    case SettingType::Text: {
      const std::size_t most = limits.maxLength;
      if (most < longestTried) {
        result.push_back({SettingValue::ofText(std::string(most + 1, 'x')),
                          "one byte longer than the maximum length"});
        // Two-byte characters, fewer than the maximum but more bytes: a server
        // that counts characters instead of bytes accepts it.
        if (most >= 1) {
          // Grows until it passes the maximum: for 4 bytes it stops at 6, which is 3 characters,
          // so a count of characters would stay within 4.
          std::string wide;
          while (wide.size() <= most) wide += "\xC3\xA9";  // U+00E9, two bytes
          result.push_back({SettingValue::ofText(wide),
                            "more bytes than the maximum length, in fewer two-byte characters"});
        }
      }
      break;
    }
    case SettingType::Choice: {
      const Keys& choices = limits.choices;
      // Adds "!" until the text is free. Each round gives a new, longer text and the list is
      // finite, so the loop ends.
      std::string none = "not a choice";
      while (contains(choices, none)) none += "!";
      result.push_back({SettingValue::ofChoice(none), "a text that is not one of the choices"});
      // Near misses of the first choice, each refused unless it is a choice.
      if (choices.empty()) break;
      const std::string& first = choices.front();
      // The case functions need the cast to unsigned char, since a negative char would be
      // undefined for them. For "auto" the miss is "AUTO"; for "AUTO", where upper case changes
      // nothing, it is "auto".
      std::string upper = first, lower = first;
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      const std::pair<std::string, const char*> misses[] = {
          {upper != first ? upper : lower, "a choice in other letter case"},
          {first + "x", "a choice with one character more"},
          {first.empty() ? std::string() : first.substr(0, first.size() - 1),
           "a choice with one character less"},
          {" " + first, "a choice with a leading space"},
      };
      for (const auto& miss : misses) {
        // Drops a miss that is a choice after all, such as "AUTO" where both spellings are listed,
        // and one equal to the first choice, as happens to "300" in either letter case. An empty
        // first choice gives no near misses.
        if (first.empty() || miss.first == first || contains(choices, miss.first)) continue;
        result.push_back({SettingValue::ofChoice(miss.first), miss.second});
      }
      break;
    }
  }
  return result;
}

// The loop ends when hasSetting() says no, so it relies on the server denying some key. The result
// holds for that moment: a key registered later could take the name.
std::string unknownKey(const IConfigServer& s) {
  std::string key = "conformance.no.such.setting";
  while (s.hasSetting(key)) key += "x";
  return key;
}

}  // namespace conformance
}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz
