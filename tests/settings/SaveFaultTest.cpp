// A full disk and an I/O error at every call of a save, and a load that
// cannot read: each throws std::runtime_error naming the path and the error;
// a failed save leaves the old file as it was and no temporary file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "SettingsTables.h"
#include "SimulatedDisk.h"
#include "connector/settings/ISettingsStore.h"
#include "store/SettingsFile.h"
#include "store/SettingsFileFormat.h"

namespace settings_test {
namespace {

using quenz::soltra::tavi::SettingsStoreDamaged;
using quenz::soltra::tavi::settingsfile::encodeSettings;
using quenz::soltra::tavi::settingsfile::loadSettingsFile;
using quenz::soltra::tavi::settingsfile::saveSettingsFile;

const std::string kPath = "/data/settings.conf";
const std::string kLeftover = kPath + ".tmp-77-0";

// The old settings on the disk, and a temporary file that a crash of another
// process left, so that a save makes every kind of call.
void prepare(SimulatedDisk& disk) {
  disk.putFile(kPath, encodeSettings(deviceSettings()));
  disk.putFile(kLeftover, "connector-settings 1\n");
}

TEST(SaveSettingsFile, FailingAtAnyCallThrowsNamingThePathAndTheErrorAndKeepsTheOldFile) {
  SimulatedDisk reference;
  prepare(reference);
  saveSettingsFile(reference, kPath, changedDeviceSettings());
  const std::vector<Operation> calls = reference.operations();
  ASSERT_GE(calls.size(), 8U);

  const std::string oldText = encodeSettings(deviceSettings());
  const std::string newText = encodeSettings(changedDeviceSettings());
  for (std::size_t at = 0; at < calls.size(); ++at) {
    for (const int error : {ENOSPC, EIO}) {
      const std::string& call = calls[at].name;
      SCOPED_TRACE("call " + std::to_string(at) + " (" + call + ") fails: " +
                   std::strerror(error));
      SimulatedDisk disk;
      prepare(disk);
      disk.failCall(at, error);
      // Removing the leftovers is best effort: the save goes on without.
      const bool cleanup = call == "listFolder" || (call == "unlink" && calls[at].path == kLeftover);
      if (cleanup) {
        EXPECT_NO_THROW(saveSettingsFile(disk, kPath, changedDeviceSettings()));
        EXPECT_EQ(disk.durableContents(kPath), newText);
        EXPECT_EQ(disk.paths(), (std::vector<std::string>{kPath, kLeftover}));
        continue;
      }
      try {
        saveSettingsFile(disk, kPath, changedDeviceSettings());
        ADD_FAILURE() << "the save did not throw";
      } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(kPath), std::string::npos) << what;
        EXPECT_NE(what.find(std::strerror(error)), std::string::npos) << what;
      }
      if (call == "syncFolder") {
        // After the rename: the new file is there, not yet surely on the disk.
        EXPECT_EQ(disk.contents(kPath), newText);
      } else {
        EXPECT_EQ(disk.contents(kPath), oldText);
        EXPECT_EQ(disk.durableContents(kPath), oldText);
      }
      EXPECT_EQ(disk.paths(), std::vector<std::string>{kPath}) << "a temporary file is left";
      EXPECT_EQ(disk.openHandles(), 0U);
    }
  }
}

TEST(SaveSettingsFile, TriesTheNextNameWhileATemporaryFileOfThisProcessIdIsThere) {
  SimulatedDisk disk;
  // Left by an earlier process that had this process's id: not removed, since
  // it might be a save of this process running now.
  disk.putFile(kPath + ".tmp-4242-0", "left");
  saveSettingsFile(disk, kPath, deviceSettings());
  EXPECT_EQ(disk.contents(kPath), encodeSettings(deviceSettings()));
  EXPECT_EQ(disk.contents(kPath + ".tmp-4242-0"), std::string("left"));
  EXPECT_EQ(disk.paths().size(), 2U);
}

TEST(SaveSettingsFile, WritesTheWholeTextThroughShortWrites) {
  for (const std::size_t limit : {1U, 7U, 4096U}) {
    SCOPED_TRACE(limit);
    SimulatedDisk disk;
    disk.limitWrites(limit);
    saveSettingsFile(disk, kPath, extremeSettings());
    EXPECT_EQ(disk.durableContents(kPath), encodeSettings(extremeSettings()));
  }
}

TEST(SaveSettingsFile, AWriteThatWritesNothingThrowsAsAnIoError) {
  SimulatedDisk disk;
  prepare(disk);
  disk.limitWrites(0);  // write() returns 0 bytes and no error, for ever
  try {
    saveSettingsFile(disk, kPath, changedDeviceSettings());
    ADD_FAILURE() << "the save did not throw";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(std::strerror(EIO)), std::string::npos) << e.what();
  }
  EXPECT_EQ(disk.contents(kPath), encodeSettings(deviceSettings()));
  EXPECT_EQ(disk.paths(), std::vector<std::string>{kPath});
}

TEST(SaveSettingsFile, AnInvalidTypeThrowsBeforeAnyCall) {
  SimulatedDisk disk;
  prepare(disk);
  StoredSettings settings = deviceSettings();
  settings["copy.count"].type = static_cast<SettingType>(7);
  EXPECT_THROW(saveSettingsFile(disk, kPath, settings), std::invalid_argument);
  EXPECT_TRUE(disk.operations().empty());
}

TEST(LoadSettingsFile, AFileThatCannotBeReadThrowsRuntimeErrorNotDamaged) {
  for (const int error : {EIO, EACCES, EISDIR}) {
    SCOPED_TRACE(std::strerror(error));
    SimulatedDisk disk;
    prepare(disk);
    disk.failCall(0, error);
    try {
      (void)loadSettingsFile(disk, kPath);
      ADD_FAILURE() << "the load did not throw";
    } catch (const SettingsStoreDamaged& e) {
      ADD_FAILURE() << "read as damaged: " << e.what();
    } catch (const std::runtime_error& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(kPath), std::string::npos) << what;
      EXPECT_NE(what.find(std::strerror(error)), std::string::npos) << what;
    }
  }
}

TEST(LoadSettingsFile, NoFileIsAFirstStartAndLeftoversAreNotRead) {
  SimulatedDisk disk;
  disk.putFile(kPath + ".tmp-77-0", encodeSettings(deviceSettings()));
  EXPECT_TRUE(loadSettingsFile(disk, kPath).empty());
}

}  // namespace
}  // namespace settings_test
