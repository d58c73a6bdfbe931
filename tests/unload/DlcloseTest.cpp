// This program does not link the connector library: it includes the public
// headers only (they define no symbol of the library), opens the probe, which
// pulls the library in, fills every slot and closes the probe again, which
// unloads the library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "LibraryLedStateTable.h"
#include "RegistryCallerEvents.h"
#include "ServiceStubs.h"
#include "UnloadProbe.h"
#include "UnloadRecorder.h"

namespace {

using unload_test::Event;

constexpr const char* kLibrary = "libconnector.so.1";

bool loaded(const char* library) {
  void* handle = ::dlopen(library, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}

template <class Fn>
Fn lookUp(void* library, const char* symbol) {
  return reinterpret_cast<Fn>(::dlsym(library, symbol));
}

// The probe, opened, with the function that fills the slots and the addresses
// of the conversion table's five entries.
struct OpenedProbe {
  void* handle = nullptr;
  unload_test::FillEverySlotFn fill = nullptr;
  const void* entries[8] = {};
};

// Opens the probe, which loads the library, and looks up what the tests call.
void openProbe(OpenedProbe& probe) {
  probe.handle = ::dlopen(UNLOAD_PROBE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(probe.handle, nullptr) << ::dlerror();
  probe.fill = lookUp<unload_test::FillEverySlotFn>(probe.handle, "unloadProbeFillEverySlot");
  auto entriesOf =
      lookUp<unload_test::ConversionEntriesFn>(probe.handle, "unloadProbeConversionEntries");
  ASSERT_NE(probe.fill, nullptr);
  ASSERT_NE(entriesOf, nullptr);
  ASSERT_EQ(entriesOf(probe.entries, 8), 5);
}

TEST(UnloadByDlclose, ReleasesTheSlotsInOrderAndSparesWhatTheProgramStillHolds) {
  ASSERT_FALSE(loaded(kLibrary)) << "this program must not load the library on its own";
  OpenedProbe probe;
  ASSERT_NO_FATAL_FAILURE(openProbe(probe));
  ASSERT_TRUE(loaded(kLibrary));
  unload_test::watchConversionTable(probe.entries, 5);

  // The power server is this program's own object, and the program keeps a
  // handle to it.
  std::shared_ptr<quenz::soltra::tavi::IPowerServer> kept =
      std::make_shared<connector_test::StubPowerServer>([] { unload_test::record("power"); });
  probe.fill(&unload_test::record, &kept);
  ASSERT_EQ(kept.use_count(), 2);
  ASSERT_TRUE(unload_test::events().empty());

  ASSERT_EQ(::dlclose(probe.handle), 0) << ::dlerror();
  EXPECT_FALSE(loaded(kLibrary)) << "closing the probe must unload the library";

  std::vector<Event> expected;
  for (int i = unload_test::kSlotCount - 1; i >= 0; --i)
    if (std::string(unload_test::kSetUpOrder[i]) != "power")
      expected.push_back({unload_test::kSetUpOrder[i], true});
  for (int i = 0; i < 5; ++i) expected.push_back({unload_test::kTableEntryFreed, false});
  EXPECT_EQ(unload_test::events(), expected);

  // Only the registry's reference went; the object dies when the program lets go.
  EXPECT_EQ(kept.use_count(), 1);
  kept.reset();
  expected.push_back({"power", false});
  EXPECT_EQ(unload_test::events(), expected);
}

// The LED-state name table's place in the order: built after the conversion
// table and before the slots' release is arranged, so destroyed after every
// slot is released and before the conversion table. (Within the one unit that
// defines them, destruction runs in the reverse order of construction, so the
// order of destruction shows the order of construction too.)
TEST(UnloadByDlclose, DestroysTheLedStateTableBetweenTheSlotsAndTheConversionTable) {
  OpenedProbe probe;
  ASSERT_NO_FATAL_FAILURE(openProbe(probe));
  const void* ledEntries[16];
  ASSERT_EQ(unload_test::libraryLedStateEntries(ledEntries, 16), 8)
      << "the library's LED-state table was not found in its symbol table";
  unload_test::watchConversionTable(probe.entries, 5);
  unload_test::watchLedStateTable(ledEntries, 8);
  unload_test::clearEvents();  // what an earlier test in this process recorded
  probe.fill(&unload_test::record, nullptr);

  ASSERT_EQ(::dlclose(probe.handle), 0) << ::dlerror();
  ASSERT_FALSE(loaded(kLibrary)) << "closing the probe must unload the library";

  std::vector<Event> expected;
  for (int i = unload_test::kSlotCount - 1; i >= 0; --i)
    expected.push_back({unload_test::kSetUpOrder[i], true});
  for (int i = 0; i < 8; ++i) expected.push_back({unload_test::kLedTableEntryFreed, true});
  for (int i = 0; i < 5; ++i) expected.push_back({unload_test::kTableEntryFreed, false});
  EXPECT_EQ(unload_test::events(), expected);
}

TEST(UnloadByDlclose, RegistryCallsFromReleasedServicesSeeEmptySlotsAndKeepNothing) {
  OpenedProbe probe;
  ASSERT_NO_FATAL_FAILURE(openProbe(probe));
  auto fill = lookUp<unload_test::FillWithRegistryCallersFn>(
      probe.handle, "unloadProbeFillWithRegistryCallers");
  ASSERT_NE(fill, nullptr);
  unload_test::watchConversionTable(probe.entries, 5);
  unload_test::clearEvents();
  fill(&unload_test::record);

  ASSERT_EQ(::dlclose(probe.handle), 0) << ::dlerror();
  ASSERT_FALSE(loaded(kLibrary)) << "closing the probe must unload the library";
  EXPECT_EQ(unload_test::events(), unload_test::registryCallerEvents());
}

}  // namespace
