// FileSettingsStore on the real file system, through the library's exported
// classes: what a save leaves in the folder, what a load makes of a missing,
// damaged or unreadable file, and that the exceptions reach the caller by
// type.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include "SettingsTables.h"
#include "TempFolder.h"
#include "connector/settings/FileSettingsStore.h"
#include "store/SettingsFileFormat.h"

namespace settings_test {
namespace {

using quenz::soltra::tavi::FileSettingsStore;
using quenz::soltra::tavi::ISettingsStore;
using quenz::soltra::tavi::SettingsStoreDamaged;
using quenz::soltra::tavi::settingsfile::encodeSettings;

// Binary mode keeps the bytes as they are for exact comparison. A file that cannot be opened reads
// as an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces what the file held. The stream closes on return, so a load that follows sees all the
// bytes.
void writeFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary);
  out << contents;
}

// Works through the interface pointer, as a user of the library would, and saves twice to cover
// both a first save and the replacing of a file.
TEST(FileSettingsStore, SavesAFileThatLoadsBackExactly) {
  TempFolder folder;
  const std::unique_ptr<ISettingsStore> store(new FileSettingsStore(folder.file("settings.conf")));
  store->save(extremeSettings());
  EXPECT_TRUE(sameSettings(store->load(), extremeSettings()));
  // Holds only while the encoding gives the same bytes for the same settings on each call.
  EXPECT_EQ(readFile(folder.file("settings.conf")), encodeSettings(extremeSettings()));
  store->save(deviceSettings());
  EXPECT_TRUE(sameSettings(store->load(), deviceSettings()));
  // The whole listing is compared, so a temporary file left by either save would fail here.
  EXPECT_EQ(folder.names(), std::vector<std::string>{"settings.conf"});
}

// Neither case is an error for a load: both give empty settings. A save into a missing folder does
// throw, as a later test shows.
TEST(FileSettingsStore, NoFileOrNoFolderLoadsAsAFirstStart) {
  TempFolder folder;
  EXPECT_TRUE(FileSettingsStore(folder.file("settings.conf")).load().empty());
  EXPECT_TRUE(FileSettingsStore(folder.file("missing/settings.conf")).load().empty());
  EXPECT_TRUE(folder.names().empty()) << "a load created something";
}

TEST(FileSettingsStore, MakesTheFileReadableByItsOwnerOnly) {
  TempFolder folder;
  FileSettingsStore(folder.file("settings.conf")).save(deviceSettings());
  struct stat info {};
  ASSERT_EQ(::stat(folder.file("settings.conf").c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries: 0100600 for a regular file
  // becomes 0600.
  EXPECT_EQ(info.st_mode & 0777U, 0600U);
}

// A leftover is the store's own path followed by .tmp-, a number, a dash and a number. A name with
// other text after .tmp-, or one built on another file's path, must survive the save.
TEST(FileSettingsStore, IgnoresLeftoversAtLoadAndRemovesOtherProcessesOnesAtSave) {
  TempFolder folder;
  const std::string path = folder.file("settings.conf");
  FileSettingsStore store(path);
  store.save(deviceSettings());
  // What crashes of other processes left, and files that only look alike.
  writeFile(path + ".tmp-1-0", "connector-settings 1\ncopy.c");
  // Complete and valid, but with other settings: a load that picked up leftovers would return
  // these and fail the comparison below.
  writeFile(path + ".tmp-99999999-12", encodeSettings(changedDeviceSettings()));
  writeFile(path + ".tmp-notes", "kept");
  writeFile(folder.file("other.conf.tmp-1-0"), "kept");
  EXPECT_TRUE(sameSettings(store.load(), deviceSettings()));
  store.save(changedDeviceSettings());
  EXPECT_EQ(folder.names(),
            (std::vector<std::string>{"other.conf.tmp-1-0", "settings.conf", "settings.conf.tmp-notes"}));
  EXPECT_TRUE(sameSettings(store.load(), changedDeviceSettings()));
}

TEST(FileSettingsStore, ADamagedFileThrowsSettingsStoreDamagedAcrossTheLibrary) {
  TempFolder folder;
  const std::string path = folder.file("settings.conf");
  const std::string good = encodeSettings(deviceSettings());
  // Half of a valid file stands for one that was cut short.
  writeFile(path, good.substr(0, good.size() / 2));
  try {
    (void)FileSettingsStore(path).load();
    ADD_FAILURE() << "no exception";
  } catch (const SettingsStoreDamaged& e) {
    // The message must name the file, so that a caller who logs only what() can tell which one is
    // damaged.
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
  // A load must leave the damaged file as it found it, neither repaired nor removed.
  EXPECT_EQ(readFile(path), good.substr(0, good.size() / 2)) << "the load changed the file";
}

// A path that cannot be read is a different error from a file with bad contents, and callers tell
// them apart by type. The handler for damage comes first, so that damage cannot pass for the read
// error expected after it.
TEST(FileSettingsStore, AFolderAtThePathThrowsRuntimeErrorAtLoadAndSave) {
  TempFolder folder;
  const std::string path = folder.file("settings.conf");
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  writeFile(path + "/inside", "x");  // a rename cannot replace a folder that holds something
  FileSettingsStore store(path);
  try {
    (void)store.load();
    ADD_FAILURE() << "no exception";
  } catch (const SettingsStoreDamaged& e) {
    ADD_FAILURE() << "read as damaged: " << e.what();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    // Comparing with strerror() in the same process avoids fixing the wording, which differs
    // between systems and locales.
    EXPECT_NE(std::string(e.what()).find(std::strerror(EISDIR)), std::string::npos) << e.what();
  }
  EXPECT_THROW(store.save(deviceSettings()), std::runtime_error);
  // The failed save must also have removed its temporary file; only the folder made above may
  // remain.
  EXPECT_EQ(folder.names(), std::vector<std::string>{"settings.conf"}) << "a temporary file is left";
}

// Unlike a load, a save needs the folder to exist: it does not create it, and the error text is
// that of ENOENT.
TEST(FileSettingsStore, SavingIntoAMissingFolderThrowsNamingThePathAndTheError) {
  TempFolder folder;
  const std::string path = folder.file("missing/settings.conf");
  try {
    FileSettingsStore(path).save(deviceSettings());
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(std::strerror(ENOENT)), std::string::npos) << e.what();
  }
}

// The constructor itself throws, before any load or save. A bare file name is accepted, and path()
// gives it back with no folder added.
TEST(FileSettingsStore, APathThatNamesNoFileIsRejected) {
  EXPECT_THROW(FileSettingsStore(""), std::invalid_argument);
  EXPECT_THROW(FileSettingsStore("/data/"), std::invalid_argument);
  EXPECT_EQ(FileSettingsStore("settings.conf").path(), "settings.conf");
}

TEST(FileSettingsStore, SavesAFileNamedWithoutAFolder) {
  TempFolder folder;
  const std::string before = std::filesystem::current_path().string();
  // A relative name is looked up in the current folder, which is shared by the whole process. Both
  // the save and the load must therefore run before it is set back.
  std::filesystem::current_path(folder.path());
  FileSettingsStore store("settings.conf");
  store.save(deviceSettings());
  // Kept in a variable so that the current folder is restored before anything is checked.
  const StoredSettings loaded = store.load();
  std::filesystem::current_path(before);
  EXPECT_TRUE(sameSettings(loaded, deviceSettings()));
  EXPECT_EQ(folder.names(), std::vector<std::string>{"settings.conf"});
}

}  // namespace
}  // namespace settings_test
