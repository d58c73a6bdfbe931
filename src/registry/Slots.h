// The registry's eleven slots, and the time-service slot's fill lock and
// flag. They are defined in LoadOrder.cpp, which fixes when the slots' release
// at unload is arranged, and reached only by Connector.cpp. Each is
// constant-initialised: empty (the lock free, the flag false) from the moment
// the library is mapped, before any code of it runs.
#ifndef CONNECTOR_SRC_REGISTRY_SLOTS_H
#define CONNECTOR_SRC_REGISTRY_SLOTS_H

#include <atomic>
#include <memory>
#include <mutex>

#include "connector/IBootAndUDServer.h"
#include "connector/IConfigServer.h"
#include "connector/IConnectionServer.h"
#include "connector/IEngineStateServer.h"
#include "connector/IHardwareAbstractionServer.h"
#include "connector/IPelkHid.h"
#include "connector/IPowerServer.h"
#include "connector/ITaviDataLog.h"
#include "connector/ITransitionActionServer.h"
#include "timeservice/ITimeService.h"

#define CONNECTOR_LOCAL __attribute__((visibility("hidden")))

namespace quenz {
namespace soltra {
namespace tavi {
namespace slots {

extern CONNECTOR_LOCAL std::shared_ptr<IConfigServer> configServer;
extern CONNECTOR_LOCAL std::shared_ptr<IHardwareAbstractionServer> hardwareAbstractionServer;
extern CONNECTOR_LOCAL std::shared_ptr<IPowerServer> powerServer;
extern CONNECTOR_LOCAL std::shared_ptr<IBootAndUDServer> bootAndUDServer;
extern CONNECTOR_LOCAL std::shared_ptr<IConnectionServer> connectionServer;
extern CONNECTOR_LOCAL std::shared_ptr<IEngineStateServer> printEngineStateServer;
extern CONNECTOR_LOCAL std::shared_ptr<IEngineStateServer> scanEngineStateServer;
extern CONNECTOR_LOCAL std::shared_ptr<ITransitionActionServer> transitionActionServer;
extern CONNECTOR_LOCAL std::shared_ptr<ITaviDataLog> dataLog;
extern CONNECTOR_LOCAL std::shared_ptr<IPelkHid> pelkHidServer;
extern CONNECTOR_LOCAL std::shared_ptr<quenz::proglibs::timeservice::ITimeService> timer;

// Whether `timer` holds an object (timer.get() != nullptr). Every write of
// `timer` updates it before the old handle is released, with release order;
// getTimer() reads it with acquire order before it reads `timer` without the
// lock, so a filled slot is only read after the write that filled it.
extern CONNECTOR_LOCAL std::atomic<bool> timerHoldsObject;
// Held by getTimer() while it fills `timer`: one factory call at a time, and
// a call that waited finds what the call before it stored.
extern CONNECTOR_LOCAL std::mutex timerFill;

}  // namespace slots
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_SRC_REGISTRY_SLOTS_H
