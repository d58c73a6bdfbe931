// The file-system calls of the settings file, behind one small interface, so
// that tests can record every call of a save and replay what a power cut
// would leave, or make any call fail. posixFileSystem() is the one the
// library uses.
//
// Each operation returns 0 when it succeeded and an errno value when it did
// not; none throws (but std::bad_alloc where it says so). Handles are the
// implementation's own numbers.
#ifndef CONNECTOR_SETTINGS_STORE_FILESYSTEM_H
#define CONNECTOR_SETTINGS_STORE_FILESYSTEM_H

#include <cstddef>
#include <string>
#include <vector>

namespace quenz {
namespace soltra {
namespace tavi {
namespace settingsfile {

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  FileSystem() = default;
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;
  FileSystem(FileSystem&&) = delete;
  FileSystem& operator=(FileSystem&&) = delete;

  /// open(path, flags, mode) for writing: `flags` are the POSIX open flags
  /// (O_WRONLY | O_CREAT | O_EXCL, O_TRUNC, ...; O_CLOEXEC is added). Sets
  /// `handle` on success.
  virtual int open(const std::string& path, int flags, unsigned mode, int& handle) = 0;
  /// write(): up to `size` bytes at the handle's position, which moves past
  /// them. Sets `written` to the count written (fewer than `size` is no
  /// error: call again for the rest). Retries on EINTR itself.
  virtual int write(int handle, const char* data, std::size_t size, std::size_t& written) = 0;
  /// fsync(): the file's data on the disk. Retries on EINTR itself.
  virtual int sync(int handle) = 0;
  /// close(): the handle is released whatever it returns.
  virtual int close(int handle) = 0;
  /// rename(from, to), replacing `to`.
  virtual int rename(const std::string& from, const std::string& to) = 0;
  /// Opens the folder, fsync()s it and closes it: the names created, renamed
  /// and removed in it so far are on the disk.
  virtual int syncFolder(const std::string& folder) = 0;
  /// unlink(path).
  virtual int unlink(const std::string& path) = 0;
  /// The whole contents of the file at `path` (ENOENT: there is none).
  /// Throws std::bad_alloc.
  virtual int readWhole(const std::string& path, std::string& contents) = 0;
  /// The names of the entries of `folder` ("." and ".." left out). Throws
  /// std::bad_alloc.
  virtual int listFolder(const std::string& folder, std::vector<std::string>& names) = 0;
  /// The calling process's id, of which the names of temporary files are
  /// made. Never fails.
  virtual long processId() = 0;
};

/// The operating system's file system. Lives as long as the process; shared
/// by every store, and safe to call from any thread at once.
FileSystem& posixFileSystem();

}  // namespace settingsfile
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_SETTINGS_STORE_FILESYSTEM_H
