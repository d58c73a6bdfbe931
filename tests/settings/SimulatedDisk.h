// SimulatedDisk: a file system in memory, behind the settings file's seam,
// that records every call and knows what a power cut could leave of each file
// at any moment.
//
// It keeps, besides what the calls see, what is on the disk: a file's data
// gets there at its sync(), the folder's names (files created, renamed,
// removed) at syncFolder(). Until then a power cut may keep any prefix of
// the writes since the last sync(), the last one kept cut at any byte, and
// any prefix of the name changes since the last syncFolder(), each file and
// the folder independently: what a POSIX file system allows, short of
// reordering writes within one file. One folder; every path is
// "<folder>/<name>". Not thread-safe.
#ifndef CONNECTOR_TESTS_SETTINGS_SIMULATEDDISK_H
#define CONNECTOR_TESTS_SETTINGS_SIMULATEDDISK_H

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "store/FileSystem.h"

namespace settings_test {

// One call through the seam, as the disk recorded it.
struct Operation {
  std::string name;  // "open", "write", "sync", "close", "rename", "syncFolder", ...
  std::string path;  // the path, "from -> to" for a rename, "" for a handle's call
  std::size_t bytes = 0;  // write: the count written
  int result = 0;         // 0, or the errno returned
};

class SimulatedDisk : public quenz::soltra::tavi::settingsfile::FileSystem {
 public:
  explicit SimulatedDisk(std::string folder = "/data");

  // --- Setting up ---
  // A file with `contents` and its name, both on the disk already.
  void putFile(const std::string& path, const std::string& contents);
  // The `index`th call from now on (0: the next) fails with `error`, doing
  // nothing; the calls after it go on as usual.
  void failCall(std::size_t index, int error);
  // Each write() takes at most `bytes` bytes (a short write).
  void limitWrites(std::size_t bytes) { writeLimit_ = bytes; }
  // Called after each call, failed ones included, with the call recorded.
  std::function<void()> afterEachCall;

  // --- Looking ---
  const std::vector<Operation>& operations() const { return operations_; }
  // The file at `path` as the calls see it; none if there is no such file.
  std::optional<std::string> contents(const std::string& path) const;
  // The file at `path` as it is on the disk (what a power cut now leaves if
  // nothing reaches the disk before it).
  std::optional<std::string> durableContents(const std::string& path) const;
  // Every path in the folder, as the calls see it.
  std::vector<std::string> paths() const;
  std::size_t openHandles() const { return handles_.size(); }
  // Every contents the file at `path` may have after a power cut now; none
  // for no file there.
  std::set<std::optional<std::string>> contentsAfterPowerCut(const std::string& path) const;

  // --- The seam ---
  int open(const std::string& path, int flags, unsigned mode, int& handle) override;
  int write(int handle, const char* data, std::size_t size, std::size_t& written) override;
  int sync(int handle) override;
  int close(int handle) override;
  int rename(const std::string& from, const std::string& to) override;
  int syncFolder(const std::string& folder) override;
  int unlink(const std::string& path) override;
  int readWhole(const std::string& path, std::string& contents) override;
  int listFolder(const std::string& folder, std::vector<std::string>& names) override;
  long processId() override { return 4242; }

 private:
  // A change of a file's data not yet on the disk: a write of `bytes` at
  // `offset`, or (`truncate`) a cut to `offset` bytes.
  struct DataChange {
    bool truncate = false;
    std::size_t offset = 0;
    std::string bytes;
  };
  struct Inode {
    std::string durable;
    std::string current;
    std::vector<DataChange> pending;
  };
  // A change of the folder's names not yet on the disk.
  struct NameChange {
    enum Kind { Link, Rename, Unlink } kind = Link;
    std::string name, to;
    int inode = -1;
  };
  struct Handle {
    int inode = -1;
    std::size_t position = 0;
  };
  using Names = std::map<std::string, int>;

  // Records the call; false (with `failure` set) if it is the one to fail.
  bool start(const char* name, const std::string& path, int& failure);
  int finish(int result, std::size_t bytes = 0);
  bool inFolder(const std::string& path) const;
  static void apply(std::string& data, const DataChange& change, std::size_t keep);
  static void apply(Names& names, const NameChange& change);

  std::string folder_;
  std::vector<Inode> inodes_;
  Names durableNames_;
  Names names_;
  std::vector<NameChange> pendingNames_;
  std::map<int, Handle> handles_;
  int nextHandle_ = 3;
  std::size_t writeLimit_ = static_cast<std::size_t>(-1);
  std::vector<Operation> operations_;
  std::map<std::size_t, int> failures_;  // by the index of the call in operations_
};

}  // namespace settings_test

#endif  // CONNECTOR_TESTS_SETTINGS_SIMULATEDDISK_H
