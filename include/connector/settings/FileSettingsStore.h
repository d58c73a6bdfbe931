// FileSettingsStore: a settings store in one text file, which a save replaces
// whole, so that a power cut or a kill at any moment leaves the old or the
// new contents, never a mix and never nothing.
//
// Threads: calls may overlap, on one store or on several stores of the same
// file in one process; each save replaces the file whole, and of two saves
// that overlap the one that renames its file last wins. Only one process
// should save a given file: a save removes the temporary files that saves of
// other processes left behind (see save()).
#ifndef CONNECTOR_SETTINGS_FILESETTINGSSTORE_H
#define CONNECTOR_SETTINGS_FILESETTINGSSTORE_H

#include <string>

#include "connector/settings/Export.h"
#include "connector/settings/ISettingsStore.h"

namespace quenz {
namespace soltra {
namespace tavi {

/// A settings store in one UTF-8 text file that a person can read and a diff
/// can show: a header line with the format's name and version
/// (`connector-settings 1`), one setting a line in ascending order of key
/// (`key type value`, every value written so that it reads back exactly),
/// and a last line with the CRC-32 of everything before it. docs/settings.md
/// describes the format byte by byte.
///
/// A save writes a temporary file in the file's folder, flushes it to the
/// disk, renames it over the file and flushes the folder. Not copyable.
class CONNECTOR_SETTINGS_API FileSettingsStore : public ISettingsStore {
 public:
  /// A store in the file `path` (absolute, or relative to the working folder
  /// of each call). Touches no file: the folder must exist by the first
  /// save(), the file need not. Throws std::invalid_argument for an empty
  /// `path`, std::bad_alloc.
  explicit FileSettingsStore(std::string path);
  /// Never throws.
  ~FileSettingsStore() override;
  FileSettingsStore(const FileSettingsStore&) = delete;
  FileSettingsStore& operator=(const FileSettingsStore&) = delete;

  /// The settings the file holds; empty if there is no file (a first start;
  /// a missing folder too). Temporary files that a save left behind are not
  /// read. Throws, returning nothing and changing nothing:
  ///   SettingsStoreDamaged  the file is not whole settings: cut short, a
  ///                         checksum that does not match, a format version
  ///                         this build does not know, a malformed line; the
  ///                         text names the path and what is wrong
  ///   std::runtime_error    the file cannot be read (permissions, an I/O
  ///                         error, a folder at `path`); the text names the
  ///                         path and the error
  ///   std::bad_alloc
  StoredSettings load() override;

  /// Replaces the file with one that holds `settings` and nothing else, so
  /// that after a power cut or a kill at any moment the file holds what it
  /// held before or `settings`; once save() has returned, `settings` survive
  /// a power cut. The new file is readable and writable by its owner only
  /// (mode 0600); a symbolic link at `path` is replaced by the file. First it
  /// removes the temporary files that saves of other processes left in the
  /// folder (a crash's leftovers; failing that, they stay).
  ///
  /// Throws std::runtime_error naming the path, the step and the error (as
  /// strerror() words it) when a file-system call fails: a full disk, an I/O
  /// error, no permission, a missing folder. The temporary file is removed
  /// and the file holds what it held before, with one exception: when only
  /// the last step fails (flushing the folder, after the rename), the file
  /// already holds `settings`, but a power cut may still bring back the old
  /// contents; save again to be sure. Also throws, touching no file,
  /// std::invalid_argument for a setting whose type is not a SettingType
  /// enumerator, and std::bad_alloc.
  void save(const StoredSettings& settings) override;

  /// The path given to the constructor. Never throws.
  const std::string& path() const noexcept;

 private:
  std::string path_;
};

}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_SETTINGS_FILESETTINGSSTORE_H
