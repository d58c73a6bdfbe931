// The settings file's text: every value reads back exactly, the text is the
// documented one, and whatever is not a whole file of this version throws
// SettingsStoreDamaged instead of being read as values.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>

#include "SettingsTables.h"
#include "SimulatedDisk.h"
#include "connector/settings/ISettingsStore.h"
#include "store/SettingsFile.h"
#include "store/SettingsFileFormat.h"

namespace settings_test {
namespace {

using quenz::soltra::tavi::SettingsStoreDamaged;
using quenz::soltra::tavi::settingsfile::crc32;
using quenz::soltra::tavi::settingsfile::encodeSettings;
using quenz::soltra::tavi::settingsfile::loadSettingsFile;

// Takes settings to text with encodeSettings() and back with load(), which puts the text on a
// simulated disk and reads it through loadSettingsFile(). Round trips show that nothing is lost,
// spelled-out files fix the exact text, and a table of damages, cuts at each length and flipped
// bits show that a damaged file throws. withChecksum() gives a damaged body a correct checksum, so
// that the damage itself, and not a mismatch, is what the reader reports.
const std::string kPath = "/data/settings.conf";

// What a load makes of a file that holds `text`.
StoredSettings load(const std::string& text) {
  SimulatedDisk disk;
  // The file must be there: a missing one loads as no settings and would not throw. An empty text
  // still makes a file, and that counts as damage.
  disk.putFile(kPath, text);
  return loadSettingsFile(disk, kPath);
}

// `body` (the header and the setting lines) with its correct checksum line.
std::string withChecksum(const std::string& body) {
  char line[32];
  // Eight digits in lower case, padded with zeros: the reader refuses seven digits and capitals.
  // The line takes 16 bytes with its end of line and terminating zero, so 32 is ample.
  std::snprintf(line, sizeof line, "crc32 %08x\n",
                static_cast<unsigned>(crc32(body.data(), body.size())));
  return body + line;
}

TEST(SettingsFileFormat, EveryValueOfTheTableReadsBackExactly) {
  const StoredSettings table = extremeSettings();
  EXPECT_TRUE(sameSettings(load(encodeSettings(table)), table));
  // Each alone too: no setting reads back right only beside the others.
  for (const auto& entry : table) {
    SCOPED_TRACE(entry.first);
    const StoredSettings one = {entry};
    EXPECT_TRUE(sameSettings(load(encodeSettings(one)), one));
  }
}

TEST(SettingsFileFormat, RandomRealsTextsAndKeysReadBackExactly) {
  // The seed is fixed and the standard fixes this generator's numbers, so a failing round comes
  // back on the next run.
  std::mt19937_64 random(20240611);
  for (int round = 0; round < 300; ++round) {
    StoredSettings settings;
    for (int i = 0; i < 8; ++i) {
      const std::uint64_t bits = random();
      double value = 0;
      std::memcpy(&value, &bits, sizeof value);  // every pattern: denormals, NaNs, infinities
      std::string bytes(static_cast<std::size_t>(random() % 12), '\0');
      for (char& c : bytes) c = static_cast<char>(random() % 256);
      std::string key(static_cast<std::size_t>(1 + random() % 6), '\0');
      for (char& c : key) c = static_cast<char>(random() % 256);
      // The last letter keeps the three settings of one pass apart; with the bare key, each would
      // replace the one before.
      settings[key + "r"] = real(value);
      settings[key + "t"] = text(bytes);
      settings[key + "i"] = integer(static_cast<std::int64_t>(random()));
    }
    const std::string file = encodeSettings(settings);
    const StoredSettings back = load(file);
    ASSERT_TRUE(sameSettings(back, settings)) << file;
  }
}

// Whether `bytes` is well-formed UTF-8: decoded code point by code point,
// each in its shortest form, no surrogate, none above U+10FFFF.
bool wellFormedUtf8(const std::string& bytes) {
  // Indexed by length: the smallest code point that needs that many bytes. C0 AF decodes to 0x2F,
  // below the 0x80 of length 2, so it is an overlong form and refused.
  const unsigned shortest[] = {0, 0, 0x80, 0x800, 0x10000};
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 1;
    unsigned point = lead;
    if (lead >= 0x80) {
      if ((lead & 0xE0U) == 0xC0U) {
        length = 2;
        point = lead & 0x1FU;
      } else if ((lead & 0xF0U) == 0xE0U) {
        length = 3;
        point = lead & 0x0FU;
      } else if ((lead & 0xF8U) == 0xF0U) {
        length = 4;
        point = lead & 0x07U;
      } else {
        // A continuation byte with no lead before it, or F8 and above, which begins no sequence.
        return false;
      }
      // Keeps the loop below inside the string: E6 97 has two bytes where its lead asks for three.
      if (bytes.size() - i < length) return false;
      for (std::size_t k = 1; k < length; ++k) {
        const unsigned next = static_cast<unsigned char>(bytes[i + k]);
        if ((next & 0xC0U) != 0x80U) return false;
        // Each continuation byte adds its low six bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
        point = (point << 6U) | (next & 0x3FU);
      }
      // ED A0 80 decodes to 0xD800, a surrogate, and F4 90 80 80 to 0x110000, one above the last
      // code point.
      if (point < shortest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return false;
    }
    i += length;
  }
  return true;
}

TEST(SettingsFileFormat, TheFileIsWellFormedUtf8WhateverTheTextsAndKeysHold) {
  EXPECT_TRUE(wellFormedUtf8(encodeSettings(extremeSettings())));
  std::mt19937_64 random(7);
  for (int round = 0; round < 200; ++round) {
    std::string bytes(static_cast<std::size_t>(random() % 16), '\0');
    for (char& c : bytes) c = static_cast<char>(random() % 256);
    // The same bytes as key and as text, since the two are escaped by different rules: a blank is
    // escaped in a key only.
    const std::string file = encodeSettings({{bytes, text(bytes)}});
    ASSERT_TRUE(wellFormedUtf8(file)) << file;
  }
  // The checker itself: what the writer must escape.
  for (const char* bad : {"\xff", "\xc0\xaf", "\xe0\x80\xaf", "\xf0\x80\x80\xaf", "\xed\xa0\x80",
                          "\xf4\x90\x80\x80", "\xe6\x97", "\x80"})
    EXPECT_FALSE(wellFormedUtf8(bad)) << bad;
  EXPECT_TRUE(wellFormedUtf8("\xf0\x9f\x96\xa8 \xc3\xa9 \xef\xbb\xbf"));
}

// A round trip would not notice a writer and a reader that changed together; this text, checksum
// included, would.
TEST(SettingsFileFormat, WritesTheDocumentedText) {
  const StoredSettings settings = {
      {"scan.mode", choice("photo")},
      {"copy.count", integer(3)},
      {"power.sleepDelay", real(0.1)},
      {"network.hostName", text("printer \"north\"\nfloor 2")},
      {"scan.colour", boolean(true)},
  };
  EXPECT_EQ(encodeSettings(settings),
            "connector-settings 1\n"
            "copy.count int 3\n"
            "network.hostName text \"printer \\\"north\\\"\\nfloor 2\"\n"
            "power.sleepDelay real 0.1\n"
            "scan.colour bool true\n"
            "scan.mode choice \"photo\"\n"
            "crc32 145a56e8\n");
  // No settings still make a whole file. The ChecksumInCapitals and ChecksumOfSevenDigits rows of
  // damages() start from this checksum.
  EXPECT_EQ(encodeSettings(StoredSettings()), "connector-settings 1\ncrc32 23f4713a\n");
}

TEST(SettingsFileFormat, WritesValuesAsAPersonReadsThem) {
  using limits = std::numeric_limits<double>;
  const struct {
    StoredSetting setting;
    const char* line;
  } cases[] = {
      {boolean(false), "k bool false"},
      {integer(std::numeric_limits<std::int64_t>::min()), "k int -9223372036854775808"},
      {real(-0.0), "k real -0"},
      {real(1e300), "k real 1e+300"},
      {real(limits::denorm_min()), "k real 5e-324"},
      {real(limits::infinity()), "k real inf"},
      {real(-limits::infinity()), "k real -inf"},
      {real(-limits::quiet_NaN()), "k real nan"},
      {text(""), "k text \"\""},
      {text("tab\tcr\rnul"), "k text \"tab\\tcr\\rnul\""},
      {text(std::string("\x01\x7f\0", 3)), "k text \"\\x01\\x7f\\x00\""},
      {text("\xc3\xa9\xff"), "k text \"\xc3\xa9\\xff\""},
      {choice("a\\b"), "k choice \"a\\\\b\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string file = encodeSettings({{"k", c.setting}});
    // Compares all but the checksum line; the last "crc32" is searched for, so one inside a value
    // would not end the text early.
    EXPECT_EQ(file.substr(0, file.rfind("crc32")), std::string("connector-settings 1\n") + c.line + "\n");
  }
  const std::string keys = encodeSettings({{"a b\"\\", integer(1)}, {"", integer(2)}});
  // The empty key is allowed and gives a line that begins with the blank before the type. In the
  // other key the blank is escaped, as a bare one would end the key.
  EXPECT_NE(keys.find("\n int 2\n"), std::string::npos) << keys;
  EXPECT_NE(keys.find("\na\\x20b\\\"\\\\ int 1\n"), std::string::npos) << keys;
}

// The order is that of unsigned bytes: B is 0x42, a 0x61, b 0x62 and the accented letter starts
// with 0xC3. Compared as signed chars, that last key would come first.
TEST(SettingsFileFormat, SortsTheLinesByTheKeysBytes) {
  const std::string file = encodeSettings(
      {{"b", integer(1)}, {"\xc3\xa9", integer(2)}, {"B", integer(3)}, {"a.b", integer(4)}});
  EXPECT_EQ(file.substr(0, file.rfind("crc32")),
            "connector-settings 1\nB int 3\na.b int 4\nb int 1\n\xc3\xa9 int 2\n");
}

TEST(SettingsFileFormat, ChecksumIsTheCrc32OfZlib) {
  const std::string check = "123456789";  // the CRC-32 check value
  EXPECT_EQ(crc32(check.data(), check.size()), 0xCBF43926U);
  EXPECT_EQ(crc32(nullptr, 0), 0U);
}

TEST(SettingsFileFormat, AnInvalidTypeThrowsInvalidArgumentNamingTheKey) {
  StoredSetting broken;
  broken.type = static_cast<SettingType>(5);
  try {
    (void)encodeSettings({{"copy.count", broken}});
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("copy.count"), std::string::npos) << e.what();
  }
}

struct Damage {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::string file;
  const char* says;  // what the message says is wrong
};

std::vector<Damage> damages() {
  const std::string good = encodeSettings(deviceSettings());
  std::string flipped = good;
  // Changes one letter of a value and leaves the line well formed, so only the checksum gives it
  // away. deviceSettings() must hold this text: find() would otherwise return npos and the write
  // would land outside the string.
  flipped[good.find("printer-north")] = 'P';
  const std::string header = "connector-settings 1\n";
  const auto line = [&header](const std::string& text) { return withChecksum(header + text + "\n"); };
  // IntegerTooLarge is the largest 64-bit integer plus one, and 1e400 is above the largest double:
  // both are refused, not clamped. In EscapeCutShort the last quote closes the text, which leaves
  // its backslash with nothing to escape.
  return {
      {"Empty", "", "empty"},
      {"NoEndOfLastLine", good.substr(0, good.size() - 1), "cut short"},
      {"NoChecksumLine", header + "copy.count int 1\n", "cut short"},
      {"HeaderOnly", header, "cut short"},
      {"ChecksumInCapitals", header + "crc32 23F4713A\n", "not the checksum line"},
      {"ChecksumOfSevenDigits", header + "crc32 3f4713a\n", "not the checksum line"},
      {"ChecksumMismatch", flipped, "checksum mismatch"},
      {"NotASettingsFile", withChecksum("[settings]\n"), "not a settings file"},
      {"NoVersion", withChecksum("connector-settings \n"), "not a settings file"},
      {"UnknownVersion", withChecksum("connector-settings 2\ncopy.count int 1\n"),
       "format version \"2\""},
      {"NoType", line("copy.count"), "line 2: no type"},
      {"NoValue", line("copy.count int"), "line 2: no value"},
      {"UnknownType", line("copy.count date 2024-06-11"), "unknown type"},
      {"NotABoolean", line("scan.colour bool yes"), "not a value of type bool"},
      {"NotAnInteger", line("copy.count int 12x"), "not a value of type int"},
      {"IntegerTooLarge", line("copy.count int 9223372036854775808"), "not a value of type int"},
      {"IntegerWithPlus", line("copy.count int +1"), "not a value of type int"},
      {"NotAReal", line("power.sleepDelay real fast"), "not a value of type real"},
      {"RealOutOfRange", line("power.sleepDelay real 1e400"), "not a value of type real"},
      {"RealWithPlus", line("power.sleepDelay real +1"), "not a value of type real"},
      {"TextNotQuoted", line("network.hostName text north"), "not a value of type text"},
      {"QuoteInsideText", line("network.hostName text \"a\"b\""), "quote not written as an escape"},
      {"TextAfterQuote", line("network.hostName text \"a\" b"), "not a value of type text"},
      {"UnknownEscape", line("network.hostName text \"\\q\""), "unknown escape"},
      {"HexEscapeCutShort", line("network.hostName text \"\\x4\""), "two hexadecimal digits"},
      {"EscapeCutShort", line("network.hostName text \"a\\\""), "an escape cut short"},
      {"RawTab", line("network.hostName text \"a\tb\""), "control character"},
      {"RawInvalidUtf8", line("network.hostName text \"\xff\""), "not UTF-8"},
      {"KeyWithRawControl", line("copy\x01.count int 1"), "the key holds a control character"},
      {"CarriageReturn", line("copy.count int 1\r"), "not a value of type int"},
      {"EmptyLine", line(""), "line 2: no type"},
      {"DuplicateKey", line("copy.count int 1\ncopy.count int 2"), "line 3: the key \"copy.count\" is there twice"},
      {"KeysOutOfOrder", line("scan.mode choice \"a\"\ncopy.count int 1"), "line 3: the key \"copy.count\" is out of order"},
  };
}

// The row's name, not its bytes, in the test's name and messages.
void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

class DamagedSettingsFile : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedSettingsFile, ThrowsSettingsStoreDamagedNamingThePathAndTheDamage) {
  try {
    const StoredSettings read = load(GetParam().file);
    ADD_FAILURE() << "read as " << read.size() << " settings";
  } catch (const SettingsStoreDamaged& e) {
    const std::string what = e.what();
    EXPECT_EQ(what.find(kPath + ": damaged settings file: "), 0U) << what;
    EXPECT_NE(what.find(GetParam().says), std::string::npos) << what;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedSettingsFile, ::testing::ValuesIn(damages()),
                         [](const ::testing::TestParamInfo<Damage>& row) {
                           // Without this the tests would be numbered, and a new row in the middle
                           // would rename those after it.
                           return std::string(row.param.name);
                         });

TEST(SettingsFileFormat, AFileCutAtAnyLengthIsNeverReadAsValues) {
  for (const StoredSettings& settings : {StoredSettings(), deviceSettings(), extremeSettings()}) {
    const std::string file = encodeSettings(settings);
    // Stops one short of the size, which would be the whole file. The longest cut loses just the
    // last end of line and must throw too.
    for (std::size_t length = 0; length < file.size(); ++length) {
      SCOPED_TRACE("cut to " + std::to_string(length) + " of " + std::to_string(file.size()));
      EXPECT_THROW((void)load(file.substr(0, length)), SettingsStoreDamaged);
    }
  }
}

// Covers the checksum line as well: bit 5 turns a digit a into A, which has the same value, so the
// load throws there only because capitals are refused.
TEST(SettingsFileFormat, AnyFlippedBitIsNeverReadAsValues) {
  const std::string file = encodeSettings(deviceSettings());
  for (std::size_t at = 0; at < file.size(); ++at) {
    for (unsigned bit = 0; bit < 8; ++bit) {
      std::string flipped = file;
      flipped[at] = static_cast<char>(static_cast<unsigned char>(flipped[at]) ^ (1U << bit));
      SCOPED_TRACE("byte " + std::to_string(at) + ", bit " + std::to_string(bit));
      EXPECT_THROW((void)load(flipped), SettingsStoreDamaged);
    }
  }
}

}  // namespace
}  // namespace settings_test
