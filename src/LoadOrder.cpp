// Every static object of the library with a constructor or a destructor is
// defined in this one unit. Within a unit the language runs dynamic
// initialisation in the order of definition and destruction in the reverse,
// so the order below holds by construction, whatever the linker does:
//   1. the error-type conversion table is built;
//   2. the LED-state name table is built (the library's only copy);
//   3. the release at unload of the eleven registry slots is arranged, slot
//      by slot, in the order of their definitions.
// Unloading therefore releases the slots first, time service first and
// configuration last, then destroys the name table, then the conversion
// table. No other unit of the library may define such an object or include
// connector/PelkLedState.h.

#include "connector/ErrorInfo.h"
#include "registry/Slots.h"

namespace quenz {
namespace soltra {
namespace tavi {

// If an allocation fails here, the map releases what it built, no destruction
// is arranged for it, and std::bad_alloc leaves the library's static
// construction, so the library fails to load.
// NOLINTNEXTLINE(cert-err58-cpp): failing to load is the intended outcome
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

// Constant-initialised; each definition arranges its slot's release at unload
// at this point of the unit's static construction, in the order of the service
// table, so that unloading releases them in the reverse order.
std::shared_ptr<IConfigServer> configServer;
std::shared_ptr<IHardwareAbstractionServer> hardwareAbstractionServer;
std::shared_ptr<IPowerServer> powerServer;
std::shared_ptr<IBootAndUDServer> bootAndUDServer;
std::shared_ptr<IConnectionServer> connectionServer;
std::shared_ptr<IEngineStateServer> printEngineStateServer;
std::shared_ptr<IEngineStateServer> scanEngineStateServer;
std::shared_ptr<ITransitionActionServer> transitionActionServer;
std::shared_ptr<ITaviDataLog> dataLog;
std::shared_ptr<IPelkHid> pelkHidServer;
std::shared_ptr<quenz::proglibs::timeservice::ITimeService> timer;

}  // namespace slots
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz
