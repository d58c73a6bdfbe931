// A controller that crashes with a known registry, for the checks of the
// debugger extension. It writes what `info connector` must show for it to
// the file named by its first argument, and what the checks of
// configuration servers must show to that name with ".clients" added, then
// crashes in one of two ways:
//
//   CrashingController FILE               aborts in main(), with the slots
//       filled in every way the extension tells apart: one object in two
//       slots, one held through a base that is not at the start of the object,
//       a handle that owns an object but points to nothing, the time service
//       set, a handle to memory whose first word is 0, a handle whose control
//       block is no longer mapped; a configuration server whose clients
//       include handles to things that are no objects, and servers whose
//       client lists are torn (their three pointers describe no list); error
//       records and LED states;
//   CrashingController FILE --in-release  returns from main() with services
//       set, and aborts in the time service's destructor, which the release
//       at unload runs after it has taken every handle out of its slot.
//
// The expected lines come from the process itself: the addresses are the
// handles' own pointers and the counts their use_count() (the weak counts are
// those of the weak_ptrs made here), so the check compares the extension with
// the truth of this run, whatever the addresses.
#include <sys/mman.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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
// stack frame has to be found). The message holds each byte a C string
// literal must escape: a quote, a backslash, a newline, a zero byte.
tavi::ErrorInfo crashError(WEV_ERR_ERROR, "E-17", std::string("tray \"2\\3\" jammed\n\0!", 20),
                           "MRI-0042");
tavi::ErrorInfo strangeError(static_cast<WEV_ERR_TYPE>(7), "", "", "");
tavi::PelkLedState statusLed = tavi::PELK_LED_BLINK;
tavi::PelkLedState strayLed = static_cast<tavi::PelkLedState>(9);
tavi::AConfigServer* configServer = nullptr;

// Servers whose client lists are torn, one way each (see tornLists), for
// `info connector clients tornServers[i]` and `print *tornServers[i]`.
constexpr int tornCount = 6;
tavi::AConfigServer* tornServers[tornCount] = {};

// Memory that handles point to although it holds no object: all zero; a
// first word that points to data, not to a virtual table; a first word that
// is no readable address.
alignas(16) unsigned char zeroed[64];
void* plainData[8];
void* notAVtable[4] = {&plainData[4]};
void* unreadableVtable[4] = {reinterpret_cast<void*>(8)};

namespace {

using ClientList = std::vector<std::shared_ptr<tavi::IConfigClient>>;
static_assert(sizeof(ClientList) == 3 * sizeof(void*),
              "a client list is three pointers: start, finish, end of storage");

// AConfigServer::clients_, reached as memory corruption would reach it: an
// explicit instantiation may name a private member.
using ClientsMember = ClientList tavi::AConfigServer::*;
ClientsMember clientsMember();
template <ClientsMember Member>
struct ClientsAccess {
  friend ClientsMember clientsMember() { return Member; }
};
template struct ClientsAccess<&tavi::AConfigServer::clients_>;

std::FILE* expected = nullptr;

// One line as `info connector` prints it: the slot's name, then its content.
void line(const char* slot, const std::string& content) {
  std::fprintf(expected, "%-25s  %s\n", slot, content.c_str());
}

std::string hex(std::uintptr_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%" PRIxPTR, value);
  return text;
}

std::string hex(const void* p) { return hex(reinterpret_cast<std::uintptr_t>(p)); }

std::string counts(long strong) { return "strong " + std::to_string(strong) + ", weak 0"; }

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

// A handle that shares `owner`'s ownership and points to `memory`, which
// holds no object of type I. Nothing calls through it: it is only stored and
// read back by the debugger.
template <class I>
std::shared_ptr<I> pointingAt(const std::shared_ptr<int>& owner, void* memory) {
  return std::shared_ptr<I>(owner, static_cast<I*>(memory));
}

// Hands out the one page it was given, for a control block that is unmapped
// later; frees nothing.
template <class T>
struct PageAllocator {
  using value_type = T;
  void* page;
  explicit PageAllocator(void* p) : page(p) {}
  template <class U>
  PageAllocator(const PageAllocator<U>& other) : page(other.page) {}  // NOLINT: rebinding
  T* allocate(std::size_t) { return static_cast<T*>(page); }
  void deallocate(T*, std::size_t) {}
  template <class U>
  bool operator==(const PageAllocator<U>& other) const { return page == other.page; }
  template <class U>
  bool operator!=(const PageAllocator<U>& other) const { return page != other.page; }
};

// Overwrites the three pointers of `server`'s client list.
void tear(tavi::AConfigServer& server, std::uintptr_t start, std::uintptr_t finish,
          std::uintptr_t end) {
  const std::uintptr_t words[3] = {start, finish, end};
  std::memcpy(static_cast<void*>(&(server.*clientsMember())), words, sizeof words);
}

// The torn servers, each with one client registered before its list is torn;
// their expected lines go to `clients` (`info connector clients`) and
// `prints` (`print`, from $6 on).
void tornLists(const std::shared_ptr<tavi::IConfigClient>& client, std::string& clients,
               std::string& prints) {
  const std::uintptr_t step = sizeof(std::shared_ptr<tavi::IConfigClient>);
  // More entries than any process could hold; the last lies far past the
  // heap, where nothing is mapped.
  const std::uintptr_t huge = sizeof(void*) == 8 ? std::uintptr_t{1} << 36 : std::uintptr_t{1} << 26;
  for (int i = 0; i < tornCount; ++i) {
    auto* server = new connector_test::TestConfigServer();  // never destroyed
    server->registerConfigClient(client);
    auto start = reinterpret_cast<std::uintptr_t>((server->*clientsMember()).data());
    std::uintptr_t finish = 0, end = 0;
    std::string why;
    switch (i) {
      case 0:
        finish = end = start + huge * step;
        why = std::to_string(huge) + " entries, the last at " + hex(finish - step) + " not readable";
        break;
      case 1:
        finish = start - step;
        end = start + step;
        why = "its finish before its start";
        break;
      case 2:
        finish = start + 2 * step;
        end = start + step;
        why = "its finish past the end of its storage";
        break;
      case 3:
        finish = start + step + step / 2;
        end = start + 2 * step;
        why = "not a whole number of " + std::to_string(step) + "-byte entries";
        break;
      case 4:
        end = start + step;
        why = "a null pointer among non-null ones";
        break;
      default:  // a whole list of one entry, in memory that no process has
        start = 2 * step;
        finish = end = start + step;
        why = "1 entry, the first at " + hex(start) + " not readable";
        break;
    }
    tear(*server, start, finish, end);
    tornServers[i] = server;
    clients += "torn client list of connector_test::TestConfigServer at " + hex(tornServers[i]) +
               ": " + why + " (start " + hex(start) + ", finish " + hex(finish) +
               ", end of storage " + hex(end) + ")\n";
    prints += "$" + std::to_string(6 + i) + " = AConfigServer with a torn client list: " + why + "\n";
  }
}

// The second way to crash: every slot is empty, the time service's slot is
// not filled, and the release has begun.
int crashInRelease() {
  using C = tavi::Connector;
  auto server = std::make_shared<connector_test::TestConfigServer>();
  server->registerConfigClient(std::make_shared<connector_test::CountingClient>());
  C::setConfigServer(server);
  C::setPowerServer(std::make_shared<connector_test::StubPowerServer>());
  C::setTimer(std::make_shared<connector_test::StubTimeService>([] { std::abort(); }));
  server.reset();
  for (const char* slot :
       {"ConfigServer", "HardwareAbstractionServer", "PowerServer", "BootAndUDServer",
        "ConnectionServer", "PrintEngineStateServer", "ScanEngineStateServer",
        "TransitionActionServer", "DataLog", "PelkHidServer"}) {
    line(slot, "empty");
  }
  line("Timer",
       "empty; not filled: the release at unload has begun, so getTimer() returns an empty "
       "handle without asking the factory");
  std::fprintf(expected,
               "release at unload: begun (from then on a store keeps nothing and getTimer() "
               "asks no factory)\n");
  std::fclose(expected);
  return 0;  // the release at unload runs after main(), and destroys the time service first
}

}  // namespace

int main(int argc, char** argv) {
  const bool inRelease = argc == 3 && std::strcmp(argv[2], "--in-release") == 0;
  if (argc != 2 && !inRelease) {
    std::fprintf(stderr, "usage: %s EXPECTED-FILE [--in-release]\n", argv[0]);
    return 2;
  }
  expected = std::fopen(argv[1], "w");
  if (expected == nullptr) return 2;
  if (inRelease) return crashInRelease();
  using C = tavi::Connector;

  auto server = std::make_shared<connector_test::TestConfigServer>();
  configServer = server.get();
  auto first = std::make_shared<connector_test::CountingClient>();
  auto second = std::make_shared<connector_test::CountingClient>();
  // The owner that the handles to no object share.
  auto owner = std::make_shared<int>(0);
  server->registerConfigClient(first);
  server->registerConfigClient(second);
  server->registerConfigClient(first);
  server->registerConfigClient(nullptr);
  server->registerConfigClient(pointingAt<tavi::IConfigClient>(owner, notAVtable));
  server->registerConfigClient(pointingAt<tavi::IConfigClient>(owner, unreadableVtable));
  C::setConfigServer(server);

  auto power = std::make_shared<connector_test::StubPowerServer>();
  std::weak_ptr<tavi::IPowerServer> powerWatch1 = power, powerWatch2 = power;
  C::setPowerServer(power);

  // A live object whose handle's control block lies in a page that is
  // unmapped below, once the handle is in the slot.
  const auto pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* page = mmap(nullptr, pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return 2;
  auto boot = std::make_shared<connector_test::StubBootAndUDServer>();
  C::setBootAndUDServer(std::shared_ptr<tavi::IBootAndUDServer>(
      std::allocate_shared<int>(PageAllocator<int>(page), 0), boot.get()));

  C::setConnectionServer(pointingAt<tavi::IConnectionServer>(owner, zeroed));

  auto engine = std::make_shared<connector_test::StubEngineStateServer>();
  C::setPrintEngineStateServer(engine);
  C::setScanEngineStateServer(engine);

  auto both = std::make_shared<LogAndPanel>();
  C::setDataLog(both);
  C::setPelkHidServer(both);
  both.reset();

  C::setTimer(std::make_shared<connector_test::StubTimeService>());

  // A handle that shares the ownership of an object but points to nothing.
  C::setTransitionActionServer(std::shared_ptr<tavi::ITransitionActionServer>(owner, nullptr));

  std::string tornClients, tornPrints;
  tornLists(first, tornClients, tornPrints);

  const std::string owned = counts(owner.use_count());
  line("ConfigServer", held(C::getConfigServer(), "connector_test::TestConfigServer", 0, 1));
  line("HardwareAbstractionServer", "empty");
  line("PowerServer", held(C::getPowerServer(), "connector_test::StubPowerServer", 2, 1));
  line("BootAndUDServer", "connector_test::StubBootAndUDServer at " + hex(boot.get()) +
                              ", control block at " + hex(page) + " not readable");
  line("ConnectionServer", "no live object at " + hex(zeroed) +
                               " (its first word, where an object keeps its virtual table "
                               "pointer, is 0), " + owned);
  line("PrintEngineStateServer",
       held(C::getPrintEngineStateServer(), "connector_test::StubEngineStateServer", 0, 1));
  line("ScanEngineStateServer",
       held(C::getScanEngineStateServer(), "connector_test::StubEngineStateServer", 0, 1));
  line("TransitionActionServer", "empty pointer, owns an object: " + owned);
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
    std::fprintf(expected, "6 clients of connector_test::TestConfigServer at %s:\n",
                 hex(dynamic_cast<tavi::AConfigServer*>(server.get())).c_str());
    std::fprintf(expected, "  [0] %s\n", held(first, client, 0, 0).c_str());
    std::fprintf(expected, "  [1] %s\n", held(second, client, 0, 0).c_str());
    std::fprintf(expected, "  [2] %s\n", held(first, client, 0, 0).c_str());
    std::fprintf(expected, "  [3] empty\n");
    std::fprintf(expected,
                 "  [4] unknown type at %s (its first word %s is not the address of a virtual "
                 "table that GDB has a symbol for), %s\n",
                 hex(notAVtable).c_str(), hex(notAVtable[0]).c_str(), owned.c_str());
    std::fprintf(expected,
                 "  [5] unknown type at %s (its first word 0x8, where an object keeps its "
                 "virtual table pointer, is not readable here), %s\n",
                 hex(unreadableVtable).c_str(), owned.c_str());
  }
  std::fprintf(expected, "$5 = AConfigServer with 6 clients\n");
  std::fputs(tornClients.c_str(), expected);
  std::fputs(tornPrints.c_str(), expected);
  // At most `print elements` entries, then how many more.
  std::fprintf(expected, "6 clients of connector_test::TestConfigServer at %s:\n",
               hex(dynamic_cast<tavi::AConfigServer*>(server.get())).c_str());
  std::fprintf(expected, "  [0] %s\n", held(first, client, 0, 0).c_str());
  std::fprintf(expected, "  [1] %s\n", held(second, client, 0, 0).c_str());
  std::fprintf(expected, "  ... 4 more (set print elements to see them)\n");
  std::fclose(expected);

  munmap(page, pageSize);
  std::abort();
}
