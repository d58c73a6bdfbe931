/*
 * Holds only a path and hands each load and save, with the process-wide POSIX file system, to the
 * settingsfile procedures, so nothing read is kept between calls.
 */
#include "connector/settings/FileSettingsStore.h"

#include <stdexcept>
#include <utility>

#include "store/FileSystem.h"
#include "store/SettingsFile.h"

namespace quenz {
namespace soltra {
namespace tavi {

FileSettingsStore::FileSettingsStore(std::string path) : path_(std::move(path)) {
  // Tests path_, because path has been moved from. A path such as conf/ is refused, while conf/a
  // passes.
  if (path_.empty() || path_.back() == '/')
    throw std::invalid_argument("FileSettingsStore: the path \"" + path_ + "\" names no file");
}

FileSettingsStore::~FileSettingsStore() = default;

StoredSettings FileSettingsStore::load() {
  return settingsfile::loadSettingsFile(settingsfile::posixFileSystem(), path_);
}

void FileSettingsStore::save(const StoredSettings& settings) {
  settingsfile::saveSettingsFile(settingsfile::posixFileSystem(), path_, settings);
}

const std::string& FileSettingsStore::path() const noexcept { return path_; }

}  // namespace tavi
}  // namespace soltra
}  // namespace quenz
