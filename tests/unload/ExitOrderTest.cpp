// A child process fills every slot and exits normally; the parent reads, line
// by line, what died during the child's exit, in order.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "LibraryLedStateTable.h"
#include "RegistryCallerEvents.h"
#include "UnloadProbe.h"
#include "UnloadRecorder.h"

namespace {

using unload_test::Event;

// The slots in reverse set-up order, then `ledEntries` entries of the LED-state
// table, then `entries` entries of the conversion table.
std::vector<Event> expectedUnload(int entries, int ledEntries) {
  std::vector<Event> expected;
  for (int i = unload_test::kSlotCount - 1; i >= 0; --i)
    expected.push_back({unload_test::kSetUpOrder[i], true});
  for (int i = 0; i < ledEntries; ++i) expected.push_back({unload_test::kLedTableEntryFreed, true});
  for (int i = 0; i < entries; ++i) expected.push_back({unload_test::kTableEntryFreed, false});
  return expected;
}

// Reads `fd` to its end, for at most `limit`.
bool readToEnd(int fd, std::chrono::seconds limit, std::string& out) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[512];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) return true;
    if (got < 0) return false;
    out.append(buffer, static_cast<std::size_t>(got));
  }
}

// Runs `child` in a child process, given the write end of a pipe, and then
// exits that process normally, so that static destruction runs, libraries
// included. Collects what the child wrote, for at most 20 seconds, and fails
// unless the child finished in that time and exited with status 0.
void runChild(const std::function<void(int fd)>& child, std::string& output) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(fds[0]);
    child(fds[1]);
    std::exit(0);
  }
  ::close(fds[1]);
  const bool complete = readToEnd(fds[0], std::chrono::seconds(20), output);
  ::close(fds[0]);
  if (!complete) ::kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(complete) << "the child did not finish; it wrote:\n" << output;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// Writes `text` to `fd`; a child that cannot ends with status 3.
void writeOrExit(int fd, const std::string& text) {
  if (::write(fd, text.data(), text.size()) < 0) ::_exit(3);
}

TEST(UnloadAtExit, ReleasesTheSlotsInReverseSetUpOrderWhileTheConversionTableIsWhole) {
  const auto child = [](int fd) {
    const void* entries[8];
    const int count = unloadProbeConversionEntries(entries, 8);
    unload_test::watchConversionTable(entries, count);
    unload_test::writeEventsTo(fd);
    writeOrExit(fd, "entries " + std::to_string(count) + "\n");
    unloadProbeFillEverySlot(&unload_test::record, nullptr);
  };
  std::string output;
  ASSERT_NO_FATAL_FAILURE(runChild(child, output));

  const std::string header = "entries 5\n";
  ASSERT_EQ(output.compare(0, header.size(), header), 0) << output;
  EXPECT_EQ(unload_test::parseEvents(output.substr(header.size())), expectedUnload(5, 0)) << output;
}

// The LED-state name table at exit: destroyed after every slot is released
// and before the conversion table, as its place in the unit that orders the
// library's statics (after the conversion table, before the slots) requires.
TEST(UnloadAtExit, DestroysTheLedStateTableBetweenTheSlotsAndTheConversionTable) {
  const auto child = [](int fd) {
    const void* entries[8];
    const int count = unloadProbeConversionEntries(entries, 8);
    const void* ledEntries[16];
    const int ledCount = unload_test::libraryLedStateEntries(ledEntries, 16);
    unload_test::watchConversionTable(entries, count);
    unload_test::watchLedStateTable(ledEntries, ledCount);
    unload_test::writeEventsTo(fd);
    writeOrExit(fd, "entries " + std::to_string(count) + " " + std::to_string(ledCount) + "\n");
    unloadProbeFillEverySlot(&unload_test::record, nullptr);
  };
  std::string output;
  ASSERT_NO_FATAL_FAILURE(runChild(child, output));

  const std::string header = "entries 5 8\n";
  ASSERT_EQ(output.compare(0, header.size(), header), 0)
      << output << "(the second count is the library's LED-state table; -1: not found)";
  EXPECT_EQ(unload_test::parseEvents(output.substr(header.size())), expectedUnload(5, 8)) << output;
}

// Services whose destructors call the registry while it releases them: each
// sees every slot empty (getTimer() asks no factory), and what it stores is
// dropped at once, so nothing outlives the release. Under ASan this also shows
// that no call reads a destroyed slot.
TEST(UnloadAtExit, RegistryCallsFromReleasedServicesSeeEmptySlotsAndKeepNothing) {
  const auto child = [](int fd) {
    const void* entries[8];
    const int count = unloadProbeConversionEntries(entries, 8);
    unload_test::watchConversionTable(entries, count);
    unload_test::writeEventsTo(fd);
    unloadProbeFillWithRegistryCallers(&unload_test::record);
  };
  std::string output;
  ASSERT_NO_FATAL_FAILURE(runChild(child, output));
  EXPECT_EQ(unload_test::parseEvents(output), unload_test::registryCallerEvents()) << output;
}

}  // namespace
