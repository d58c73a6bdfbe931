// Schedule points: the places where the library synchronises threads (each
// lock, unlock, wake-up and flag store). In a build with the test-only option
// CONNECTOR_SCHEDULE_POINTS, each is a call that may yield or sleep a short,
// random time, so that the concurrency tests meet the interleavings of a
// loaded or single-core device; in every other build it is nothing at all.
//
// The pauses are off unless the environment variable CONNECTOR_PAUSES holds
// a seed (a decimal number other than 0), or "random" for a seed of the
// clock's; the seed is printed to standard error once per copy of the engine
// (the library's, named by CONNECTOR_SCHEDULE_POINTS_OWNER, and a test
// program's own),
// so that a failing run can be replayed: each thread draws its pauses from
// the seed and the order in which it first reached a schedule point.
#ifndef CONNECTOR_SRC_SCHEDULE_SCHEDULEPOINT_H
#define CONNECTOR_SRC_SCHEDULE_SCHEDULEPOINT_H

#if defined(CONNECTOR_SCHEDULE_POINTS)

namespace quenz {
namespace soltra {
namespace tavi {
namespace schedule {

// Yields, sleeps up to a few hundred microseconds, or returns at once, as the
// seed decides. Never throws; safe during static destruction.
__attribute__((visibility("hidden"))) void point() noexcept;

// How many pauses (yields and sleeps) this copy of the engine has made, for
// the engine's own test.
__attribute__((visibility("hidden"))) unsigned long long pausesMade() noexcept;

}  // namespace schedule
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz

#define CONNECTOR_SCHEDULE_POINT() ::quenz::soltra::tavi::schedule::point()

#else

#define CONNECTOR_SCHEDULE_POINT() static_cast<void>(0)

#endif

#endif  // CONNECTOR_SRC_SCHEDULE_SCHEDULEPOINT_H
