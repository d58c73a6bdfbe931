// The registry's storage (Slots.h). Nothing here takes part in the order of
// the library's static construction or destruction: every object is
// constant-initialised, and none is emptied by its destructor.
#include "registry/Slots.h"

#include <type_traits>

namespace quenz {
namespace soltra {
namespace tavi {
namespace slots {

Slot<IConfigServer> configServer;
Slot<IHardwareAbstractionServer> hardwareAbstractionServer;
Slot<IPowerServer> powerServer;
Slot<IBootAndUDServer> bootAndUDServer;
Slot<IConnectionServer> connectionServer;
Slot<IEngineStateServer> printEngineStateServer;
Slot<IEngineStateServer> scanEngineStateServer;
Slot<ITransitionActionServer> transitionActionServer;
Slot<ITaviDataLog> dataLog;
Slot<IPelkHid> pelkHidServer;
Slot<quenz::proglibs::timeservice::ITimeService> timer;

// None of these registers a destructor (checked here, for each standard
// library the library is built with).
static_assert(std::is_trivially_destructible<std::atomic<bool>>::value,
              "the registry's flags must stay valid through static destruction");
static_assert(std::is_trivially_destructible<std::mutex>::value,
              "the time-service slot's locks must stay valid through static destruction");
std::atomic<bool> timerHoldsObject{false};
std::mutex timerFill;
std::mutex timerStore;
std::atomic<bool> releasing{false};

}  // namespace slots
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz
