// MemorySettingsStore: it holds a copy of what was saved, its armed failures
// fire once and change nothing, and its counts count every call.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "SettingsTables.h"
#include "connector/settings/MemorySettingsStore.h"

namespace settings_test {
namespace {

using quenz::soltra::tavi::ISettingsStore;
using quenz::soltra::tavi::MemorySettingsStore;
using quenz::soltra::tavi::SettingsStoreDamaged;

TEST(MemorySettingsStore, StartsEmptyAndHoldsACopyOfWhatWasSaved) {
  MemorySettingsStore store;
  EXPECT_TRUE(store.load().empty());
  StoredSettings settings = extremeSettings();
  store.save(settings);
  settings["bool.true"].boolean = false;  // the caller's copy, not the store's
  EXPECT_TRUE(sameSettings(store.load(), extremeSettings()));
  store.save(deviceSettings());  // whole: nothing of the first set stays
  EXPECT_TRUE(sameSettings(store.load(), deviceSettings()));
}

// An armed failure is used up by the save it hits: the same save succeeds when repeated, with no
// call to disarm it.
TEST(MemorySettingsStore, AFailedSaveThrowsOnceAndHoldsWhatItHeld) {
  MemorySettingsStore store;
  store.save(deviceSettings());
  store.failNextSave("disk full");
  try {
    store.save(changedDeviceSettings());
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "disk full");
  }
  // Read through contents(), which shows what is held without making a counted load.
  EXPECT_TRUE(sameSettings(store.contents(), deviceSettings()));
  store.save(changedDeviceSettings());
  EXPECT_TRUE(sameSettings(store.contents(), changedDeviceSettings()));
  // The failed save counts too: the first one, the one that threw and the repeat make 3.
  EXPECT_EQ(store.saveCount(), 3U);
}

// The two armings differ in the type thrown: damage comes as SettingsStoreDamaged, a read failure
// as a runtime_error that is not one.
TEST(MemorySettingsStore, ArmedLoadFailuresThrowOnceByType) {
  MemorySettingsStore store;
  store.setContents(deviceSettings());
  store.damageNextLoad("checksum mismatch");
  EXPECT_THROW(store.load(), SettingsStoreDamaged);
  EXPECT_TRUE(sameSettings(store.load(), deviceSettings()));
  store.failNextLoad("unreadable");
  try {
    (void)store.load();
    ADD_FAILURE() << "no exception";
  } catch (const SettingsStoreDamaged&) {
    ADD_FAILURE() << "a read error came as damage";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "unreadable");
  }
  // The later arming replaces the earlier one.
  store.damageNextLoad("damaged");
  store.failNextLoad("unreadable");
  // EXPECT_THROW also accepts types derived from the one it names, so the inner handler picks out
  // the damage exception and reports it.
  EXPECT_THROW(
      {
        try {
          (void)store.load();
        } catch (const SettingsStoreDamaged&) {
          ADD_FAILURE() << "the earlier arming fired";
        }
      },
      std::runtime_error);
  // The replaced arming is gone, not queued behind the later one, so this load succeeds.
  EXPECT_NO_THROW(store.load());
  // Loads that threw are included: three threw and two returned, which makes 5.
  EXPECT_EQ(store.loadCount(), 5U);
}

// Setting or reading the contents and arming failures are controls for the test and leave both
// counts at 0.
TEST(MemorySettingsStore, ControlsDoNotCountAsCalls) {
  MemorySettingsStore store;
  store.setContents(deviceSettings());
  EXPECT_TRUE(sameSettings(store.contents(), deviceSettings()));
  store.failNextSave("x");
  store.failNextLoad("y");
  EXPECT_EQ(store.saveCount(), 0U);
  EXPECT_EQ(store.loadCount(), 0U);
  // A new store, because the first still has a failed save and a failed load armed.
  const std::shared_ptr<ISettingsStore> handle = std::make_shared<MemorySettingsStore>();
  handle->save(deviceSettings());
  EXPECT_TRUE(sameSettings(handle->load(), deviceSettings()));
}

}  // namespace
}  // namespace settings_test
