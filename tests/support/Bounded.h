// Runs tasks on threads of their own and waits for them with a bound: a task
// that does not finish in time fails the test and ends the program, rather
// than leaving it hanging on a thread that cannot be abandoned safely.
#ifndef CONNECTOR_TESTS_BOUNDED_H
#define CONNECTOR_TESTS_BOUNDED_H

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <vector>

namespace connector_test {

// Generous enough for ThreadSanitizer on a loaded machine.
constexpr std::chrono::seconds kTaskBound(60);

inline void waitBounded(std::future<void>& task, std::chrono::seconds bound, const char* what) {
  if (task.wait_for(bound) != std::future_status::ready) {
    ADD_FAILURE() << what << " did not finish in time";
    std::fprintf(stderr, "%s did not finish in time: giving up\n", what);
    std::_Exit(EXIT_FAILURE);
  }
  task.get();  // rethrows what the task threw
}

inline void runConcurrently(const std::vector<std::function<void()>>& tasks) {
  std::vector<std::future<void>> running;
  for (const auto& task : tasks) running.push_back(std::async(std::launch::async, task));
  for (auto& r : running) waitBounded(r, kTaskBound, "a thread of the test");
}

}  // namespace connector_test

#endif  // CONNECTOR_TESTS_BOUNDED_H
