// The connector library's whole interface: the service registry (Connector),
// the interfaces whose handles it keeps, the LED-state vocabulary of the Pelk
// HID, the error record (ErrorInfo) and the base of configuration servers
// (AConfigServer), with ConfigSubscription, a registration with a server that
// is let go safely. Each header states its own rules on threads.
#ifndef CONNECTOR_CONNECTOR_ALL_H
#define CONNECTOR_CONNECTOR_ALL_H

#include "connector/AConfigServer.h"
#include "connector/ConfigSubscription.h"
#include "connector/Connector.h"
#include "connector/ErrorInfo.h"
#include "connector/IBootAndUDServer.h"
#include "connector/IConfigClient.h"
#include "connector/IConfigServer.h"
#include "connector/IConnectionServer.h"
#include "connector/IEngineStateServer.h"
#include "connector/IHardwareAbstractionServer.h"
#include "connector/IPelkHid.h"
#include "connector/IPowerServer.h"
#include "connector/IReference.h"
#include "connector/ITaviDataLog.h"
#include "connector/ITransitionActionServer.h"
#include "connector/PelkLedState.h"
#include "connector/WEV_ERR_TYPE.h"

#endif  // CONNECTOR_CONNECTOR_ALL_H
