// Minimal implementations of the service interfaces, for tests that only
// store, fetch and release handles. Each stub runs `onDestroy` (if set) from
// its destructor, so a test can see when and in which order objects die.
#ifndef CONNECTOR_TESTS_SERVICESTUBS_H
#define CONNECTOR_TESTS_SERVICESTUBS_H

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "connector/Connector.h"

namespace connector_test {

namespace tavi = quenz::soltra::tavi;
namespace ts = quenz::proglibs::timeservice;

// Second base of every stub below. Bases die in reverse order, so the hook runs after the stub's
// own part is gone but while the interface base still exists; it must not call into the stub.
struct DestroyHook {
  std::function<void()> onDestroy;
  // Needed for stubs built without an argument: the using-declarations in the stubs do not inherit
  // a default constructor, so the implicit one of each stub calls this.
  DestroyHook() = default;
  explicit DestroyHook(std::function<void()> f) : onDestroy(std::move(f)) {}
  // A copy would run the same hook a second time, so one object's death would count twice.
  DestroyHook(const DestroyHook&) = delete;
  DestroyHook& operator=(const DestroyHook&) = delete;
  ~DestroyHook() {
    // Calling an empty function would throw. A destructor is noexcept by default, so whatever the
    // hook throws ends the program.
    if (onDestroy) onDestroy();
  }
};

struct StubHardwareAbstractionServer : tavi::IHardwareAbstractionServer, DestroyHook {
  using DestroyHook::DestroyHook;
  bool areCoversClosed() const override { return true; }
  int getTrayCount() const override { return 0; }
  bool isPaperPresent(int) const override { return false; }
  double getTemperature(const std::string&) const override { return 0.0; }
};

// Keeps no state besides the hook: after requestPowerMode() the mode read back is still Ready.
// WatchedServer derives from this, and its destructor body finishes before the hook runs.
struct StubPowerServer : tavi::IPowerServer, DestroyHook {
  using DestroyHook::DestroyHook;
  tavi::PowerMode getPowerMode() const override { return tavi::PowerMode::Ready; }
  void requestPowerMode(tavi::PowerMode) override {}
  void resetIdleTimer() override {}
};

struct StubBootAndUDServer : tavi::IBootAndUDServer, DestroyHook {
  using DestroyHook::DestroyHook;
  bool isBootComplete() const override { return true; }
  std::string getBootReason() const override { return "power-on"; }
  std::string getFirmwareVersion() const override { return "0.0"; }
  bool isUpdateInProgress() const override { return false; }
  void requestRestart() override {}
};

struct StubConnectionServer : tavi::IConnectionServer, DestroyHook {
  using DestroyHook::DestroyHook;
  bool isNetworkConnected() const override { return false; }
  std::string getHostName() const override { return "stub"; }
  std::vector<std::string> getActiveInterfaces() const override { return {}; }
  std::vector<std::string> getAddresses(const std::string&) const override { return {}; }
};

// Serves both the print and the scan engine slot in clearableSlots(), as the two share this
// interface.
struct StubEngineStateServer : tavi::IEngineStateServer, DestroyHook {
  using DestroyHook::DestroyHook;
  tavi::EngineState getEngineState() const override { return tavi::EngineState::Idle; }
  bool isReady() const override { return true; }
  int getPendingJobCount() const override { return 0; }
  std::string getErrorText() const override { return {}; }
};

// Requests are dropped, so the state stays "ready" and no transition is ever in progress.
struct StubTransitionActionServer : tavi::ITransitionActionServer, DestroyHook {
  using DestroyHook::DestroyHook;
  std::string getCurrentState() const override { return "ready"; }
  void requestTransition(const std::string&) override {}
  bool isTransitionInProgress() const override { return false; }
};

struct StubDataLog : tavi::ITaviDataLog, DestroyHook {
  using DestroyHook::DestroyHook;
  void logEvent(const std::string&, const std::string&) override {}
  void flush() override {}
  // Stays 0 however many events were logged.
  std::uint64_t getEventCount() const override { return 0; }
};

struct StubPelkHid : tavi::IPelkHid, DestroyHook {
  using DestroyHook::DestroyHook;
  int getLedCount() const override { return 0; }
  // Zero lies in the range of any enumeration, so the cast is valid whatever enumerators exist.
  tavi::PelkLedState getLedState(int) const override { return static_cast<tavi::PelkLedState>(0); }
  void setLedState(int, tavi::PelkLedState) override {}
  bool isKeyPressed(int) const override { return false; }
};

struct StubTimeService : ts::ITimeService, DestroyHook {
  using DestroyHook::DestroyHook;
  // Time stands still: the difference of two readings is 0, so a loop waiting for it to advance
  // would not end.
  std::chrono::nanoseconds monotonicTime() const override { return std::chrono::nanoseconds(0); }
  // A value-initialized time point is the clock's epoch.
  std::chrono::system_clock::time_point wallClockTime() const override { return {}; }
};

}  // namespace connector_test

#endif  // CONNECTOR_TESTS_SERVICESTUBS_H
