// A child process fills every slot and exits normally; the parent reads, line
// by line, what died during the child's exit, in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "LibraryLedStateTable.h"
#include "RegistryCallerEvents.h"
#include "UnloadProbe.h"
#include "UnloadRecorder.h"

namespace {

using unload_test::Event;

// The slots in reverse set-up order, then `ledEntries` entries of the LED-state
// table, then `entries` entries of the conversion table.
std::vector<Event> expectedUnload(int entries, int ledEntries) {
  std::vector<Event> expected;
  for (int i = unload_test::kSlotCount - 1; i >= 0; --i)
    expected.push_back({unload_test::kSetUpOrder[i], true});
  for (int i = 0; i < ledEntries; ++i) expected.push_back({unload_test::kLedTableEntryFreed, true});
  for (int i = 0; i < entries; ++i) expected.push_back({unload_test::kTableEntryFreed, false});
  return expected;
}

TEST(UnloadAtExit, ReleasesTheSlotsInReverseSetUpOrderWhileTheConversionTableIsWhole) {
  const auto child = [](int fd) {
    const void* entries[8];
    const int count = unloadProbeConversionEntries(entries, 8);
    unload_test::watchConversionTable(entries, count);
    unload_test::writeEventsTo(fd);
    unload_test::writeOrExit(fd, "entries " + std::to_string(count) + "\n");
    unloadProbeFillEverySlot(&unload_test::record, nullptr);
  };
  std::string output;
  ASSERT_NO_FATAL_FAILURE(unload_test::runChild(child, output));

  const std::string header = "entries 5\n";
  ASSERT_EQ(output.compare(0, header.size(), header), 0) << output;
  EXPECT_EQ(unload_test::parseEvents(output.substr(header.size())), expectedUnload(5, 0)) << output;
}

// The LED-state name table at exit: destroyed after every slot is released
// and before the conversion table, as its place in the unit that orders the
// library's statics (after the conversion table, before the slots) requires.
TEST(UnloadAtExit, DestroysTheLedStateTableBetweenTheSlotsAndTheConversionTable) {
  const auto child = [](int fd) {
    const void* entries[8];
    const int count = unloadProbeConversionEntries(entries, 8);
    const void* ledEntries[16];
    const int ledCount = unload_test::libraryLedStateEntries(ledEntries, 16);
    unload_test::watchConversionTable(entries, count);
    unload_test::watchLedStateTable(ledEntries, ledCount);
    unload_test::writeEventsTo(fd);
    unload_test::writeOrExit(fd, "entries " + std::to_string(count) + " " + std::to_string(ledCount) + "\n");
    unloadProbeFillEverySlot(&unload_test::record, nullptr);
  };
  std::string output;
  ASSERT_NO_FATAL_FAILURE(unload_test::runChild(child, output));

  const std::string header = "entries 5 8\n";
  ASSERT_EQ(output.compare(0, header.size(), header), 0)
      << output << "(the second count is the library's LED-state table; -1: not found)";
  EXPECT_EQ(unload_test::parseEvents(output.substr(header.size())), expectedUnload(5, 8)) << output;
}

// Services whose destructors call the registry while it releases them: each
// sees every slot empty (getTimer() asks no factory), and what it stores is
// dropped at once, so nothing outlives the release. Under ASan this also shows
// that no call reads a destroyed slot.
TEST(UnloadAtExit, RegistryCallsFromReleasedServicesSeeEmptySlotsAndKeepNothing) {
  const auto child = [](int fd) {
    const void* entries[8];
    const int count = unloadProbeConversionEntries(entries, 8);
    unload_test::watchConversionTable(entries, count);
    unload_test::writeEventsTo(fd);
    unloadProbeFillWithRegistryCallers(&unload_test::record);
  };
  std::string output;
  ASSERT_NO_FATAL_FAILURE(unload_test::runChild(child, output));
  EXPECT_EQ(unload_test::parseEvents(output), unload_test::registryCallerEvents()) << output;
}

}  // namespace
