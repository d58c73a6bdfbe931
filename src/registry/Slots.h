// The registry's eleven slots. They are defined in LoadOrder.cpp, which fixes
// when their release at unload is arranged, and reached only by Connector.cpp.
// Each is constant-initialised: empty from the moment the library is mapped,
// before any code of it runs.
#ifndef CONNECTOR_SRC_REGISTRY_SLOTS_H
#define CONNECTOR_SRC_REGISTRY_SLOTS_H

#include <memory>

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

}  // namespace slots
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#endif  // CONNECTOR_SRC_REGISTRY_SLOTS_H
