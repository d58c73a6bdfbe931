// A process that saves generation after generation, killed at random moments:
// the file always holds one whole generation, and never one older than the
// last that a save() reported done.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>

#include "SettingsTables.h"
#include "TempFolder.h"
#include "connector/settings/FileSettingsStore.h"

namespace settings_test {
namespace {

using quenz::soltra::tavi::FileSettingsStore;

constexpr int kRounds = 30;
constexpr int kSettings = 200;  // a file of some kilobytes: a save takes a while
// The bound on any wait for the child; generous for sanitizers and qemu.
constexpr int kWaitMilliseconds = 30000;

// Generation `g`: every setting's value tells g, so that a file that held
// parts of two generations would not load as either.
StoredSettings generation(std::int64_t g) {
  StoredSettings settings;
  settings["generation"] = integer(g);
  for (int i = 0; i < kSettings; ++i) {
    const std::string n = std::to_string(i);
    settings["counter." + n] = integer(g * 1000 + i);
    settings["label." + n] = text("generation " + std::to_string(g) + ", setting " + n);
  }
  return settings;
}

// The child: saves generations `first`, `first + 1`, ... for ever, and after
// each save() returns writes its number to `fd`. Exits with 2 if a save throws.
[[noreturn]] void saveForEver(const std::string& path, std::int64_t first, int fd) {
  FileSettingsStore store(path);
  for (std::int64_t g = first;; ++g) {
    try {
      store.save(generation(g));
    } catch (...) {
      ::_exit(2);
    }
    if (::write(fd, &g, sizeof g) != static_cast<ssize_t>(sizeof g)) ::_exit(3);
  }
}

// Reads one generation number from `fd`, waiting at most the bound.
bool readGeneration(int fd, std::int64_t& g) {
  std::size_t got = 0;
  char* bytes = reinterpret_cast<char*>(&g);
  while (got < sizeof g) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, kWaitMilliseconds);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = ::read(fd, bytes + got, sizeof g - got);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

TEST(FileSettingsStoreKilled, AlwaysHoldsOneWholeGenerationNoOlderThanTheLastReported) {
  TempFolder folder;
  const std::string path = folder.file("settings.conf");
  std::mt19937 random(1311);
  std::int64_t reported = 0;  // the last generation a save() reported done
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      saveForEver(path, reported + 1, fds[1]);
    }
    ::close(fds[1]);
    // Let it report 1 to 3 saves, then kill it up to 3 ms later: mostly in
    // the middle of a save, at a moment that differs from round to round.
    const int saves = 1 + static_cast<int>(random() % 3);
    bool heard = true;
    for (int i = 0; i < saves && heard; ++i) heard = readGeneration(fds[0], reported);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // What it reported before it died is still in the pipe.
    std::int64_t g = 0;
    while (::read(fds[0], &g, sizeof g) == static_cast<ssize_t>(sizeof g)) reported = g;
    ::close(fds[0]);
    ASSERT_TRUE(heard) << "the child reported no save in time";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child ended by itself, status " << status;

    const StoredSettings stored = FileSettingsStore(path).load();
    ASSERT_EQ(stored.count("generation"), 1U);
    const std::int64_t held = stored.at("generation").integer;
    // The one reported last, or the one it was saving when it died.
    EXPECT_TRUE(held == reported || held == reported + 1)
        << "holds generation " << held << ", last reported " << reported;
    EXPECT_TRUE(sameSettings(stored, generation(held))) << "not one whole generation";
    reported = held;
  }
}

}  // namespace
}  // namespace settings_test
