// What the registry callers of unloadProbeFillWithRegistryCallers() record
// when the library unloads, as the registry promises: the slots in reverse
// set-up order, each caller seeing every slot empty and its store dropped at
// once, all while the conversion table is whole.
#ifndef CONNECTOR_TESTS_REGISTRYCALLEREVENTS_H
#define CONNECTOR_TESTS_REGISTRYCALLEREVENTS_H

#include <vector>

#include "UnloadProbe.h"
#include "UnloadRecorder.h"

namespace unload_test {

inline std::vector<Event> registryCallerEvents() {
  std::vector<Event> expected;
  for (int i = kSlotCount - 1; i >= 0; --i) {
    expected.push_back({kSetUpOrder[i], true});
    expected.push_back({kSawEverySlotEmpty, true});
    expected.push_back({kStoreDropped, true});
  }
  for (int i = 0; i < 5; ++i) expected.push_back({kTableEntryFreed, false});
  return expected;
}

}  // namespace unload_test

#endif  // CONNECTOR_TESTS_REGISTRYCALLEREVENTS_H
