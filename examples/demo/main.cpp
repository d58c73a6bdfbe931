// A typical life of the connector library in one controller process, told as
// it happens: start-up stores the services, components fetch them, the time
// service comes from its own library, a configuration change reaches the
// registered clients from two threads, an error is handed from one component
// to another, and shutdown clears the registry.

#include <connector/connector.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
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

// A configuration server with one setting, "panel.led.blink" (a boolean). Its
// client bookkeeping and notification come from AConfigServer; the settings
// are its own.
class DemoConfigServer : public tavi::AConfigServer {
 public:
  ~DemoConfigServer() override { say("    (the configuration server is destroyed)"); }

  void setBool(const std::string& key, bool value) override {
    if (key != "panel.led.blink") throw std::out_of_range(key);
    {
      std::lock_guard<std::mutex> lock(settingsMutex_);
      blink_ = value;
      ++revision_;
    }
    const std::vector<std::string> changed{key};
    notifyObservers([&changed](std::shared_ptr<tavi::IConfigClient> client) {
      client->configurationChanged(changed);
    });
  }
  bool getBool(const std::string& key) const override {
    if (key != "panel.led.blink") throw std::out_of_range(key);
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return blink_;
  }
  std::uint64_t getRevision() const override {
    std::lock_guard<std::mutex> lock(settingsMutex_);
    return revision_;
  }

  // The rest of the catalogue: this demo holds no other setting.
  bool hasSetting(const std::string& key) const override { return key == "panel.led.blink"; }
  std::vector<std::string> listSettings() const override { return {"panel.led.blink"}; }
  std::vector<std::string> listSettingsUnder(const std::string& prefix) const override {
    return std::string("panel.led.blink").compare(0, prefix.size(), prefix) == 0
               ? std::vector<std::string>{"panel.led.blink"}
               : std::vector<std::string>{};
  }
  tavi::SettingType getSettingType(const std::string&) const override {
    return tavi::SettingType::Boolean;
  }
  std::string getDescription(const std::string&) const override {
    return "Whether the panel's LED blinks while a job runs";
  }
  std::string getUnit(const std::string&) const override { return {}; }
  bool isReadOnly(const std::string&) const override { return false; }
  bool isPersistent(const std::string&) const override { return false; }
  bool getDefaultBool(const std::string&) const override { return false; }
  std::int64_t getInt(const std::string& k) const override { throw std::out_of_range(k); }
  void setInt(const std::string& k, std::int64_t) override { throw std::out_of_range(k); }
  std::int64_t getDefaultInt(const std::string& k) const override { throw std::out_of_range(k); }
  std::int64_t getIntMinimum(const std::string& k) const override { throw std::out_of_range(k); }
  std::int64_t getIntMaximum(const std::string& k) const override { throw std::out_of_range(k); }
  double getReal(const std::string& k) const override { throw std::out_of_range(k); }
  void setReal(const std::string& k, double) override { throw std::out_of_range(k); }
  double getDefaultReal(const std::string& k) const override { throw std::out_of_range(k); }
  double getRealMinimum(const std::string& k) const override { throw std::out_of_range(k); }
  double getRealMaximum(const std::string& k) const override { throw std::out_of_range(k); }
  std::string getText(const std::string& k) const override { throw std::out_of_range(k); }
  void setText(const std::string& k, const std::string&) override { throw std::out_of_range(k); }
  std::string getDefaultText(const std::string& k) const override { throw std::out_of_range(k); }
  std::size_t getTextMaxLength(const std::string& k) const override { throw std::out_of_range(k); }
  std::string getChoice(const std::string& k) const override { throw std::out_of_range(k); }
  void setChoice(const std::string& k, const std::string&) override { throw std::out_of_range(k); }
  std::string getDefaultChoice(const std::string& k) const override { throw std::out_of_range(k); }
  std::vector<std::string> getChoices(const std::string& k) const override {
    throw std::out_of_range(k);
  }
  void resetToDefault(const std::string& key) override { setBool(key, false); }
  void resetAllToDefaults() override { setBool("panel.led.blink", false); }
  void beginChanges() override {}
  void commitChanges() override {}
  void discardChanges() override {}
  void save() override {}
  void reload() override {}

 private:
  mutable std::mutex settingsMutex_;
  bool blink_ = false;
  std::uint64_t revision_ = 0;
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
  say("1. Start-up: the composition code creates the services and stores them.");
  tavi::Connector::setPowerServer(std::make_shared<PowerServer>());
  tavi::Connector::setPrintEngineStateServer(std::make_shared<EngineStateServer>("print"));
  tavi::Connector::setScanEngineStateServer(std::make_shared<EngineStateServer>("scan"));
  tavi::Connector::setPelkHidServer(std::make_shared<PanelHid>());
  tavi::Connector::setDataLog(std::make_shared<DataLog>());
  auto configServer = std::make_shared<DemoConfigServer>();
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
    auto change = [](bool value, const char* name) {
      threadName = name;
      tavi::Connector::getConfigServer()->setBool("panel.led.blink", value);
    };
    std::future<void> first = std::async(std::launch::async, change, true, "thread A");
    std::future<void> second = std::async(std::launch::async, change, false, "thread B");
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
  tavi::Connector::getConfigServer()->setBool("panel.led.blink", true);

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
