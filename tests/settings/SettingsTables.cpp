/*
 * Makes single settings, puts them together into tables, and compares settings exactly. The five
 * small makers each set the type and the one value field that goes with it, leaving the other
 * fields as StoredSetting starts them, so two settings made alike agree in every field. The tables
 * are built anew from these makers on each call, and sameSettings() walks two of them in step,
 * handing each pair of values to sameSetting().
 */
#include "SettingsTables.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace settings_test {

StoredSetting boolean(bool value) {
  StoredSetting s;
  s.type = SettingType::Boolean;
  s.boolean = value;
  return s;
}
StoredSetting integer(std::int64_t value) {
  StoredSetting s;
  s.type = SettingType::Integer;
  s.integer = value;
  return s;
}
StoredSetting real(double value) {
  StoredSetting s;
  s.type = SettingType::Real;
  s.real = value;
  return s;
}
StoredSetting text(const std::string& value) {
  StoredSetting s;
  s.type = SettingType::Text;
  s.text = value;
  return s;
}
// Shares the text field with text(), so only the type tells choice("photo") from text("photo").
StoredSetting choice(const std::string& value) {
  StoredSetting s;
  s.type = SettingType::Choice;
  s.text = value;
  return s;
}

bool sameSetting(const StoredSetting& a, const StoredSetting& b) {
  // Bytes are compared because == would take -0.0 for 0.0. The isnan() test lets NaNs with
  // different bits match, which memcmp() alone would refuse.
  const bool sameReal = (std::isnan(a.real) && std::isnan(b.real)) ||
                        std::memcmp(&a.real, &b.real, sizeof a.real) == 0;
  // Fields the type does not use count too, so a stray integer left in a Boolean setting makes the
  // two differ.
  return a.type == b.type && a.boolean == b.boolean && a.integer == b.integer && sameReal &&
         a.text == b.text;
}

bool sameSettings(const StoredSettings& a, const StoredSettings& b) {
  // Besides being quick, this keeps the loop in bounds: it tests only `i` against its end, and `j`
  // runs out at the same step only when the sizes are equal.
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
    if (i->first != j->first || !sameSetting(i->second, j->second)) return false;
  return true;
}

StoredSettings extremeSettings() {
  using limits = std::numeric_limits<double>;
  std::string everyControl;
  // Starts at 0, so the text holds a NUL byte in front; appending by char keeps it, where a C
  // string would end there.
  for (int c = 0; c < 0x20; ++c) everyControl += static_cast<char>(c);
  everyControl += '\x7f';
  std::string everyByte;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
  // loop.
  for (int c = 0; c < 256; ++c) everyByte += static_cast<char>(c);
  // 2^53 + 1 has no double of its own, so that literal is stored as 9007199254740992. The UTF-8
  // text is split before its "e" because a hex escape would otherwise take the letter as one more
  // digit.
  return {
      {"bool.false", boolean(false)},
      {"bool.true", boolean(true)},
      {"int.max", integer(std::numeric_limits<std::int64_t>::max())},
      {"int.min", integer(std::numeric_limits<std::int64_t>::min())},
      {"int.minusOne", integer(-1)},
      {"int.zero", integer(0)},
      {"real.denormMin", real(limits::denorm_min())},
      {"real.largestDenormal", real(limits::min() - limits::denorm_min())},
      {"real.epsilonAboveOne", real(1.0 + limits::epsilon())},
      {"real.infinity", real(limits::infinity())},
      {"real.largeExponent", real(1.2345678901234567e300)},
      {"real.max", real(limits::max())},
      {"real.minNormal", real(limits::min())},
      {"real.minusInfinity", real(-limits::infinity())},
      {"real.minusMax", real(-limits::max())},
      {"real.minusZero", real(-0.0)},
      {"real.nan", real(limits::quiet_NaN())},
      {"real.oneThird", real(1.0 / 3.0)},
      {"real.pointOne", real(0.1)},
      {"real.smallExponent", real(-9.8765432109876543e-300)},
      {"real.twoPow53PlusOne", real(9007199254740993.0)},
      {"real.zero", real(0.0)},
      {"text.backslashes", text("\\ \\\\ \\n \\x41 \\")},
      {"text.checksumLine", text("x\ncrc32 00000000\nconnector-settings 1\n")},
      {"text.empty", text("")},
      {"text.everyByte", text(everyByte)},
      {"text.everyControl", text(everyControl)},
      {"text.invalidUtf8", text("\xff\xfe \xc0\xaf \xe0\x80\xaf \xf0\x80\x80\xaf \xed\xa0\x80 "
                                "\xf4\x90\x80\x80 \xf5\x80\x80\x80 \xe6\x97 \x80")},
      {"text.newlines", text("line one\nline two\r\n\n")},
      {"text.quotes", text("\"quoted\" and \"\"")},
      {"text.spaces", text("  leading and trailing  ")},
      {"text.utf8", text("Gr\xc3\xbc\xc3\x9f" "e, \xe6\x97\xa5\xe6\x9c\xac, \xf0\x9f\x96\xa8, \xef\xbb\xbf")},
      {"choice.empty", choice("")},
      {"choice.plain", choice("photo")},
      {"choice.escaped", choice("a\tb\"c\\")},
      {"", text("the empty key")},
      {" ", integer(32)},
      {"key with spaces", boolean(true)},
      {"key\twith\ncontrols\x01", integer(1)},
      {"key\\with\"quote", integer(2)},
      {"crc32", text("a key named like the checksum line")},
      {"\xd0\xba\xd0\xbb\xd1\x8e\xd1\x87", integer(3)},
      {"\xff\xfe", integer(4)},
  };
}

StoredSettings deviceSettings() {
  return {
      {"copy.count", integer(1)},
      {"network.hostName", text("printer-north")},
      {"power.sleepDelay", real(300.0)},
      {"scan.colour", boolean(true)},
      {"scan.mode", choice("photo")},
  };
}

// Keep the keys and types those of deviceSettings() and every value different: then a set with
// values from both equals neither, which is how a mixed load shows.
StoredSettings changedDeviceSettings() {
  return {
      {"copy.count", integer(2)},
      {"network.hostName", text("printer-south")},
      {"power.sleepDelay", real(60.5)},
      {"scan.colour", boolean(false)},
      {"scan.mode", choice("text")},
  };
}

}  // namespace settings_test
