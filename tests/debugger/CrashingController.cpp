// A controller that crashes with a known registry, for the checks of the
// debugger extension: it fills some slots (one object in two slots, one held
// through a base that is not at the start of the object, one handle that
// owns an object but points to nothing, the time service set),
// registers clients with a configuration server, builds error records and LED
// states, writes what `info connector` must show for it to the file named by
// its argument and what `info connector clients` must show to that name with
// ".clients" added, then aborts.
//
// The expected lines come from the process itself: the addresses are the
// handles' own pointers and the counts their use_count() (the weak counts are
// those of the weak_ptrs made here), so the check compares the extension with
// the truth of this run, whatever the addresses.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "ConfigClients.h"
#include "ServiceStubs.h"
#include "TestConfigServer.h"
#include "connector/ErrorInfo.h"
#include "connector/PelkLedState.h"

namespace tavi = quenz::soltra::tavi;

// One object behind two slots: its IPelkHid part starts after its
// ITaviDataLog part, so the PelkHidServer slot points inside the object.
struct LogAndPanel : connector_test::StubDataLog, connector_test::StubPelkHid {};

// What the printers are checked on (globals: a core file keeps them, and no
// stack frame has to be found).
tavi::ErrorInfo crashError(WEV_ERR_ERROR, "E-17", std::string("tray \"2\" jammed\n\0!", 18),
                           "MRI-0042");
tavi::ErrorInfo strangeError(static_cast<WEV_ERR_TYPE>(7), "", "", "");
tavi::PelkLedState statusLed = tavi::PELK_LED_BLINK;
tavi::PelkLedState strayLed = static_cast<tavi::PelkLedState>(9);
tavi::AConfigServer* configServer = nullptr;

namespace {

std::FILE* expected = nullptr;

// One line as `info connector` prints it: the slot's name, then its content.
void line(const char* slot, const std::string& content) {
  std::fprintf(expected, "%-25s  %s\n", slot, content.c_str());
}

std::string hex(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(p));
  return text;
}

// What a non-empty handle shows: dynamic type, address, counts, and the whole
// object's address where the handle points inside it. `copies` is the number
// of holders counted in use_count() that are gone by the crash (the copy a
// get…() returned for this line).
template <class I>
std::string held(const std::shared_ptr<I>& handle, const char* type, int weak, long copies) {
  std::string text = std::string(type) + " at " + hex(handle.get()) + ", strong " +
                     std::to_string(handle.use_count() - copies) + ", weak " +
                     std::to_string(weak);
  const void* whole = dynamic_cast<const void*>(handle.get());
  if (whole != handle.get()) text += ", object at " + hex(whole);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s EXPECTED-FILE\n", argv[0]);
    return 2;
  }
  expected = std::fopen(argv[1], "w");
  if (expected == nullptr) return 2;
  using C = tavi::Connector;

  auto server = std::make_shared<connector_test::TestConfigServer>();
  configServer = server.get();
  auto first = std::make_shared<connector_test::CountingClient>();
  auto second = std::make_shared<connector_test::CountingClient>();
  server->registerConfigClient(first);
  server->registerConfigClient(second);
  server->registerConfigClient(first);
  server->registerConfigClient(nullptr);
  C::setConfigServer(server);

  auto power = std::make_shared<connector_test::StubPowerServer>();
  std::weak_ptr<tavi::IPowerServer> powerWatch1 = power, powerWatch2 = power;
  C::setPowerServer(power);

  auto engine = std::make_shared<connector_test::StubEngineStateServer>();
  C::setPrintEngineStateServer(engine);
  C::setScanEngineStateServer(engine);

  auto both = std::make_shared<LogAndPanel>();
  C::setDataLog(both);
  C::setPelkHidServer(both);
  both.reset();

  C::setTimer(std::make_shared<connector_test::StubTimeService>());

  // A handle that shares the ownership of an object but points to nothing.
  auto owner = std::make_shared<int>(0);
  C::setTransitionActionServer(std::shared_ptr<tavi::ITransitionActionServer>(owner, nullptr));

  line("ConfigServer", held(C::getConfigServer(), "connector_test::TestConfigServer", 0, 1));
  line("HardwareAbstractionServer", "empty");
  line("PowerServer", held(C::getPowerServer(), "connector_test::StubPowerServer", 2, 1));
  line("BootAndUDServer", "empty");
  line("ConnectionServer", "empty");
  line("PrintEngineStateServer",
       held(C::getPrintEngineStateServer(), "connector_test::StubEngineStateServer", 0, 1));
  line("ScanEngineStateServer",
       held(C::getScanEngineStateServer(), "connector_test::StubEngineStateServer", 0, 1));
  line("TransitionActionServer",
       "empty pointer, owns an object: strong " + std::to_string(owner.use_count()) + ", weak 0");
  line("DataLog", held(C::getDataLog(), "LogAndPanel", 0, 1));
  line("PelkHidServer", held(C::getPelkHidServer(), "LogAndPanel", 0, 1));
  line("Timer", held(C::getTimer(), "connector_test::StubTimeService", 0, 1) + "; filled");
  std::fprintf(expected, "release at unload: not begun\n");
  std::fclose(expected);

  expected = std::fopen((std::string(argv[1]) + ".clients").c_str(), "w");
  if (expected == nullptr) return 2;

  // `info connector clients`, as it lists them: the checks ask twice, once by
  // the slot's name and once by the pointer configServer.
  const char* client = "connector_test::CountingClient";
  for (int asked = 0; asked < 2; ++asked) {
    std::fprintf(expected, "4 clients of connector_test::TestConfigServer at %s:\n",
                 hex(dynamic_cast<tavi::AConfigServer*>(server.get())).c_str());
    std::fprintf(expected, "  [0] %s\n", held(first, client, 0, 0).c_str());
    std::fprintf(expected, "  [1] %s\n", held(second, client, 0, 0).c_str());
    std::fprintf(expected, "  [2] %s\n", held(first, client, 0, 0).c_str());
    std::fprintf(expected, "  [3] empty\n");
  }
  std::fprintf(expected, "$5 = AConfigServer with 4 clients\n");
  std::fclose(expected);

  std::abort();
}
