// Overlapping calls on one store: each load gives one whole set of the
// settings saved, never a mix, for the memory store and for the file store
// (whose overlapping saves each write a temporary file of their own).
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Bounded.h"
#include "SettingsTables.h"
#include "TempFolder.h"
#include "connector/settings/FileSettingsStore.h"
#include "connector/settings/MemorySettingsStore.h"

namespace settings_test {
namespace {

using quenz::soltra::tavi::FileSettingsStore;
using quenz::soltra::tavi::ISettingsStore;
using quenz::soltra::tavi::MemorySettingsStore;

// Two savers, each saving its own set `rounds` times, and two loaders, each
// loading as often: every load is one of the two sets, whole.
void overlapSavesAndLoads(ISettingsStore& store, int rounds) {
  const StoredSettings sets[2] = {deviceSettings(), changedDeviceSettings()};
  store.save(sets[0]);
  std::atomic<int> mixed{0};
  std::atomic<int> failed{0};
  std::vector<std::function<void()>> tasks;
  for (int t = 0; t < 2; ++t) {
    tasks.emplace_back([&, t] {
      for (int i = 0; i < rounds; ++i) {
        try {
          store.save(sets[t]);
        } catch (const std::exception&) {
          ++failed;
        }
      }
    });
    tasks.emplace_back([&] {
      for (int i = 0; i < rounds; ++i) {
        try {
          const StoredSettings loaded = store.load();
          if (!sameSettings(loaded, sets[0]) && !sameSettings(loaded, sets[1])) ++mixed;
        } catch (const std::exception&) {
          ++failed;
        }
      }
    });
  }
  connector_test::runConcurrently(tasks);
  EXPECT_EQ(mixed.load(), 0) << "loads that gave neither set";
  EXPECT_EQ(failed.load(), 0) << "calls that threw";
}

TEST(MemorySettingsStoreThreads, OverlappingSavesAndLoadsGiveWholeSets) {
  MemorySettingsStore store;
  overlapSavesAndLoads(store, 2000);
  EXPECT_EQ(store.saveCount(), 4001U);
  EXPECT_EQ(store.loadCount(), 4000U);
}

TEST(FileSettingsStoreThreads, OverlappingSavesAndLoadsGiveWholeSets) {
  TempFolder folder;
  FileSettingsStore store(folder.file("settings.conf"));
  overlapSavesAndLoads(store, 40);
  EXPECT_EQ(folder.names(), std::vector<std::string>{"settings.conf"}) << "a temporary file is left";
}

}  // namespace
}  // namespace settings_test
