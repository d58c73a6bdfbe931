// The cost of a save of the file store: a save of 1,000 settings, through
// the very procedure FileSettingsStore::save() runs, over the operating
// system's file system behind a seam that counts. check() fails unless every
// save wrote the file's bytes once (one pass, no rewrite) and flushed twice
// (the file, then its folder).
#ifndef CONNECTOR_BENCH_SETTINGSCASES_H
#define CONNECTOR_BENCH_SETTINGSCASES_H

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "Cases.h"
#include "connector/settings/ISettingsStore.h"
#include "store/FileSystem.h"
#include "store/SettingsFile.h"
#include "store/SettingsFileFormat.h"

namespace bench {

namespace settingsfile = quenz::soltra::tavi::settingsfile;
using quenz::soltra::tavi::SettingType;
using quenz::soltra::tavi::StoredSetting;
using quenz::soltra::tavi::StoredSettings;

// The operating system's calls, counted: the bytes that write() took and
// the flushes (fsync() of a file or of a folder) since the last reset().
class CountingFileSystem final : public settingsfile::FileSystem {
 public:
  void reset() {
    bytesWritten = 0;
    flushes = 0;
  }
  std::uint64_t bytesWritten = 0;
  std::uint64_t flushes = 0;

  int open(const std::string& path, int flags, unsigned mode, int& handle) override {
    return os().open(path, flags, mode, handle);
  }
  int write(int handle, const char* data, std::size_t size, std::size_t& written) override {
    const int error = os().write(handle, data, size, written);
    if (error == 0) bytesWritten += written;
    return error;
  }
  int sync(int handle) override {
    ++flushes;
    return os().sync(handle);
  }
  int close(int handle) override { return os().close(handle); }
  int rename(const std::string& from, const std::string& to) override {
    return os().rename(from, to);
  }
  int syncFolder(const std::string& folder) override {
    ++flushes;
    return os().syncFolder(folder);
  }
  int unlink(const std::string& path) override { return os().unlink(path); }
  int readWhole(const std::string& path, std::string& contents) override {
    return os().readWhole(path, contents);
  }
  int listFolder(const std::string& folder, std::vector<std::string>& names) override {
    return os().listFolder(folder, names);
  }
  long processId() override { return os().processId(); }

 private:
  static settingsfile::FileSystem& os() { return settingsfile::posixFileSystem(); }
};

// 1,000 settings of every type, as a device's catalogue holds them.
inline StoredSettings thousandSettings() {
  StoredSettings settings;
  for (int i = 0; i < 1000; ++i) {
    StoredSetting s;
    s.type = static_cast<SettingType>(i % 5);
    s.boolean = i % 2 == 0;
    s.integer = static_cast<std::int64_t>(i) * 7919;
    s.real = i / 7.0;
    s.text = "value of setting " + std::to_string(i);
    if (s.type == SettingType::Boolean) s.integer = 0;
    if (s.type != SettingType::Real) s.real = 0.0;
    if (s.type != SettingType::Text && s.type != SettingType::Choice) s.text.clear();
    settings["device.unit" + std::to_string(i / 100) + ".setting" + std::to_string(i)] = s;
  }
  return settings;
}

class SaveSettingsFile {
 public:
  explicit SaveSettingsFile(std::int64_t)
      : settings_(thousandSettings()),
        fileSize_(settingsfile::encodeSettings(settings_).size()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "connector-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
    path_ = folder_ + "/settings.conf";
  }
  ~SaveSettingsFile() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  SaveSettingsFile(const SaveSettingsFile&) = delete;
  SaveSettingsFile& operator=(const SaveSettingsFile&) = delete;

  void operator()() {
    fileSystem_.reset();
    try {
      settingsfile::saveSettingsFile(fileSystem_, path_, settings_);
    } catch (const std::exception&) {
      ++failed_;
    }
    ++saves_;
    if (fileSystem_.bytesWritten != fileSize_) ++wrongBytes_;
    if (fileSystem_.flushes != 2) ++wrongFlushes_;
    lastBytes_ = fileSystem_.bytesWritten;
    lastFlushes_ = fileSystem_.flushes;
  }

  std::string check() const {
    if (folder_.empty()) return "no temporary folder could be made";
    if (saves_ == 0) return "no save ran";
    if (failed_ != 0) return countMismatch("saves that threw", failed_, 0);
    struct stat info {};
    if (::stat(path_.c_str(), &info) != 0 || static_cast<std::uint64_t>(info.st_size) != fileSize_)
      return "the file is not of the size its text has";
    if (wrongBytes_ != 0)
      return countMismatch("bytes written by a save (one pass over the file)", lastBytes_, fileSize_);
    if (wrongFlushes_ != 0)
      return countMismatch("flushes of a save (the file and its folder)", lastFlushes_, 2);
    return std::string();
  }

  // Per save, for the table: bytes written, the file's size, flushes.
  void report(benchmark::State& state) const {
    state.counters["bytes/op"] = static_cast<double>(lastBytes_);
    state.counters["file_bytes"] = static_cast<double>(fileSize_);
    state.counters["flushes/op"] = static_cast<double>(lastFlushes_);
  }

 private:
  StoredSettings settings_;
  std::uint64_t fileSize_;
  std::string folder_;
  std::string path_;
  CountingFileSystem fileSystem_;
  std::uint64_t saves_ = 0;
  std::uint64_t failed_ = 0;
  std::uint64_t wrongBytes_ = 0;
  std::uint64_t wrongFlushes_ = 0;
  std::uint64_t lastBytes_ = 0;
  std::uint64_t lastFlushes_ = 0;
};

}  // namespace bench

#endif  // CONNECTOR_BENCH_SETTINGSCASES_H
