// Runs the calling thread, and every thread it starts while pinned, on one
// CPU: the schedule of a single-core device, where a thread woken by another
// usually runs before the waker goes on. Threads started before keep their
// CPUs. The previous affinity is restored on destruction.
#ifndef CONNECTOR_TESTS_ONECPU_H
#define CONNECTOR_TESTS_ONECPU_H

#include <sched.h>

#include <cstddef>

namespace connector_test {

class OneCpu {
 public:
  OneCpu() noexcept {
    CPU_ZERO(&previous_);
    saved_ = ::sched_getaffinity(0, sizeof previous_, &previous_) == 0;
    const int current = ::sched_getcpu();
    std::size_t cpu = current < 0 ? firstOf(previous_) : static_cast<std::size_t>(current);
    if (!CPU_ISSET(cpu, &previous_)) cpu = firstOf(previous_);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pinned_ = saved_ && ::sched_setaffinity(0, sizeof one, &one) == 0;
  }
  ~OneCpu() {
    if (pinned_) ::sched_setaffinity(0, sizeof previous_, &previous_);
  }
  OneCpu(const OneCpu&) = delete;
  OneCpu& operator=(const OneCpu&) = delete;

  // Whether the thread runs on one CPU now (false where affinity cannot be set).
  bool pinned() const noexcept { return pinned_; }

 private:
  static std::size_t firstOf(const cpu_set_t& set) noexcept {
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &set)) return cpu;
    }
    return 0;
  }

  cpu_set_t previous_;
  bool saved_ = false;
  bool pinned_ = false;
};

}  // namespace connector_test

#endif  // CONNECTOR_TESTS_ONECPU_H
