/*
 * Fills the connector's registry with stubs that report their own destruction through a callback,
 * which makes the order of release visible. One filler stores plain stubs, the other stubs that
 * call back into the registry while they die. A third entry point gives the addresses of the
 * conversion table's entries, so that a caller can watch them before it fills the slots. The
 * callback must stay callable until the last stub is gone, which may be during unload or process
 * exit.
 */
#include "UnloadProbe.h"

#include <functional>

#include "ServiceStubs.h"
#include "TestConfigServer.h"
#include "connector/Connector.h"
#include "connector/ErrorInfo.h"

using namespace connector_test;
using quenz::soltra::tavi::Connector;

namespace {

template <class Stub>
std::shared_ptr<Stub> stub(unload_test::RecordFn record, const char* name) {
  // The lambda keeps the bare pointer, so the name must outlive the stub; the callers here pass
  // string literals.
  return std::make_shared<Stub>([record, name] { record(name); });
}

bool everySlotEmpty() {
  // The chain stops at the first filled slot, so getTimer() is reached only when the other ten are
  // empty.
  return !Connector::getConfigServer() && !Connector::getHardwareAbstractionServer() &&
         !Connector::getPowerServer() && !Connector::getBootAndUDServer() &&
         !Connector::getConnectionServer() && !Connector::getPrintEngineStateServer() &&
         !Connector::getScanEngineStateServer() && !Connector::getTransitionActionServer() &&
         !Connector::getDataLog() && !Connector::getPelkHidServer() && !Connector::getTimer();
}

// A stub for the slot that `set` stores into, whose destructor calls the
// registry as a service released at unload might.
template <class Stub, class I>
std::shared_ptr<Stub> registryCaller(unload_test::RecordFn record, const char* name,
                                     void (*set)(std::shared_ptr<I>)) {
  return std::make_shared<Stub>([record, name, set] {
    record(name);
    // The check must precede the store below, or the new stub itself could be found in a slot.
    // That new stub only records, so its destruction does not start another round of registry
    // calls.
    record(everySlotEmpty() ? unload_test::kSawEverySlotEmpty : unload_test::kSawAService);
    set(std::make_shared<Stub>([record] { record(unload_test::kStoreDropped); }));
  });
}

}  // namespace

// Each name must equal its entry in kSetUpOrder, because the tests compare the recorded strings.
// For example, "power" has index 2 of 0 to 10, so it is the ninth slot released.
extern "C" void unloadProbeFillWithRegistryCallers(unload_test::RecordFn record) {
  Connector::setConfigServer(
      registryCaller<TestConfigServer>(record, "configuration", &Connector::setConfigServer));
  Connector::setHardwareAbstractionServer(registryCaller<StubHardwareAbstractionServer>(
      record, "hardware abstraction", &Connector::setHardwareAbstractionServer));
  Connector::setPowerServer(
      registryCaller<StubPowerServer>(record, "power", &Connector::setPowerServer));
  Connector::setBootAndUDServer(
      registryCaller<StubBootAndUDServer>(record, "boot-and-UD", &Connector::setBootAndUDServer));
  Connector::setConnectionServer(registryCaller<StubConnectionServer>(
      record, "connection", &Connector::setConnectionServer));
  // Both engine-state slots use the same stub type, so swapped names would still compile and show
  // up only as events in the wrong order.
  Connector::setPrintEngineStateServer(registryCaller<StubEngineStateServer>(
      record, "print-engine state", &Connector::setPrintEngineStateServer));
  Connector::setScanEngineStateServer(registryCaller<StubEngineStateServer>(
      record, "scan-engine state", &Connector::setScanEngineStateServer));
  Connector::setTransitionActionServer(registryCaller<StubTransitionActionServer>(
      record, "transition action", &Connector::setTransitionActionServer));
  Connector::setDataLog(registryCaller<StubDataLog>(record, "data log", &Connector::setDataLog));
  Connector::setPelkHidServer(
      registryCaller<StubPelkHid>(record, "Pelk HID", &Connector::setPelkHidServer));
  Connector::setTimer(registryCaller<StubTimeService>(record, "time service", &Connector::setTimer));
}

extern "C" void unloadProbeFillEverySlot(
    unload_test::RecordFn record, const std::shared_ptr<quenz::soltra::tavi::IPowerServer>* power) {
  Connector::setConfigServer(stub<TestConfigServer>(record, "configuration"));
  Connector::setHardwareAbstractionServer(
      stub<StubHardwareAbstractionServer>(record, "hardware abstraction"));
  // With a given server the slot shares ownership with the caller: a handle whose use count was 1
  // then shows 2, and releasing the slot does not destroy the object while the caller holds it.
  if (power != nullptr)
    Connector::setPowerServer(*power);
  else
    Connector::setPowerServer(stub<StubPowerServer>(record, "power"));
  Connector::setBootAndUDServer(stub<StubBootAndUDServer>(record, "boot-and-UD"));
  Connector::setConnectionServer(stub<StubConnectionServer>(record, "connection"));
  Connector::setPrintEngineStateServer(stub<StubEngineStateServer>(record, "print-engine state"));
  Connector::setScanEngineStateServer(stub<StubEngineStateServer>(record, "scan-engine state"));
  Connector::setTransitionActionServer(
      stub<StubTransitionActionServer>(record, "transition action"));
  Connector::setDataLog(stub<StubDataLog>(record, "data log"));
  Connector::setPelkHidServer(stub<StubPelkHid>(record, "Pelk HID"));
  Connector::setTimer(stub<StubTimeService>(record, "time service"));
}

extern "C" int unloadProbeConversionEntries(const void** entries, int capacity) {
  int count = 0;
  // The entries are bound by reference because their addresses in the live table are wanted, not
  // those of copies.
  for (const auto& entry : quenz::soltra::tavi::ErrorInfo::convertVexaErrorTypeToWev) {
    if (count < capacity) entries[count] = &entry;
    ++count;
  }
  return count;
}
