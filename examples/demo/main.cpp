// A typical life of the connector library in one controller process, told as
// it happens: start-up stores the services, components fetch them, the time
// service comes from its own library, a configuration change reaches the
// registered clients from two threads and is saved to the settings file, an
// error is handed from one component to another, and shutdown clears the
// registry.

#include <connector/connector.h>
#include <connector/settings/SettingsServer.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tavi = quenz::soltra::tavi;
namespace vexa = quenz::iface::vexa;

namespace {

std::mutex printMutex;
thread_local std::string threadName = "the main thread";

void say(const std::string& line) {
  std::lock_guard<std::mutex> lock(printMutex);
  std::cout << line << std::endl;
}

// --- The services of this little controller --------------------------------

class PowerServer : public tavi::IPowerServer {
 public:
  ~PowerServer() override { say("    (the power server is destroyed)"); }
  tavi::PowerMode getPowerMode() const override { return mode_; }
  void requestPowerMode(tavi::PowerMode mode) override { mode_ = mode; }
  void resetIdleTimer() override {}

 private:
  tavi::PowerMode mode_ = tavi::PowerMode::Ready;
};

class EngineStateServer : public tavi::IEngineStateServer {
 public:
  explicit EngineStateServer(std::string engine) : engine_(std::move(engine)) {}
  ~EngineStateServer() override {
    say("    (the " + engine_ + "-engine state server is destroyed)");
  }
  tavi::EngineState getEngineState() const override { return tavi::EngineState::Idle; }
  bool isReady() const override { return true; }
  int getPendingJobCount() const override { return 0; }
  std::string getErrorText() const override { return {}; }

 private:
  std::string engine_;
};

// Left in the registry at shutdown on purpose: the library releases it as it
// unloads, after main() has returned, so it reports with a plain write.
class DataLog : public tavi::ITaviDataLog {
 public:
  // Runs as the library unloads, when the registry has already emptied its
  // slots: a last entry would want a time stamp, and getTimer() safely says
  // there is no time service any more.
  ~DataLog() override {
    std::fputs("    (the data log, left in the registry, is released as the library unloads;\n",
               stdout);
    std::fputs(tavi::Connector::getTimer()
                   ? "     it still finds a time service for its last entry?!)\n"
                   : "     the registry, releasing, gives it no time service: it writes no stamp)\n",
               stdout);
  }
  void logEvent(const std::string&, const std::string&) override { ++events_; }
  void flush() override {}
  std::uint64_t getEventCount() const override { return events_; }

 private:
  std::atomic<std::uint64_t> events_{0};
};

class PanelHid : public tavi::IPelkHid {
 public:
  ~PanelHid() override { say("    (the panel is destroyed)"); }
  int getLedCount() const override { return 1; }
  tavi::PelkLedState getLedState(int) const override { return led_; }
  void setLedState(int, tavi::PelkLedState state) override { led_ = state; }
  bool isKeyPressed(int) const override { return false; }

 private:
  std::atomic<tavi::PelkLedState> led_{tavi::PELK_LED_OFF};  // set from notifying threads
};

// The configuration server: the settings engine with this controller's
// catalogue (two settings, whether the panel's and the scanner's LEDs blink,
// kept across restarts) and the file that keeps it. Validation, batches, the revision, notifying the
// clients and a save that survives a power cut are the engine's.
class DemoConfigServer : public tavi::SettingsServer {
 public:
  explicit DemoConfigServer(const std::string& path)
      : tavi::SettingsServer(std::make_shared<tavi::FileSettingsStore>(path)) {
    defineBool("panel.led.blink", false)
        .description("Whether the panel's LED blinks while a job runs")
        .persistent();
    defineBool("scan.led.blink", false)
        .description("Whether the scanner's LED blinks while it scans")
        .persistent();
    reload();  // a first start: the file does not exist yet, the default holds
  }
  ~DemoConfigServer() override { say("    (the configuration server is destroyed)"); }
};

// A folder of its own for the settings file, removed at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "connector-demo-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch folder");
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A component that follows the configuration: the panel's LED keeper.
// A component that follows one setting. Its subscription is its last
// member: destroying the keeper ends the subscription first, and waits for a
// notification still running on another thread, before name_ goes.
class LedKeeper {
 public:
  LedKeeper(std::string name, std::shared_ptr<tavi::IConfigServer> server)
      : name_(std::move(name)),
        subscription_(std::move(server),
                      [this](const std::vector<std::string>& keys) { configurationChanged(keys); }) {}
  // Unregisters; once this returns, the keeper is never called again.
  void stop() { subscription_.reset(); }

 private:
  void configurationChanged(const std::vector<std::string>& keys) {
    const bool blink = tavi::Connector::getConfigServer()->getBool(keys.front());
    const auto panel = tavi::Connector::getPelkHidServer();
    const tavi::PelkLedState state = blink ? tavi::PELK_LED_BLINK : tavi::PELK_LED_ON;
    panel->setLedState(0, state);
    std::ostringstream line;
    line << "    " << name_ << " hears that " << keys.front() << " changed (on " << threadName
         << ") and sets the LED to " << tavi::pelkLedStateNames.stateToName.at(state);
    say(line.str());
  }

  std::string name_;
  tavi::ConfigSubscription subscription_;
};

std::string describe(const tavi::ErrorInfo& info) {
  std::ostringstream text;
  text << "type " << info.type << ", code \"" << info.code << "\", message \"" << info.message
       << "\", mri \"" << info.mri << "\"";
  return text.str();
}

}  // namespace

int main() {
  const ScratchFolder folder;
  const std::string settingsFile = folder.file("settings.conf");
  say("1. Start-up: the composition code creates the services and stores them.");
  tavi::Connector::setPowerServer(std::make_shared<PowerServer>());
  tavi::Connector::setPrintEngineStateServer(std::make_shared<EngineStateServer>("print"));
  tavi::Connector::setScanEngineStateServer(std::make_shared<EngineStateServer>("scan"));
  tavi::Connector::setPelkHidServer(std::make_shared<PanelHid>());
  tavi::Connector::setDataLog(std::make_shared<DataLog>());
  auto configServer = std::make_shared<DemoConfigServer>(settingsFile);
  tavi::Connector::setConfigServer(configServer);
  configServer.reset();  // from now on the registry holds the server
  say("   Stored: power, print-engine state, scan-engine state, Pelk HID, data log,"
      " configuration.");

  say("2. Components fetch the services as they need them.");
  {
    const auto power = tavi::Connector::getPowerServer();
    say(std::string("   The job component finds the power server; the device is ") +
        (power->getPowerMode() == tavi::PowerMode::Ready ? "ready." : "not ready."));
    const auto print = tavi::Connector::getPrintEngineStateServer();
    const auto scan = tavi::Connector::getScanEngineStateServer();
    say(std::string("   Print and scan engine state are two services: ") +
        (print.get() != scan.get() ? "two different objects." : "the same object?!"));
    say("   Nobody stored a connection server, so fetching one gives " +
        std::string(tavi::Connector::getConnectionServer() ? "a handle." : "an empty handle."));
    tavi::Connector::getDataLog()->logEvent("job", "job 1 printed");
  }

  say("3. The first getTimer() asks the time-service library for its time service.");
  {
    const auto timer = tavi::Connector::getTimer();
    const auto again = tavi::Connector::getTimer();
    say(std::string("   Got ") + (timer ? "a time service" : "nothing") +
        (timer.get() == again.get() ? "; the next call hands out the same one." : "."));
    const auto start = timer->monotonicTime();
    const auto now = timer->monotonicTime();
    say(std::string("   Its monotonic clock ") + (now >= start ? "runs forward." : "went back!"));
  }

  say("4. Two components subscribe to the configuration server.");
  LedKeeper ledKeeperA("the LED keeper", tavi::Connector::getConfigServer());
  LedKeeper ledKeeperB("the status monitor", tavi::Connector::getConfigServer());

  say("5. The configuration changes, from two threads at once; each change reaches both.");
  {
    auto change = [](const char* key, const char* name) {
      threadName = name;
      tavi::Connector::getConfigServer()->setBool(key, true);
    };
    std::future<void> first = std::async(std::launch::async, change, "panel.led.blink", "thread A");
    std::future<void> second = std::async(std::launch::async, change, "scan.led.blink", "thread B");
    if (first.wait_for(std::chrono::seconds(10)) != std::future_status::ready ||
        second.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      say("   A notification did not finish in time.");
      return 1;
    }
    first.get();
    second.get();
    say("   Revision of the configuration now: " +
        std::to_string(tavi::Connector::getConfigServer()->getRevision()));
  }
  ledKeeperB.stop();
  say("   The status monitor ends its subscription (which waits for a notification still running");
  say("   on another thread); the next change reaches the LED keeper alone:");
  tavi::Connector::getConfigServer()->setBool("panel.led.blink", false);
  tavi::Connector::getConfigServer()->save();
  {
    std::ifstream file(settingsFile);
    std::string line;
    while (std::getline(file, line))
      if (line.find(".led.blink ") != std::string::npos)
        say("   The server saves the settings; its file holds the line \"" + line + "\".");
  }

  say("6. The scan component meets an error of the interface library and hands it on.");
  {
    const vexa::Error error(vexa::ERROR_TYPE_WARNING, "SCN-0042", "document feeder nearly empty",
                            "mri:scan/feeder");
    const tavi::ErrorInfo record(error);  // converts the type through the shared table
    say("   The record carries " + describe(record));
    tavi::ErrorInfo received = record;  // the next component keeps its own copy
    say("   The job component receives " + describe(received));
    const tavi::ErrorInfo unknown(vexa::Error(vexa::ERROR_TYPE_DEBUG, "DBG-1", "trace", ""));
    say("   A debug trace has no entry in the table and converts to type " +
        std::to_string(unknown.type) + " (none).");
  }

  say("7. Shutdown: the LED keeper stops, the composition code clears the slots (all but the"
      " data log).");
  ledKeeperA.stop();
  tavi::Connector::clearPowerServer();
  tavi::Connector::clearPrintEngineStateServer();
  tavi::Connector::clearScanEngineStateServer();
  tavi::Connector::clearPelkHidServer();
  tavi::Connector::clearConfigServer();
  tavi::Connector::setTimer(nullptr);
  say("   The cleared slots are empty again: " +
      std::string(tavi::Connector::getPowerServer() || tavi::Connector::getConfigServer()
                      ? "no, something is left."
                      : "yes."));
  say("8. main() returns; what is left in the registry is released as the library unloads.");
  return 0;
}
