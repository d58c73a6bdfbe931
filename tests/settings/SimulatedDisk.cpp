/*
 * Models files as inodes with two states, `current` as the calls see it and `durable` as the disk
 * holds it, and the folder's names likewise in names_ and durableNames_. A seam call passes
 * through start(), which records it and may fail it, and ends in finish(), which stores its result
 * and runs afterEachCall. Changes act on the current state at once and wait in a pending list
 * until sync() or syncFolder() empties it. contentsAfterPowerCut() replays prefixes of those lists
 * over the durable state.
 */
#include "SimulatedDisk.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace settings_test {

SimulatedDisk::SimulatedDisk(std::string folder) : folder_(std::move(folder)) {}

// Bypasses start(), so it is not among the recorded operations and does not shift the indexes
// given to failCall().
void SimulatedDisk::putFile(const std::string& path, const std::string& contents) {
  Inode inode;
  inode.durable = contents;
  inode.current = contents;
  inodes_.push_back(inode);
  const int id = static_cast<int>(inodes_.size() - 1);
  names_[path] = id;
  durableNames_[path] = id;
}

void SimulatedDisk::failCall(std::size_t index, int error) {
  // The key is the position the call will have in operations_: with 3 calls recorded, index 0 arms
  // key 3, the next one. Arming the same call again replaces its error.
  failures_[operations_.size() + index] = error;
}

std::optional<std::string> SimulatedDisk::contents(const std::string& path) const {
  const auto entry = names_.find(path);
  if (entry == names_.end()) return std::nullopt;
  return inodes_[static_cast<std::size_t>(entry->second)].current;
}

// Looks the path up among the durable names, so a new file gives none until syncFolder(), even
// after its own sync().
std::optional<std::string> SimulatedDisk::durableContents(const std::string& path) const {
  const auto entry = durableNames_.find(path);
  if (entry == durableNames_.end()) return std::nullopt;
  return inodes_[static_cast<std::size_t>(entry->second)].durable;
}

std::vector<std::string> SimulatedDisk::paths() const {
  std::vector<std::string> out;
  for (const auto& entry : names_) out.push_back(entry.first);
  return out;
}

std::set<std::optional<std::string>> SimulatedDisk::contentsAfterPowerCut(
    const std::string& path) const {
  std::set<std::optional<std::string>> out;
  // Runs up to and including the full size: two pending name changes give three cases, with none,
  // the first, or both on the disk.
  for (std::size_t kept = 0; kept <= pendingNames_.size(); ++kept) {
    Names names = durableNames_;
    for (std::size_t i = 0; i < kept; ++i) apply(names, pendingNames_[i]);
    const auto entry = names.find(path);
    if (entry == names.end()) {
      out.insert(std::nullopt);
      continue;
    }
    const Inode& inode = inodes_[static_cast<std::size_t>(entry->second)];
    // Grows change by change through the loop below, so each write is cut on top of all the
    // earlier ones.
    std::string data = inode.durable;
    out.insert(data);
    for (const DataChange& change : inode.pending) {
      // Every byte boundary of the change: the first `keep` bytes landed.
      for (std::size_t keep = 1; keep < change.bytes.size(); ++keep) {
        std::string cut = data;
        apply(cut, change, keep);
        out.insert(cut);
      }
      apply(data, change, change.bytes.size());
      out.insert(data);
    }
  }
  return out;
}

void SimulatedDisk::apply(std::string& data, const DataChange& change, std::size_t keep) {
  if (change.truncate) {
    data.resize(change.offset);
    return;
  }
  // A handle's position can lie past the end once another open() has truncated the file. Writing 2
  // bytes at offset 5 of an empty file gives five zero bytes and then the two.
  if (data.size() < change.offset) data.resize(change.offset, '\0');
  const std::size_t end = change.offset + keep;
  // Only ever grows the data here, so a write inside the file leaves the bytes after it in place.
  if (data.size() < end) data.resize(end);
  std::copy(change.bytes.begin(), change.bytes.begin() + static_cast<std::ptrdiff_t>(keep),
            data.begin() + static_cast<std::ptrdiff_t>(change.offset));
}

void SimulatedDisk::apply(Names& names, const NameChange& change) {
  switch (change.kind) {
    case NameChange::Link:
      names[change.name] = change.inode;
      break;
    case NameChange::Rename:
      // Replaces any file the target name stood for. Inodes are never removed from inodes_, so the
      // replaced one stays valid for open handles and for durable names that still point to it.
      names[change.to] = change.inode;
      names.erase(change.name);
      break;
    case NameChange::Unlink:
      names.erase(change.name);
      break;
  }
}

// Recording comes before the lookup, so size() - 1 is this call's own index. On failure finish()
// has already run here, and the caller returns `failure` without calling it again.
bool SimulatedDisk::start(const char* name, const std::string& path, int& failure) {
  Operation operation;
  operation.name = name;
  operation.path = path;
  operations_.push_back(operation);
  const auto armed = failures_.find(operations_.size() - 1);
  if (armed == failures_.end()) return true;
  failure = finish(armed->second);
  return false;
}

// Fills in the last recorded operation, so no other call may be recorded between a call's start()
// and its finish(). The result is stored before the hook runs, so the hook can read it.
int SimulatedDisk::finish(int result, std::size_t bytes) {
  operations_.back().result = result;
  operations_.back().bytes = bytes;
  if (afterEachCall) afterEachCall();
  return result;
}

// With folder "/data", "/data/a" passes; "/data/" has no name, "/database" has no slash after the
// folder, and "/data/a/b" lies deeper, so all three fail.
bool SimulatedDisk::inFolder(const std::string& path) const {
  return path.size() > folder_.size() + 1 && path.compare(0, folder_.size(), folder_) == 0 &&
         path[folder_.size()] == '/' && path.find('/', folder_.size() + 1) == std::string::npos;
}

int SimulatedDisk::open(const std::string& path, int flags, unsigned, int& handle) {
  int failure = 0;
  if (!start("open", path, failure)) return failure;
  if (!inFolder(path)) return finish(ENOENT);
  auto entry = names_.find(path);
  if (entry != names_.end() && (flags & O_CREAT) != 0 && (flags & O_EXCL) != 0)
    return finish(EEXIST);
  if (entry == names_.end()) {
    if ((flags & O_CREAT) == 0) return finish(ENOENT);
    inodes_.emplace_back();
    const int id = static_cast<int>(inodes_.size() - 1);
    entry = names_.emplace(path, id).first;
    NameChange change;
    change.kind = NameChange::Link;
    change.name = path;
    change.inode = id;
    pendingNames_.push_back(change);
  }
  // Taken only after a possible emplace_back() above, which may move the inodes and leave an
  // earlier reference dangling.
  Inode& inode = inodes_[static_cast<std::size_t>(entry->second)];
  if ((flags & O_TRUNC) != 0) {
    // The cut is queued with offset 0, so until sync() a power cut may leave either the old
    // contents or an empty file.
    DataChange change;
    change.truncate = true;
    inode.pending.push_back(change);
    inode.current.clear();
  }
  // Numbers are not reused, so a handle kept after close() gives EBADF and does not reach a file
  // opened later.
  handle = nextHandle_++;
  handles_[handle] = Handle{entry->second, 0};
  return finish(0);
}

int SimulatedDisk::write(int handle, const char* data, std::size_t size, std::size_t& written) {
  int failure = 0;
  if (!start("write", "", failure)) return failure;
  const auto open = handles_.find(handle);
  if (open == handles_.end()) return finish(EBADF);
  Inode& inode = inodes_[static_cast<std::size_t>(open->second.inode)];
  DataChange change;
  change.offset = open->second.position;
  // Cut to the limit before anything is applied: with a limit of 4, a 10-byte write stores 4,
  // moves the position by 4 and reports 4, leaving the caller to send the other 6.
  change.bytes.assign(data, std::min(size, writeLimit_));
  apply(inode.current, change, change.bytes.size());
  inode.pending.push_back(change);
  open->second.position += change.bytes.size();
  written = change.bytes.size();
  return finish(0, written);
}

int SimulatedDisk::sync(int handle) {
  int failure = 0;
  if (!start("sync", "", failure)) return failure;
  const auto open = handles_.find(handle);
  if (open == handles_.end()) return finish(EBADF);
  Inode& inode = inodes_[static_cast<std::size_t>(open->second.inode)];
  // Makes the data durable but not the name: a file just created or renamed also needs
  // syncFolder() to be found after a power cut.
  inode.durable = inode.current;
  inode.pending.clear();
  return finish(0);
}

int SimulatedDisk::close(int handle) {
  int failure = 0;
  if (!start("close", "", failure)) {
    handles_.erase(handle);  // released whatever close() returns
    return failure;
  }
  return finish(handles_.erase(handle) == 1 ? 0 : EBADF);
}

int SimulatedDisk::rename(const std::string& from, const std::string& to) {
  int failure = 0;
  if (!start("rename", from + " -> " + to, failure)) return failure;
  const auto entry = names_.find(from);
  if (entry == names_.end() || !inFolder(to)) return finish(ENOENT);
  NameChange change;
  change.kind = NameChange::Rename;
  change.name = from;
  change.to = to;
  // The inode is fixed now, so a replay needs no lookup of the old name. Its data may still be
  // pending: renaming before sync() lets a power cut show the new name with partial contents.
  change.inode = entry->second;
  apply(names_, change);
  pendingNames_.push_back(change);
  return finish(0);
}

int SimulatedDisk::syncFolder(const std::string& folder) {
  int failure = 0;
  if (!start("syncFolder", folder, failure)) return failure;
  // Another folder exists but holds nothing of this one.
  if (folder == folder_) {
    durableNames_ = names_;
    pendingNames_.clear();
  }
  return finish(0);
}

int SimulatedDisk::unlink(const std::string& path) {
  int failure = 0;
  if (!start("unlink", path, failure)) return failure;
  if (names_.count(path) == 0) return finish(ENOENT);
  NameChange change;
  change.kind = NameChange::Unlink;
  change.name = path;
  // Removes only the name; handles open on the inode go on working, and the durable name stays
  // until syncFolder().
  apply(names_, change);
  pendingNames_.push_back(change);
  return finish(0);
}

int SimulatedDisk::readWhole(const std::string& path, std::string& contents) {
  int failure = 0;
  if (!start("readWhole", path, failure)) return failure;
  const auto entry = names_.find(path);
  if (entry == names_.end()) return finish(ENOENT);
  contents = inodes_[static_cast<std::size_t>(entry->second)].current;
  return finish(0);
}

int SimulatedDisk::listFolder(const std::string& folder, std::vector<std::string>& names) {
  int failure = 0;
  if (!start("listFolder", folder, failure)) return failure;
  if (folder != folder_) return finish(ENOENT);
  names.clear();
  // The + 1 drops the slash too: "/data/a" is listed as "a".
  for (const auto& entry : names_) names.push_back(entry.first.substr(folder_.size() + 1));
  return finish(0);
}

}  // namespace settings_test
