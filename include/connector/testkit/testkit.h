// The connector library's test kit for components' own tests: registry
// helpers (Slot, ScopedService, RegistrySnapshot, RegistryGuard), a gMock mock
// of every interface whose handles cross the library's boundary, a working
// in-memory configuration server (FakeConfigServer), a time service whose
// clocks the test moves (FakeTimeService), a client that holds a notification
// open (HoldingConfigClient), matchers and a printer for ErrorInfo, and a
// conformance suite for configuration servers (ConfigServerConformance).
// Everything lives in quenz::soltra::tavi::testkit (the printers in the
// namespace of what they print). Link connector::testkit (CMake) or
// connector-testkit (pkg-config); it brings GoogleTest and gMock. Link
// connector::testkit_main (connector-testkit-main) too, and the program needs
// no main(): it runs the tests with the RegistryGuard installed.
//
// Threads: the registry helpers are for the test's own thread (see each
// header); the fake server and the mocks may be called from any thread.
#ifndef CONNECTOR_TESTKIT_TESTKIT_H
#define CONNECTOR_TESTKIT_TESTKIT_H

#include "connector/testkit/ConfigServerConformance.h"
#include "connector/testkit/ErrorInfoMatchers.h"
#include "connector/testkit/FakeConfigServer.h"
#include "connector/testkit/FakeTimeService.h"
#include "connector/testkit/HoldingConfigClient.h"
#include "connector/testkit/MockBootAndUDServer.h"
#include "connector/testkit/MockConfigClient.h"
#include "connector/testkit/MockConfigServer.h"
#include "connector/testkit/MockConnectionServer.h"
#include "connector/testkit/MockEngineStateServer.h"
#include "connector/testkit/MockHardwareAbstractionServer.h"
#include "connector/testkit/MockPelkHid.h"
#include "connector/testkit/MockPowerServer.h"
#include "connector/testkit/MockTaviDataLog.h"
#include "connector/testkit/MockTimeService.h"
#include "connector/testkit/MockTransitionActionServer.h"
#include "connector/testkit/RegistryGuard.h"
#include "connector/testkit/RegistrySnapshot.h"
#include "connector/testkit/ScopedService.h"
#include "connector/testkit/Slot.h"

#endif  // CONNECTOR_TESTKIT_TESTKIT_H
