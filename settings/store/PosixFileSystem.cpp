/*
 * Maps the FileSystem interface onto POSIX calls, with 0 for success and otherwise the errno of
 * the failed call. Opening, writing, syncing and reading are repeated when a signal interrupts
 * them. File contents and folder listings gather in a local that is swapped into the caller's
 * variable only on success, so a failure leaves that variable untouched. The one shared object has
 * no fields, so concurrent calls have no state of it to contend for.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "store/FileSystem.h"

namespace quenz {
namespace soltra {
namespace tavi {
namespace settingsfile {
namespace {

// Closes a descriptor opened for reading when the reading ends, by an error
// or by std::bad_alloc; nothing of the file depends on what close() returns.
class ReadHandle {
 public:
  explicit ReadHandle(int fd) : fd_(fd) {}
  ~ReadHandle() { ::close(fd_); }
  ReadHandle(const ReadHandle&) = delete;
  ReadHandle& operator=(const ReadHandle&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Lets unique_ptr close the stream on each way out, also when storing a name throws
// std::bad_alloc.
struct FolderCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

class PosixFileSystem final : public FileSystem {
 public:
  int open(const std::string& path, int flags, unsigned mode, int& handle) override {
    int fd = -1;
    do {
      // O_CLOEXEC keeps the descriptor from being inherited by a program this process executes.
      fd = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    handle = fd;
    return 0;
  }

  int write(int handle, const char* data, std::size_t size, std::size_t& written) override {
    ssize_t n = -1;
    do {
      n = ::write(handle, data, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return errno;
    // This may be less than size: if 60 of 100 bytes are taken, written is 60 and the caller
    // continues from there.
    written = static_cast<std::size_t>(n);
    return 0;
  }

  int sync(int handle) override {
    int result = -1;
    do {
      result = ::fsync(handle);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
  }

  // Not retried on EINTR: Linux releases the descriptor whatever close()
  // returns, and a second close() could release one another thread has just
  // been given.
  int close(int handle) override { return ::close(handle) == 0 ? 0 : errno; }

  int rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }

  int syncFolder(const std::string& folder) override {
    int handle = -1;
    const int opened = open(folder, O_RDONLY | O_DIRECTORY, 0, handle);
    if (opened != 0) return opened;
    const int synced = sync(handle);
    const int closed = close(handle);
    // The handle is closed even after a failed sync, and the sync's error is the one reported
    // because it came first.
    return synced != 0 ? synced : closed;
  }

  int unlink(const std::string& path) override {
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
  }

  int readWhole(const std::string& path, std::string& contents) override {
    int fd = -1;
    const int opened = open(path, O_RDONLY, 0, fd);
    if (opened != 0) return opened;
    const ReadHandle handle(fd);
    std::string read;
    char buffer[16384];
    int error = 0;
    for (;;) {
      const ssize_t n = ::read(handle.fd(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = errno;
        break;
      }
      // A read shorter than the buffer does not mean the end; only a read of 0 bytes does.
      if (n == 0) break;
      read.append(buffer, static_cast<std::size_t>(n));
    }
    if (error == 0) contents.swap(read);
    return error;
  }

  int listFolder(const std::string& folder, std::vector<std::string>& names) override {
    const std::unique_ptr<DIR, FolderCloser> dir(::opendir(folder.c_str()));
    if (!dir) return errno;
    std::vector<std::string> found;
    int error = 0;
    for (;;) {
      // readdir() returns null both at the end and on an error, and only errno tells the two
      // apart, so it must be cleared before each call.
      errno = 0;
      const dirent* entry = ::readdir(dir.get());  // NOLINT(concurrency-mt-unsafe): one stream per call
      if (entry == nullptr) {
        error = errno;
        break;
      }
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      found.emplace_back(entry->d_name);
    }
    if (error == 0) names.swap(found);
    return error;
  }

  long processId() override { return static_cast<long>(::getpid()); }
};

}  // namespace

FileSystem& posixFileSystem() {
  // Built on the first call; the language runs this initialization once even when threads arrive
  // together.
  static PosixFileSystem fileSystem;
  return fileSystem;
}

}  // namespace settingsfile
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz
