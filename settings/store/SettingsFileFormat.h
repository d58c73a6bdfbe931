// The text of a settings file, version 1, written and read: a header line,
// one setting a line in ascending order of key, and a checksum line.
//
//   connector-settings 1
//   copy.count int 3
//   network.name text "printer \"north\"\nfloor 2"
//   crc32 c70805ab
//
// Every value reads back exactly as it was written (texts and keys byte for
// byte, reals bit for bit but a NaN's sign and payload); docs/settings.md
// describes the format byte by byte. Nothing here touches a file.
#ifndef CONNECTOR_SETTINGS_STORE_SETTINGSFILEFORMAT_H
#define CONNECTOR_SETTINGS_STORE_SETTINGSFILEFORMAT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "connector/settings/ISettingsStore.h"

namespace quenz {
namespace soltra {
namespace tavi {
namespace settingsfile {

/// The version of the format that this build writes, and the only one it
/// reads.
constexpr int kFormatVersion = 1;

/// The whole text of a file that holds `settings`. Throws
/// std::invalid_argument, naming the key, for a setting whose type is not a
/// SettingType enumerator; std::bad_alloc.
std::string encodeSettings(const StoredSettings& settings);

/// Reads `text`, the contents of a settings file, into `settings`. Returns
/// what is wrong with it, or nothing if it is a whole file of this format's
/// version; with something wrong (empty, cut short, a checksum that does not
/// match, another version, a malformed line, keys out of order or twice)
/// `settings` stays as it was. Throws std::bad_alloc.
std::string decodeSettings(const std::string& text, StoredSettings& settings);

/// The CRC-32 of `size` bytes at `data`, as zlib's crc32() and gzip compute
/// it (the reflected polynomial 0xEDB88320, starting from and finished with
/// all bits set).
std::uint32_t crc32(const char* data, std::size_t size);

}  // namespace settingsfile
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_SETTINGS_STORE_SETTINGSFILEFORMAT_H
