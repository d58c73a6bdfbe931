// A thread still asking for the time service when main() returns: the
// time-service factory answers only as the process exits, when the library's
// release at unload may already have emptied the slot. The answer must not
// land in the emptied slot: a data log released after the time service asks
// getTimer() and must find no service. The program exits with status 1 if it
// finds one.
#include <connector/connector.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tavi = quenz::soltra::tavi;
namespace ts = quenz::proglibs::timeservice;

namespace {

// Shared by the threads through the process's exit, so never destroyed.
struct Exit {
  std::mutex mutex;
  std::condition_variable changed;
  bool begun = false;
  bool factoryEntered = false;
  bool fillReturned = false;
};
Exit* const exiting = new Exit;

void set(bool Exit::*flag) {
  std::lock_guard<std::mutex> lock(exiting->mutex);
  exiting->*flag = true;
  exiting->changed.notify_all();
}
bool waitFor(bool Exit::*flag) {
  std::unique_lock<std::mutex> lock(exiting->mutex);
  return exiting->changed.wait_for(lock, std::chrono::seconds(10),
                                   [flag] { return exiting->*flag; });
}

struct Clock : ts::ITimeService {
  std::chrono::nanoseconds monotonicTime() const override { return std::chrono::nanoseconds(1); }
  std::chrono::system_clock::time_point wallClockTime() const override {
    return std::chrono::system_clock::time_point();
  }
};

// Released by the library at unload, after the time service: waits for the
// fill, then asks the registry once more.
class LastWords : public tavi::ITaviDataLog {
 public:
  ~LastWords() override {
    if (!waitFor(&Exit::fillReturned)) std::puts("the fill did not return in time");
    const bool timer = tavi::Connector::getTimer() != nullptr;
    std::printf("getTimer() in the release at unload: %s\n", timer ? "a time service" : "empty");
    std::fflush(stdout);
    if (timer) ::_exit(1);
  }
  void logEvent(const std::string&, const std::string&) override {}
  void flush() override {}
  std::uint64_t getEventCount() const override { return 0; }
};

}  // namespace

// The platform's factory, as slow as it may be at shutdown: it answers once
// the process has begun to exit. (The program exports it, so the library's
// call binds here.)
std::shared_ptr<ts::ITimeService> ts::ITimeService::GetTimeService() {
  set(&Exit::factoryEntered);
  if (!waitFor(&Exit::begun)) std::puts("the exit never began");
  return std::make_shared<Clock>();
}

int main() {
  ::alarm(30);
  tavi::Connector::setDataLog(std::make_shared<LastWords>());
  std::thread([] {
    const bool got = tavi::Connector::getTimer() != nullptr;
    std::printf("the late getTimer(): %s\n", got ? "a time service (before the release)" : "empty");
    std::fflush(stdout);
    set(&Exit::fillReturned);
  }).detach();
  if (!waitFor(&Exit::factoryEntered)) return 2;
  std::atexit([] { set(&Exit::begun); });  // runs before the library's release
  return 0;
}
