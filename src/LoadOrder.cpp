// Every static object of the library whose construction or destruction does
// work is defined in this one unit. Within a unit the language runs dynamic
// initialisation in the order of definition and destruction in the reverse,
// so the order below holds by construction, whatever the linker does:
//   1. the error-type conversion table is built;
//   2. the LED-state name table is built (the library's only copy);
//   3. the release at unload of the eleven registry slots is arranged.
// Unloading therefore releases the slots first, time service first and
// configuration last, then destroys the name table, then the conversion
// table. No other unit of the library may define such an object or include
// connector/PelkLedState.h.
//
// The registry's storage (registry/Slots.cpp) takes no part in that order:
// constant-initialised, and never emptied by static destruction, it is usable
// from the moment the library is mapped and readable (empty) to the end of
// the process.

#include "connector/ErrorInfo.h"
#include "registry/Slots.h"

namespace quenz {
namespace soltra {
namespace tavi {

// If an allocation fails here, std::bad_alloc leaves the initialisation of a
// static object, and the language then calls std::terminate: the process
// ends, whether the library is loaded with the program or by dlopen(). A
// device that cannot allocate five map nodes at start-up cannot run anyway.
// NOLINTNEXTLINE(cert-err58-cpp): terminating is the intended outcome
std::map<quenz::iface::vexa::ErrorType, WEV_ERR_TYPE> ErrorInfo::convertVexaErrorTypeToWev = {
    {quenz::iface::vexa::ERROR_TYPE_ERROR, WEV_ERR_ERROR},
    {quenz::iface::vexa::ERROR_TYPE_FATAL, WEV_ERR_FATAL},
    {quenz::iface::vexa::ERROR_TYPE_WARNING, WEV_ERR_WARNING},
    {quenz::iface::vexa::ERROR_TYPE_INFO, WEV_ERR_INFO},
    {quenz::iface::vexa::ERROR_TYPE_NONE, WEV_ERR_NONE},
};

}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

// Included here, after the conversion table and before the slots: the header
// defines the name table at this point of the unit.
#include "connector/PelkLedState.h"  // NOLINT(llvm-include-order)

namespace quenz {
namespace soltra {
namespace tavi {
namespace slots {

namespace {

// Its destruction is the registry's release at unload; its definition here,
// after both tables, puts that release before their destruction.
struct ReleaseAtUnload {
  ReleaseAtUnload() = default;
  ReleaseAtUnload(const ReleaseAtUnload&) = delete;
  ReleaseAtUnload& operator=(const ReleaseAtUnload&) = delete;
  ~ReleaseAtUnload() { releaseEverySlot(); }
};
ReleaseAtUnload releaseAtUnload;

}  // namespace

}  // namespace slots
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz
