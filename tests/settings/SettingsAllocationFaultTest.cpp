// Allocation failures inside a save: each comes out as std::bad_alloc, and
// the store holds what it held (the old file, no temporary file, no open
// descriptor; the memory store's old contents).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AllocationWalk.h"
#include "SettingsTables.h"
#include "TempFolder.h"
#include "connector/settings/FileSettingsStore.h"
#include "connector/settings/MemorySettingsStore.h"
#include "store/SettingsFileFormat.h"

namespace settings_test {
namespace {

using connector_test::succeedsWithAllocationFailing;
using connector_test::walkAllocationFailures;
using quenz::soltra::tavi::FileSettingsStore;
using quenz::soltra::tavi::MemorySettingsStore;
using quenz::soltra::tavi::settingsfile::encodeSettings;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lowest free descriptor: it grows when a descriptor is left open.
int lowestFreeDescriptor() {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(fd);
  return fd;
}

TEST(FileSettingsStoreAllocation, AFailedAllocationLeavesTheOldFileAndNothingElse) {
  TempFolder folder;
  const std::string path = folder.file("settings.conf");
  FileSettingsStore store(path);
  store.save(deviceSettings());
  const std::string oldText = readFile(path);
  const StoredSettings next = changedDeviceSettings();
  const int freeDescriptor = lowestFreeDescriptor();
  const std::size_t failures = walkAllocationFailures([&](std::size_t k) {
    const bool saved = succeedsWithAllocationFailing(k, [&] { store.save(next); });
    if (!saved) {
      EXPECT_EQ(readFile(path), oldText);
      EXPECT_EQ(folder.names(), std::vector<std::string>{"settings.conf"});
    }
    EXPECT_EQ(lowestFreeDescriptor(), freeDescriptor) << "a descriptor is left open";
    return saved;
  });
  EXPECT_GT(failures, 0U);
  EXPECT_EQ(readFile(path), encodeSettings(next));
}

TEST(MemorySettingsStoreAllocation, AFailedAllocationHoldsWhatItHeld) {
  MemorySettingsStore store;
  store.setContents(deviceSettings());
  const StoredSettings next = changedDeviceSettings();
  walkAllocationFailures([&](std::size_t k) {
    const bool saved = succeedsWithAllocationFailing(k, [&] { store.save(next); });
    if (!saved) {
      EXPECT_TRUE(sameSettings(store.contents(), deviceSettings()));
    }
    return saved;
  });
  EXPECT_TRUE(sameSettings(store.contents(), next));
}

TEST(MemorySettingsStoreAllocation, AFailedLoadLeavesTheArmedFailureArmed) {
  MemorySettingsStore store;
  store.setContents(deviceSettings());
  store.damageNextLoad("damaged");
  EXPECT_FALSE(succeedsWithAllocationFailing(0, [&] { (void)store.load(); }));
  EXPECT_THROW(store.load(), quenz::soltra::tavi::SettingsStoreDamaged);
}

}  // namespace
}  // namespace settings_test
