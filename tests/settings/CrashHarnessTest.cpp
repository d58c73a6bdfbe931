// A power cut at every moment of a save: the file holds the old or the new
// settings, and the new ones once save() has returned. The harness is shown
// to find the faults it is there for, on saves that skip one step.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>

#include "CrashHarness.h"
#include "SettingsTables.h"
#include "SimulatedDisk.h"
#include "store/SettingsFile.h"
#include "store/SettingsFileFormat.h"

namespace settings_test {
namespace {

using quenz::soltra::tavi::settingsfile::encodeSettings;
using quenz::soltra::tavi::settingsfile::FileSystem;
using quenz::soltra::tavi::settingsfile::saveSettingsFile;

const std::string kPath = "/data/settings.conf";

// What is on the disk before the save.
struct Scenario {
  const char* name;
  bool oldFile;            // the old settings are there; else a first save
  bool leftover;           // a temporary file of another process is there too
  std::size_t writeLimit;  // bytes per write() (0: no limit)
};

const Scenario kScenarios[] = {
    {"ReplacingAFile", true, false, 0},
    {"FirstSave", false, false, 0},
    {"ReplacingAFileBesideALeftover", true, true, 0},
    {"ReplacingAFileInShortWrites", true, false, 37},
};

void prepare(SimulatedDisk& disk, const Scenario& scenario, const StoredSettings& old) {
  if (scenario.oldFile) disk.putFile(kPath, encodeSettings(old));
  if (scenario.leftover) disk.putFile(kPath + ".tmp-77-0", "connector-settings 1\ncopy.co");
  if (scenario.writeLimit != 0) disk.limitWrites(scenario.writeLimit);
}

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

class SaveUnderPowerCut : public ::testing::TestWithParam<Scenario> {};

TEST_P(SaveUnderPowerCut, LeavesTheOldOrTheNewSettingsAndTheNewOnesOnceReturned) {
  const Scenario& scenario = GetParam();
  const StoredSettings old = scenario.oldFile ? deviceSettings() : StoredSettings();
  for (const StoredSettings& next : {changedDeviceSettings(), extremeSettings(), StoredSettings()}) {
    SimulatedDisk disk;
    prepare(disk, scenario, old);
    const CrashReport report = crashAtEveryMoment(disk, kPath, old, next, saveSettingsFile);
    EXPECT_EQ(report.problemCount, 0U) << describe(report);
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, SaveUnderPowerCut, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& row) {
                           return std::string(row.param.name);
                         });

// A save with one of its steps left out or done another way, for the harness
// to find; `Fault::None` is the whole procedure, which it must pass.
enum class Fault { None, NoFileSync, NoFolderSync, InPlace, RenameBeforeSync };

void saveWithFault(Fault fault, FileSystem& fs, const std::string& path,
                   const StoredSettings& settings) {
  const std::string contents = encodeSettings(settings);
  const bool inPlace = fault == Fault::InPlace;
  const std::string target = inPlace ? path : path + ".tmp-1-0";
  int handle = -1;
  ASSERT_EQ(fs.open(target, O_WRONLY | O_CREAT | (inPlace ? O_TRUNC : O_EXCL), 0600, handle), 0);
  for (std::size_t done = 0; done < contents.size();) {
    std::size_t written = 0;
    ASSERT_EQ(fs.write(handle, contents.data() + done, contents.size() - done, written), 0);
    done += written;
  }
  if (fault == Fault::RenameBeforeSync) {
    ASSERT_EQ(fs.rename(target, path), 0);
  }
  if (fault != Fault::NoFileSync) {
    ASSERT_EQ(fs.sync(handle), 0);
  }
  ASSERT_EQ(fs.close(handle), 0);
  if (!inPlace && fault != Fault::RenameBeforeSync) {
    ASSERT_EQ(fs.rename(target, path), 0);
  }
  if (fault != Fault::NoFolderSync) {
    ASSERT_EQ(fs.syncFolder("/data"), 0);
  }
}

struct FaultCase {
  const char* name;
  Fault fault;
  bool found;  // the harness must report it
};

void PrintTo(const FaultCase& fault, std::ostream* out) { *out << fault.name; }

class CrashHarness : public ::testing::TestWithParam<FaultCase> {};

TEST_P(CrashHarness, FindsASaveThatLeavesOutAStep) {
  const FaultCase& c = GetParam();
  for (const Scenario& scenario : kScenarios) {
    SCOPED_TRACE(scenario.name);
    const StoredSettings old = scenario.oldFile ? deviceSettings() : StoredSettings();
    SimulatedDisk disk;
    prepare(disk, scenario, old);
    const CrashReport report =
        crashAtEveryMoment(disk, kPath, old, changedDeviceSettings(),
                           [&c](FileSystem& fs, const std::string& path, const StoredSettings& s) {
                             saveWithFault(c.fault, fs, path, s);
                           });
    if (c.found) {
      EXPECT_GT(report.problemCount, 0U) << describe(report);
    } else {
      EXPECT_EQ(report.problemCount, 0U) << describe(report);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CrashHarness,
    ::testing::Values(FaultCase{"WholeProcedure", Fault::None, false},
                      FaultCase{"NoFileSync", Fault::NoFileSync, true},
                      FaultCase{"NoFolderSync", Fault::NoFolderSync, true},
                      FaultCase{"InPlace", Fault::InPlace, true},
                      FaultCase{"RenameBeforeSync", Fault::RenameBeforeSync, true}),
    [](const ::testing::TestParamInfo<FaultCase>& row) { return std::string(row.param.name); });

// The order of the calls that the harness judges, as SettingsFile.h states it.
TEST(SaveSettingsFile, CallsInTheOrderThatMakesItSafe) {
  SimulatedDisk disk;
  disk.putFile(kPath, encodeSettings(deviceSettings()));
  disk.putFile(kPath + ".tmp-77-3", "left by a crash");
  saveSettingsFile(disk, kPath, changedDeviceSettings());
  std::vector<std::string> calls;
  for (const Operation& op : disk.operations()) calls.push_back(op.name + " " + op.path);
  const std::string temporary = kPath + ".tmp-4242-0";
  const std::vector<std::string> expected = {
      "listFolder /data", "unlink " + kPath + ".tmp-77-3", "open " + temporary, "write ",
      "sync ", "close ", "rename " + temporary + " -> " + kPath, "syncFolder /data"};
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(disk.durableContents(kPath), encodeSettings(changedDeviceSettings()));
  EXPECT_EQ(disk.paths(), std::vector<std::string>{kPath});
}

}  // namespace
}  // namespace settings_test
