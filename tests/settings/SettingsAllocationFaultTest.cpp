// Allocation failures inside a save: each comes out as std::bad_alloc, and
// the store holds what it held (the old file, no temporary file, no open
// descriptor; the memory store's old contents). Inside the server's reload,
// with settings to leave out or a damaged store: the server is left as it
// was, its values, its revision, its batch and what the last reload found.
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
#include "connector/settings/SettingsServer.h"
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

// What a failed reload must leave: every value, the revision, the batch and
// the last reload's findings.
struct ServerState {
  bool beep;
  std::int64_t dpi;
  std::string host;
  std::uint64_t revision;
  std::size_t dropped;
  std::string firstDropped, damage;
  bool operator==(const ServerState& o) const {
    return beep == o.beep && dpi == o.dpi && host == o.host && revision == o.revision &&
           dropped == o.dropped && firstDropped == o.firstDropped && damage == o.damage;
  }
};

ServerState stateOf(const quenz::soltra::tavi::SettingsServer& s) {
  const auto dropped = s.droppedAtLastReload();
  return {s.getBool("panel.beep"), s.getInt("scan.resolution.dpi"), s.getText("network.hostName"),
          s.getRevision(), dropped.size(), dropped.empty() ? "" : dropped[0].key,
          s.storeDamageAtLastReload()};
}

// A server off its stored values, inside a batch, whose last reload left one
// setting out; the store now holds values to restore, one of another type
// and one the catalogue no longer has (or, `damaged`, throws that it is
// damaged at the next load).
void reloadWalk(bool damaged) {
  using quenz::soltra::tavi::SettingsServer;
  const std::string longHost = "a host name long enough to live on the heap";
  const std::size_t failures = walkAllocationFailures([&](std::size_t k) {
    auto store = std::make_shared<MemorySettingsStore>();
    SettingsServer server(store);
    server.defineBool("panel.beep", true).persistent();
    server.defineInt("scan.resolution.dpi", 300, 75, 1200).persistent();
    server.defineText("network.hostName", "printer-with-a-long-default-name", 63).persistent();
    store->setContents({{"an.old.setting.with.a.long.name", integer(1)}});
    server.reload();
    server.setInt("scan.resolution.dpi", 600);
    server.beginChanges();
    server.setText("network.hostName", longHost);
    store->setContents({{"panel.beep", boolean(false)},
                        {"scan.resolution.dpi", text("a text where a number was stored")},
                        {"network.hostName", text("the host name of the store, long too")},
                        {"another.old.setting.with.a.long.name", integer(2)}});
    if (damaged) store->damageNextLoad("the store is damaged, says a message on the heap");
    const ServerState before = stateOf(server);
    const bool reloaded = succeedsWithAllocationFailing(k, [&] { server.reload(); });
    if (!reloaded) {
      EXPECT_TRUE(stateOf(server) == before) << "a failed reload changed the server";
      server.commitChanges();  // throws std::logic_error if the failure ended the batch
      EXPECT_EQ(server.getText("network.hostName"), longHost);
    } else {
      EXPECT_EQ(server.droppedAtLastReload().size(), damaged ? 0U : 2U);
      EXPECT_EQ(server.storeDamageAtLastReload().empty(), !damaged);
    }
    return reloaded;
  });
  EXPECT_GT(failures, 0U);
}

TEST(SettingsServerAllocation, AFailedReloadWithSettingsToLeaveOutChangesNothing) {
  reloadWalk(false);
}

TEST(SettingsServerAllocation, AFailedReloadOfADamagedStoreChangesNothing) { reloadWalk(true); }

TEST(SettingsServerAllocation, AFailedSaveLeavesTheStoreAsItWas) {
  auto store = std::make_shared<MemorySettingsStore>();
  quenz::soltra::tavi::SettingsServer server(store);
  server.defineText("network.hostName", "printer-with-a-long-default-name", 63).persistent();
  server.defineInt("scan.resolution.dpi", 300, 75, 1200).persistent();
  server.save();
  const StoredSettings saved = store->contents();
  server.setText("network.hostName", "a host name long enough to live on the heap");
  const std::size_t failures = walkAllocationFailures([&](std::size_t k) {
    const bool ok = succeedsWithAllocationFailing(k, [&] { server.save(); });
    if (!ok) {
      EXPECT_TRUE(sameSettings(store->contents(), saved));
    }
    return ok;
  });
  EXPECT_GT(failures, 0U);
  EXPECT_EQ(store->contents().at("network.hostName").text,
            "a host name long enough to live on the heap");
}

}  // namespace
}  // namespace settings_test
