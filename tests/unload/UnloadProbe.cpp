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
  return std::make_shared<Stub>([record, name] { record(name); });
}

}  // namespace

extern "C" void unloadProbeFillEverySlot(
    unload_test::RecordFn record, const std::shared_ptr<quenz::soltra::tavi::IPowerServer>* power) {
  Connector::setConfigServer(stub<TestConfigServer>(record, "configuration"));
  Connector::setHardwareAbstractionServer(
      stub<StubHardwareAbstractionServer>(record, "hardware abstraction"));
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
  for (const auto& entry : quenz::soltra::tavi::ErrorInfo::convertVexaErrorTypeToWev) {
    if (count < capacity) entries[count] = &entry;
    ++count;
  }
  return count;
}
