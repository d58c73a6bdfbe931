// A getTimer() whose factory is still running when the process exits and the
// registry's release at unload begins: the fill must keep nothing, so that
// the slot stays empty for the rest of the release and getTimer() answers
// empty from the moment the release has begun.
//
// The program defines the time-service factory itself (its symbols are
// exported, so the library's call binds here). In a child process a thread
// calls getTimer(); the factory holds that call until the exit has begun,
// then answers. Two schedules:
//   - inside the release: the factory answers when the release destroys the
//     Pelk HID stub (the second handle it releases, after the time service),
//     so the fill comes to store after every slot was taken out;
//   - at exit: the factory answers from an exit handler, just before the
//     release begins, so the fill and the release race (under
//     ThreadSanitizer, any unordered access to the slot is reported).
// Then the data log's stub, released after the Pelk HID's, asks getTimer()
// for a time service: it must get none.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "ServiceStubs.h"
#include "connector/Connector.h"
#include "timeservice/ITimeService.h"

namespace {

using quenz::soltra::tavi::Connector;
namespace ts = quenz::proglibs::timeservice;

enum class Answer { InsideTheRelease, AtExit };

// What the child's threads share. Allocated and never freed, so that it stays
// valid through every static destruction of the child's exit.
struct Shared {
  std::mutex mutex;
  std::condition_variable changed;
  bool factoryEntered = false;
  bool mayAnswer = false;
  bool fillReturned = false;
  int fd = -1;

  // Waits, with a bound, for `ready`; false if the bound passed.
  template <class Ready>
  bool waitFor(std::unique_lock<std::mutex>& lock, Ready ready) {
    return changed.wait_for(lock, std::chrono::seconds(10), ready);
  }
  void set(bool Shared::*flag) {
    const std::lock_guard<std::mutex> lock(mutex);
    this->*flag = true;
    changed.notify_all();
  }
};
Shared* shared = nullptr;

void report(const std::string& line) { unload_test::writeOrExit(shared->fd, line + "\n"); }

}  // namespace

// The factory: says it was entered, waits (bounded) until it may answer,
// then answers with a new time service.
std::shared_ptr<ts::ITimeService> ts::ITimeService::GetTimeService() {
  std::unique_lock<std::mutex> lock(shared->mutex);
  shared->factoryEntered = true;
  shared->changed.notify_all();
  if (!shared->waitFor(lock, [] { return shared->mayAnswer; }))
    report("the factory waited in vain");
  return std::make_shared<connector_test::StubTimeService>();
}

namespace {

class FillAcrossRelease : public ::testing::TestWithParam<Answer> {};

TEST_P(FillAcrossRelease, TheFillKeepsNothingAndGetTimerAnswersEmpty) {
  const Answer answer = GetParam();
  const auto child = [answer](int fd) {
    shared = new Shared;
    shared->fd = fd;
    // Released second: it lets the factory answer, then waits for the fill.
    Connector::setPelkHidServer(std::make_shared<connector_test::StubPelkHid>([answer] {
      if (answer == Answer::InsideTheRelease) shared->set(&Shared::mayAnswer);
      std::unique_lock<std::mutex> lock(shared->mutex);
      if (!shared->waitFor(lock, [] { return shared->fillReturned; })) report("no fill returned");
    }));
    // Released third: asks for the time service.
    Connector::setDataLog(std::make_shared<connector_test::StubDataLog>([] {
      report(std::string("getTimer() in the release: ") +
             (Connector::getTimer() ? "a time service" : "empty"));
    }));
    std::thread([] {
      const bool got = Connector::getTimer() != nullptr;
      report(std::string("the fill: ") + (got ? "a time service" : "empty"));
      shared->set(&Shared::fillReturned);
    }).detach();
    {
      std::unique_lock<std::mutex> lock(shared->mutex);
      if (!shared->waitFor(lock, [] { return shared->factoryEntered; })) report("no factory call");
    }
    if (answer == Answer::AtExit) std::atexit([] { shared->set(&Shared::mayAnswer); });
  };
  std::string output;
  ASSERT_NO_FATAL_FAILURE(unload_test::runChild(child, output));
  if (answer == Answer::InsideTheRelease) {
    EXPECT_EQ(output, "the fill: empty\ngetTimer() in the release: empty\n");
  } else {
    // The fill may have stored before the release began; the release then
    // took its object out. Either way nothing is in the slot afterwards.
    EXPECT_NE(output.find("getTimer() in the release: empty\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("waited in vain"), std::string::npos) << output;
    EXPECT_EQ(output.find("no fill returned"), std::string::npos) << output;
  }
}

INSTANTIATE_TEST_SUITE_P(Schedules, FillAcrossRelease,
                         ::testing::Values(Answer::InsideTheRelease, Answer::AtExit),
                         [](const ::testing::TestParamInfo<Answer>& param) {
                           return param.param == Answer::InsideTheRelease ? "InsideTheRelease"
                                                                          : "AtExit";
                         });

}  // namespace
