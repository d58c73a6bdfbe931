// The engine of the schedule points (SchedulePoint.h). Built into the library
// only with CONNECTOR_SCHEDULE_POINTS, and into the test programs for the
// points of the header-only code they compile.
#include "schedule/SchedulePoint.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#ifndef CONNECTOR_SCHEDULE_POINTS_OWNER
#define CONNECTOR_SCHEDULE_POINTS_OWNER "this program"
#endif

namespace quenz {
namespace soltra {
namespace tavi {
namespace schedule {
namespace {

// Trivially destructible, so that points reached during static destruction
// read valid state.
struct Settings {
  bool on;
  std::uint64_t seed;
};

Settings readSettings() noexcept {
  // Read once, by the first schedule point, under the guard of settings()'s
  // static; nothing in these test programs changes the environment.
  const char* text = std::getenv("CONNECTOR_PAUSES");  // NOLINT(concurrency-mt-unsafe)
  if (text == nullptr || *text == '\0') return Settings{false, 0};
  std::uint64_t seed = 0;
  if (std::strcmp(text, "random") == 0) {
    seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  } else {
    char* end = nullptr;
    seed = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0') {
      static_cast<void>(std::fprintf(
          stderr, "CONNECTOR_PAUSES=%s is neither a number nor \"random\": no pauses\n", text));
      return Settings{false, 0};
    }
  }
  if (seed == 0) return Settings{false, 0};
  static_cast<void>(
      std::fprintf(stderr,
                   "schedule points of " CONNECTOR_SCHEDULE_POINTS_OWNER
                   ": random pauses, seed %llu (CONNECTOR_PAUSES=%llu replays them)\n",
                   static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed)));
  return Settings{true, seed};
}

const Settings& settings() noexcept {
  static const Settings read = readSettings();
  return read;
}

std::uint64_t splitMix(std::uint64_t x) noexcept {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30U)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27U)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31U);
}

std::atomic<std::uint64_t> threadsSeen{0};
std::atomic<unsigned long long> pauses{0};
thread_local std::uint64_t state = 0;  // 0: this thread has drawn nothing yet

}  // namespace

void point() noexcept {
  const Settings& s = settings();
  if (!s.on) return;
  if (state == 0) state = splitMix(s.seed ^ splitMix(threadsSeen.fetch_add(1) + 1)) | 1U;
  // xorshift64
  state ^= state << 13U;
  state ^= state >> 7U;
  state ^= state << 17U;
  const std::uint64_t draw = state >> 32U;
  switch (draw % 16U) {
    case 0:
    case 1:
    case 2:
    case 3:
      pauses.fetch_add(1, std::memory_order_relaxed);
      std::this_thread::yield();
      break;
    case 4:
      pauses.fetch_add(1, std::memory_order_relaxed);
      std::this_thread::sleep_for(std::chrono::microseconds((draw >> 8U) % 300U));
      break;
    default:
      break;
  }
}

unsigned long long pausesMade() noexcept { return pauses.load(std::memory_order_relaxed); }

}  // namespace schedule
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz
