// The probe library's entry points, looked up by name when it is opened with
// dlopen(). It stores one stub in each of the eleven registry slots; each stub
// reports its slot's name to `record` from its destructor.
#ifndef CONNECTOR_TESTS_UNLOADPROBE_H
#define CONNECTOR_TESTS_UNLOADPROBE_H

#include <memory>

#include "connector/IPowerServer.h"

#define UNLOAD_PROBE_API __attribute__((visibility("default")))

namespace unload_test {

// The slots in the order in which the library arranges their release at load;
// unloading releases them in the reverse order.
constexpr const char* kSetUpOrder[] = {
    "configuration",     "hardware abstraction", "power",
    "boot-and-UD",       "connection",           "print-engine state",
    "scan-engine state", "transition action",    "data log",
    "Pelk HID",          "time service",
};
constexpr int kSlotCount = sizeof(kSetUpOrder) / sizeof(kSetUpOrder[0]);

using RecordFn = void (*)(const char* name);
using FillEverySlotFn = void (*)(RecordFn record,
                                 const std::shared_ptr<quenz::soltra::tavi::IPowerServer>* power);
using ConversionEntriesFn = int (*)(const void** entries, int capacity);
using FillWithRegistryCallersFn = void (*)(RecordFn record);

// What each registry caller records from its destructor, after its slot's
// name (see unloadProbeFillWithRegistryCallers).
constexpr const char* kSawEverySlotEmpty = "saw every slot empty";
constexpr const char* kSawAService = "saw a service";
constexpr const char* kStoreDropped = "store dropped";

}  // namespace unload_test

extern "C" {
// Stores a new stub in every slot; if `power` is given, stores *power in the
// power slot instead of a stub of the probe's own.
UNLOAD_PROBE_API void unloadProbeFillEverySlot(
    unload_test::RecordFn record, const std::shared_ptr<quenz::soltra::tavi::IPowerServer>* power);
// Stores in every slot a registry caller: a stub whose destructor records its
// slot's name, then fetches every slot (getTimer() included) and records
// kSawEverySlotEmpty or kSawAService, then stores a new stub in its own slot,
// which records kStoreDropped when it is destroyed.
UNLOAD_PROBE_API void unloadProbeFillWithRegistryCallers(unload_test::RecordFn record);
// Writes the addresses of up to `capacity` entries of the library's error-type
// conversion table to `entries` and returns how many entries it holds.
UNLOAD_PROBE_API int unloadProbeConversionEntries(const void** entries, int capacity);
}

#endif  // CONNECTOR_TESTS_UNLOADPROBE_H
