// Loading and saving a settings file through a FileSystem: the procedures of
// FileSettingsStore, apart from the operating system's calls, so that tests
// run them over a file system that records and injects.
#ifndef CONNECTOR_SETTINGS_STORE_SETTINGSFILE_H
#define CONNECTOR_SETTINGS_STORE_SETTINGSFILE_H

#include <string>

#include "connector/settings/ISettingsStore.h"
#include "store/FileSystem.h"

namespace quenz {
namespace soltra {
namespace tavi {
namespace settingsfile {

/// What FileSettingsStore::load() promises, through `fileSystem`: one
/// readWhole() of `path`.
StoredSettings loadSettingsFile(FileSystem& fileSystem, const std::string& path);

/// What FileSettingsStore::save() promises, through `fileSystem`, in this
/// order: listFolder() and unlink() of other processes' leftovers (failures
/// ignored); open() of a new temporary file `<path>.tmp-<pid>-<n>`
/// (O_WRONLY | O_CREAT | O_EXCL, mode 0600; the next n while it exists);
/// write() of the whole text, continued after short writes; sync(); close();
/// rename() over `path`; syncFolder() of the folder of `path`. After a
/// failure before the rename, close() (if still open) and unlink() of the
/// temporary file.
void saveSettingsFile(FileSystem& fileSystem, const std::string& path,
                      const StoredSettings& settings);

/// The folder that holds `path`: what comes before its last '/', "/" for a
/// file in the root, "." for a name without '/'.
std::string folderOf(const std::string& path);

}  // namespace settingsfile
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_SETTINGS_STORE_SETTINGSFILE_H
