/*
 * Writes settings as text and reads them back: a header line with the format version, one line per
 * setting with key, type and value, and a last line with a CRC-32 of everything before it.
 * Decoding checks the frame first (final newline, header, version, checksum) and parses setting
 * lines only after that. Escaping makes the splitting work, since a written key holds no raw space
 * and no field a raw newline. Problems come back as a text, empty for success, and the caller's
 * settings change only on success.
 */
#include "store/SettingsFileFormat.h"

#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace quenz {
namespace soltra {
namespace tavi {
namespace settingsfile {
namespace {

const char kHeaderName[] = "connector-settings ";
const char kChecksumName[] = "crc32 ";
constexpr std::size_t kChecksumDigits = 8;
// The most bytes of the file that a message quotes.
constexpr std::size_t kQuoteLimit = 40;

// Entry n is what eight shifts, lowest bit first, make of byte n, so crc32() can take a whole byte
// per step. For 128, seven shifts bring the bit down to 1 and the eighth leaves 0xEDB88320 itself.
// Being constexpr, the table is computed at compile time.
constexpr std::array<std::uint32_t, 256> makeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1U) != 0 ? (0xEDB88320U ^ (c >> 1U)) : (c >> 1U);
    table[n] = c;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = makeCrcTable();

const char kHexDigits[] = "0123456789abcdef";

// Goes through unsigned char because plain char may be signed, and a byte such as 0xC3 would then
// compare as negative.
unsigned char byteAt(const std::string& text, std::size_t i) {
  return static_cast<unsigned char>(text[i]);
}

bool inRange(unsigned char c, unsigned low, unsigned high) { return c >= low && c <= high; }

// The length of the well-formed UTF-8 sequence of two to four bytes that
// starts at `i`, or 0 if none does there (a stray continuation byte, an
// overlong form, a surrogate, a code point above U+10FFFF, a sequence cut
// short).
std::size_t utf8SequenceLength(const std::string& text, std::size_t i) {
  const unsigned char lead = byteAt(text, i);
  std::size_t length = 0;
  unsigned secondLow = 0x80;
  unsigned secondHigh = 0xBF;
  // 0xC0 and 0xC1 are left out, since they could only start overlong forms of ASCII characters.
  if (inRange(lead, 0xC2, 0xDF)) {
    length = 2;
  } else if (inRange(lead, 0xE0, 0xEF)) {
    length = 3;
    // Only the second byte's range depends on the lead. After 0xE0 a lower one would be overlong,
    // as in E0 80 80 for U+0000; after 0xED a higher one would be a surrogate.
    if (lead == 0xE0) secondLow = 0xA0;
    if (lead == 0xED) secondHigh = 0x9F;
  } else if (inRange(lead, 0xF0, 0xF4)) {
    length = 4;
    // The same limits for four bytes: below 0x90 after 0xF0 is overlong, and above 0x8F after 0xF4
    // lies past U+10FFFF.
    if (lead == 0xF0) secondLow = 0x90;
    if (lead == 0xF4) secondHigh = 0x8F;
  } else {
    return 0;
  }
  // Must come before the following bytes are read. Callers pass an i inside the text, so the
  // subtraction cannot wrap.
  if (text.size() - i < length) return 0;
  if (!inRange(byteAt(text, i + 1), secondLow, secondHigh)) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if (!inRange(byteAt(text, i + k), 0x80, 0xBF)) return 0;
  return length;
}

// Writes two digits even for small values, as unescape() expects: 0x0B becomes \x0b, and a digit
// that follows in the text is not taken for part of the escape.
void appendHexByte(std::string& out, unsigned char c) {
  out += "\\x";
  out += kHexDigits[c >> 4U];
  out += kHexDigits[c & 0xFU];
}

// Appends `bytes` escaped: a backslash, a quote, a control character
// (0x00-0x1F, 0x7F), a byte that is not part of well-formed UTF-8 and, with
// `escapeSpace`, a space become escapes; everything else, multi-byte UTF-8
// included, is copied as it is.
void appendEscaped(std::string& out, const std::string& bytes, bool escapeSpace) {
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned char c = byteAt(bytes, i);
    if (c >= 0x80) {
      const std::size_t length = utf8SequenceLength(bytes, i);
      // Only the first byte of a broken sequence is escaped, and the scan resumes at the next one:
      // C3 28 becomes \xc3 followed by a plain parenthesis.
      if (length == 0) {
        appendHexByte(out, c);
        ++i;
      } else {
        out.append(bytes, i, length);
        i += length;
      }
      continue;
    }
    ++i;
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // Spaces are escaped for keys only, because parseLine() ends the key at the first space:
        // the key "a b" is written as a\x20b.
        if (c < 0x20 || c == 0x7F || (escapeSpace && c == ' ')) {
          appendHexByte(out, c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

void appendQuoted(std::string& out, const std::string& text) {
  out += '"';
  appendEscaped(out, text, false);
  out += '"';
}

template <class Number>
void appendNumber(std::string& out, Number value) {
  // Enough for any int64 and for the shortest form of any double.
  char buffer[40];
  // to_chars() ignores the locale, so the decimal sign is a point everywhere. It writes no
  // terminating zero, so the returned end gives the length.
  const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// The shortest decimal that reads back as the same double (-0 for minus
// zero); NaN, which no range admits, as `nan`, without its sign and payload.
void appendReal(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "nan";
  } else if (std::isinf(value)) {
    out += value > 0 ? "inf" : "-inf";
  } else {
    appendNumber(out, value);
  }
}

void appendChecksumLine(std::string& out, std::uint32_t checksum) {
  out += kChecksumName;
  // Takes four bits at a time from the top and keeps leading zeros, so 0xAB gives 000000ab and the
  // line has a fixed length.
  for (int shift = 28; shift >= 0; shift -= 4)
    out += kHexDigits[(checksum >> static_cast<unsigned>(shift)) & 0xFU];
  out += '\n';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A piece of the file as a message shows it: escaped, and cut after
// kQuoteLimit bytes.
std::string quoted(const std::string& piece) {
  std::string out = "\"";
  // The cut comes before the escaping, so the limit counts bytes of the piece, not of the message.
  // If it splits a UTF-8 character, the bytes left of it show as \x escapes.
  appendEscaped(out, piece.substr(0, kQuoteLimit), false);
  out += piece.size() > kQuoteLimit ? "\"..." : "\"";
  return out;
}

// Undoes appendEscaped() for `field`, into `out`. Returns what is wrong, or
// nothing: a byte or an escape that the writer never writes leaves `out` as
// it was.
std::string unescape(const std::string& field, std::string& out) {
  std::string bytes;
  for (std::size_t i = 0; i < field.size();) {
    const unsigned char c = byteAt(field, i);
    if (c == '\\') {
      if (i + 1 == field.size()) {
        return "an escape cut short";
      }
      const char kind = field[i + 1];
      i += 2;
      switch (kind) {
        case '\\':
          bytes += '\\';
          break;
        case '"':
          bytes += '"';
          break;
        case 'n':
          bytes += '\n';
          break;
        case 'r':
          bytes += '\r';
          break;
        case 't':
          bytes += '\t';
          break;
        case 'x': {
          // A digit beyond the end of the field counts as -1, just like a wrong character, so a
          // short escape is refused without reading past the end.
          const int high = i < field.size() ? hexValue(field[i]) : -1;
          const int low = i + 1 < field.size() ? hexValue(field[i + 1]) : -1;
          if (high < 0 || low < 0) {
            return "\\x without two hexadecimal digits";
          }
          bytes += static_cast<char>(high * 16 + low);
          i += 2;
          break;
        }
        default:
          return "an unknown escape " + quoted(std::string("\\") + kind);
      }
    } else if (c < 0x20 || c == 0x7F) {
      return "a control character not written as an escape";
    } else if (c == '"') {
      return "a quote not written as an escape";
    } else if (c >= 0x80) {
      // Raw bytes from 0x80 up are accepted only as whole well-formed sequences, which is the form
      // appendEscaped() copies unescaped.
      const std::size_t length = utf8SequenceLength(field, i);
      if (length == 0) {
        return "a byte that is not UTF-8 and not written as an escape";
      }
      bytes.append(field, i, length);
      i += length;
    } else {
      bytes += static_cast<char>(c);
      ++i;
    }
  }
  out.swap(bytes);
  return std::string();
}

template <class Number>
bool parseNumber(const std::string& field, Number& value) {
  const char* end = field.data() + field.size();
  const std::from_chars_result result = std::from_chars(field.data(), end, value);
  // The whole field must be used up: for 12x the parse stops at the x, short of end, and the field
  // is refused. An empty field or a number too large for the type sets ec instead.
  return result.ec == std::errc() && result.ptr == end;
}

bool parseReal(const std::string& field, double& value) {
  // from_chars reads `inf`, `-inf` and `nan` as well.
  return !field.empty() && field[0] != '+' && parseNumber(field, value);
}

// Parses one setting line; sets `problem` and returns false if it is not one.
bool parseLine(const std::string& line, std::string& key, StoredSetting& setting,
               std::string& problem) {
  const std::size_t keyEnd = line.find(' ');
  if (keyEnd == std::string::npos) {
    problem = "no type after the key";
    return false;
  }
  // Only the first two spaces separate fields, and the rest of the line is the value, so a text
  // may contain spaces. A line that begins with a space has an empty key, just as encodeSettings()
  // writes one.
  const std::size_t typeEnd = line.find(' ', keyEnd + 1);
  if (typeEnd == std::string::npos) {
    problem = "no value after the type";
    return false;
  }
  const std::string keyProblem = unescape(line.substr(0, keyEnd), key);
  if (!keyProblem.empty()) {
    problem = "the key holds " + keyProblem;
    return false;
  }
  const std::string type = line.substr(keyEnd + 1, typeEnd - keyEnd - 1);
  const std::string value = line.substr(typeEnd + 1);
  // Back to the defaults first, so that only the type and the field belonging to it are set by
  // this line.
  setting = StoredSetting();
  if (type == "bool") {
    setting.type = SettingType::Boolean;
    if (value == "true" || value == "false") {
      setting.boolean = value == "true";
      return true;
    }
  } else if (type == "int") {
    setting.type = SettingType::Integer;
    if (parseNumber(value, setting.integer)) return true;
  } else if (type == "real") {
    setting.type = SettingType::Real;
    if (parseReal(value, setting.real)) return true;
  } else if (type == "text" || type == "choice") {
    setting.type = type == "text" ? SettingType::Text : SettingType::Choice;
    // A lone quote is both front and back, so the size test is what refuses it; without that test,
    // size() - 2 would wrap around.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      const std::string textProblem = unescape(value.substr(1, value.size() - 2), setting.text);
      if (textProblem.empty()) return true;
      problem = "the text holds " + textProblem;
      return false;
    }
  } else {
    problem = "an unknown type " + quoted(type);
    return false;
  }
  // Reached by a known type whose value did not parse, such as an int of 1.5 or a text without its
  // quotes.
  problem = "not a value of type " + type + ": " + quoted(value);
  return false;
}

std::string hex32(std::uint32_t value) {
  std::string out;
  appendChecksumLine(out, value);
  // Cuts the digits out of a complete checksum line, so a message shows them as the file does. The
  // - 1 drops the terminating zero that sizeof counts.
  return out.substr(sizeof kChecksumName - 1, kChecksumDigits);
}

}  // namespace

std::uint32_t crc32(const char* data, std::size_t size) {
  // Starts from all ones and inverts at the end, so leading zero bytes affect the result; empty
  // input gives 0. In each step the low eight bits, mixed with the data byte, pick the table
  // entry.
  std::uint32_t c = 0xFFFFFFFFU;
  for (std::size_t i = 0; i < size; ++i)
    c = kCrcTable[(c ^ static_cast<unsigned char>(data[i])) & 0xFFU] ^ (c >> 8U);
  return c ^ 0xFFFFFFFFU;
}

std::string encodeSettings(const StoredSettings& settings) {
  std::string out = kHeaderName + std::to_string(kFormatVersion) + "\n";
  for (const auto& entry : settings) {
    const StoredSetting& setting = entry.second;
    appendEscaped(out, entry.first, true);
    switch (setting.type) {
      case SettingType::Boolean:
        out += setting.boolean ? " bool true" : " bool false";
        break;
      case SettingType::Integer:
        out += " int ";
        appendNumber(out, setting.integer);
        break;
      case SettingType::Real:
        out += " real ";
        appendReal(out, setting.real);
        break;
      case SettingType::Text:
        out += " text ";
        appendQuoted(out, setting.text);
        break;
      case SettingType::Choice:
        out += " choice ";
        appendQuoted(out, setting.text);
        break;
      default:
        // saveSettingsFile() encodes before its first file-system call, so this throw leaves the
        // existing file as it was.
        throw std::invalid_argument("setting " + quoted(entry.first) + ": type " +
                                    std::to_string(static_cast<int>(setting.type)) +
                                    " is not a SettingType");
    }
    out += '\n';
  }
  // The sum covers all bytes so far, the last newline included, and is computed before its own
  // line is appended.
  appendChecksumLine(out, crc32(out.data(), out.size()));
  return out;
}

std::string decodeSettings(const std::string& text, StoredSettings& settings) {
  if (text.empty()) return "the file is empty";
  // The encoder ends its output with a newline, so a missing one shows that the end was lost. The
  // search for the last line below also relies on it.
  if (text.back() != '\n') return "cut short: its last line has no end";

  const std::size_t headerEnd = text.find('\n');
  const std::string header = text.substr(0, headerEnd);
  const std::size_t nameLength = sizeof kHeaderName - 1;
  if (header.compare(0, nameLength, kHeaderName) != 0 || header.size() == nameLength)
    return "not a settings file: its first line is " + quoted(header);
  const std::string version = header.substr(nameLength);
  // Compared as text, so a leading zero or an extra space is a mismatch. This precedes the
  // checksum test, so a file in another version is reported as that and not as damaged.
  if (version != std::to_string(kFormatVersion))
    return "format version " + quoted(version) + ", which this build does not read (it reads " +
                  std::to_string(kFormatVersion) + ")";

  // Without this, a file of nothing but the header would go on with that header taken for its last
  // line.
  if (headerEnd + 1 == text.size()) return "cut short: no checksum line";
  // Starting at size() - 2 skips the final newline. With a one-digit version and no settings, the
  // text has 36 bytes with newlines at 20 and 35; the search starts at 34, lastStart is 21, and
  // last gets the 14 bytes of the checksum line.
  const std::size_t lastStart = text.rfind('\n', text.size() - 2) + 1;
  const std::string last = text.substr(lastStart, text.size() - 1 - lastStart);
  const std::size_t checksumNameLength = sizeof kChecksumName - 1;
  bool isChecksumLine = last.size() == checksumNameLength + kChecksumDigits &&
                        last.compare(0, checksumNameLength, kChecksumName) == 0;
  std::uint32_t stated = 0;
  // Accepts lowercase digits only, as the writer produces them. Each shifts in four bits, so eight
  // fill the 32 exactly. A wrong character ends the loop, and stated is then not used.
  for (std::size_t i = checksumNameLength; isChecksumLine && i < last.size(); ++i) {
    const char c = last[i];
    const int digit = c >= 'a' && c <= 'f' ? c - 'a' + 10 : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (digit < 0) isChecksumLine = false;
    stated = (stated << 4U) | static_cast<std::uint32_t>(digit & 0xF);
  }
  if (!isChecksumLine) return "cut short: its last line is not the checksum line";
  // The bytes before lastStart are the same range that encodeSettings() sums.
  const std::uint32_t computed = crc32(text.data(), lastStart);
  if (stated != computed)
    return "checksum mismatch: the file says " + hex32(stated) + ", its contents give " +
                  hex32(computed);

  StoredSettings read;
  std::size_t lineNumber = 2;
  for (std::size_t start = headerEnd + 1; start < lastStart; ++lineNumber) {
    // Always finds a newline, as the byte before lastStart is one; start therefore ends exactly at
    // lastStart.
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    std::string key;
    StoredSetting setting;
    std::string problem;
    if (!parseLine(line, key, setting, problem))
      return "line " + std::to_string(lineNumber) + ": " + problem;
    // Keys must rise strictly, so comparing with the last one read is enough. After a and c,
    // another a is reported as there twice and b as out of order.
    if (!read.empty() && !(read.rbegin()->first < key)) {
      return "line " + std::to_string(lineNumber) + ": the key " + quoted(key) +
             (read.count(key) != 0 ? " is there twice" : " is out of order");
    }
    // The check above has shown that the key belongs at the end, so the hint saves a search.
    read.emplace_hint(read.end(), std::move(key), std::move(setting));
  }
  settings.swap(read);
  return std::string();
}

}  // namespace settingsfile
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz
