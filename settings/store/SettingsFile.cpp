#include "store/SettingsFile.h"

#include <fcntl.h>

#include <cerrno>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "store/SettingsFileFormat.h"

namespace quenz {
namespace soltra {
namespace tavi {
namespace settingsfile {
namespace {

const char kTemporaryMark[] = ".tmp-";
// How many names a save tries for its temporary file before it gives up:
// each one taken is the leftover of an earlier process with the same id.
constexpr int kTemporaryNames = 100;
constexpr unsigned kFileMode = 0600;

std::string nameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::runtime_error saveFailure(const std::string& path, const std::string& step, int error) {
  return std::runtime_error(path + ": saving the settings failed: " + step + ": " +
                            std::generic_category().message(error));
}

bool allDigits(const std::string& text, std::size_t begin, std::size_t end) {
  if (begin >= end) return false;
  for (std::size_t i = begin; i < end; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// Removes the temporary files of `path` that saves of other processes left
// in its folder, as a crash leaves them: `<name>.tmp-<pid>-<n>` with a pid
// other than ours (ours may belong to a save of another store of this file
// running now). Best effort: a leftover costs only its space, and a save must
// not fail because a folder cannot be listed or a leftover removed.
void removeLeftovers(FileSystem& fileSystem, const std::string& path, long ownProcess) {
  const std::string ownPid = std::to_string(ownProcess);
  std::vector<std::string> names;
  if (fileSystem.listFolder(folderOf(path), names) != 0) return;
  const std::string name = nameOf(path);
  const std::string prefix = name + kTemporaryMark;
  for (const std::string& entry : names) {
    if (entry.compare(0, prefix.size(), prefix) != 0) continue;
    const std::size_t dash = entry.find('-', prefix.size());
    if (dash == std::string::npos || !allDigits(entry, prefix.size(), dash) ||
        !allDigits(entry, dash + 1, entry.size()))
      continue;
    if (entry.compare(prefix.size(), dash - prefix.size(), ownPid) == 0) continue;
    // The path as given, not the folder's name joined with the entry's: the
    // same folder however `path` names it.
    (void)fileSystem.unlink(path + entry.substr(name.size()));
  }
}

// The temporary file of one save, once created: closed (if still open) and
// removed when the save leaves before its rename, whether by a failed call or
// by std::bad_alloc. Their results are not looked at: the save is failing
// already, and what it reports is the first failure. Nothing is removed
// before created(): a name that open() refused may be another's file.
class Temporary {
 public:
  explicit Temporary(FileSystem& fileSystem) : fileSystem_(fileSystem) {}
  ~Temporary() {
    if (open_) (void)fileSystem_.close(handle_);
    if (created_ && !renamed_) (void)fileSystem_.unlink(path_);
  }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  const std::string& path() const { return path_; }
  int handle() const { return handle_; }
  void created(std::string path, int handle) noexcept {
    path_.swap(path);
    handle_ = handle;
    created_ = true;
    open_ = true;
  }
  void closed() { open_ = false; }
  void renamed() { renamed_ = true; }

 private:
  FileSystem& fileSystem_;
  std::string path_;
  int handle_ = -1;
  bool created_ = false;
  bool open_ = false;
  bool renamed_ = false;
};

}  // namespace

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

StoredSettings loadSettingsFile(FileSystem& fileSystem, const std::string& path) {
  std::string text;
  const int error = fileSystem.readWhole(path, text);
  if (error == ENOENT) return StoredSettings();  // a first start
  if (error != 0)
    throw std::runtime_error(path + ": reading the settings failed: " +
                             std::generic_category().message(error));
  StoredSettings settings;
  const std::string problem = decodeSettings(text, settings);
  if (!problem.empty()) throw SettingsStoreDamaged(path + ": damaged settings file: " + problem);
  return settings;
}

void saveSettingsFile(FileSystem& fileSystem, const std::string& path,
                      const StoredSettings& settings) {
  // Everything that can fail without a file-system call comes first.
  const std::string text = encodeSettings(settings);
  const std::string folder = folderOf(path);
  const long pid = fileSystem.processId();
  removeLeftovers(fileSystem, path, pid);

  Temporary temporary(fileSystem);
  int error = 0;
  int handle = -1;
  std::string temporaryPath;
  for (int n = 0; n < kTemporaryNames; ++n) {
    temporaryPath = path;
    temporaryPath += kTemporaryMark;
    temporaryPath += std::to_string(pid);
    temporaryPath += '-';
    temporaryPath += std::to_string(n);
    error = fileSystem.open(temporaryPath, O_WRONLY | O_CREAT | O_EXCL, kFileMode, handle);
    if (error != EEXIST) break;
  }
  if (error != 0) throw saveFailure(path, "creating " + temporaryPath, error);
  temporary.created(std::move(temporaryPath), handle);

  for (std::size_t done = 0; done < text.size();) {
    std::size_t written = 0;
    error = fileSystem.write(handle, text.data() + done, text.size() - done, written);
    // A write of nothing without an error would repeat for ever.
    if (error == 0 && written == 0) error = EIO;
    if (error != 0) throw saveFailure(path, "writing " + temporary.path(), error);
    done += written;
  }
  // The data on the disk before the name: a rename that reached the disk
  // before the data would leave a file cut short after a power cut.
  error = fileSystem.sync(handle);
  if (error != 0) throw saveFailure(path, "flushing " + temporary.path() + " to the disk", error);
  temporary.closed();
  error = fileSystem.close(handle);
  if (error != 0) throw saveFailure(path, "closing " + temporary.path(), error);
  error = fileSystem.rename(temporary.path(), path);
  if (error != 0)
    throw saveFailure(path, "renaming " + temporary.path() + " over the file", error);
  temporary.renamed();
  // Until the folder is on the disk, a power cut may undo the rename: a save
  // that returned would then be lost.
  error = fileSystem.syncFolder(folder);
  if (error != 0)
    throw saveFailure(path,
                      "flushing the folder " + folder +
                          " to the disk (the file holds the new settings, but a power cut may "
                          "still bring back the old ones)",
                      error);
}

}  // namespace settingsfile
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz
