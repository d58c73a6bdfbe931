// A child process fills every slot and exits normally; the parent reads, line
// by line, what died during the child's exit, in order.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "LibraryLedStateTable.h"
#include "UnloadProbe.h"
#include "UnloadRecorder.h"

namespace {

using unload_test::Event;

std::vector<Event> expectedUnload(int entries) {
  std::vector<Event> expected;
  for (int i = unload_test::kSlotCount - 1; i >= 0; --i)
    expected.push_back({unload_test::kSetUpOrder[i], true});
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

TEST(UnloadAtExit, ReleasesTheSlotsInReverseSetUpOrderWhileTheConversionTableIsWhole) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    const void* entries[8];
    const int count = unloadProbeConversionEntries(entries, 8);
    unload_test::watchConversionTable(entries, count);
    unload_test::writeEventsTo(fds[1]);
    const std::string header = "entries " + std::to_string(count) + "\n";
    if (::write(fds[1], header.data(), header.size()) < 0) ::_exit(3);
    unloadProbeFillEverySlot(&unload_test::record, nullptr);
    std::exit(0);  // static destruction runs, libraries included
  }
  ::close(fds[1]);
  std::string output;
  const bool complete = readToEnd(fds[0], std::chrono::seconds(20), output);
  ::close(fds[0]);
  if (!complete) ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(complete) << "the child did not finish; it wrote:\n" << output;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

  const std::string header = "entries 5\n";
  ASSERT_EQ(output.compare(0, header.size(), header), 0) << output;
  EXPECT_EQ(unload_test::parseEvents(output.substr(header.size())), expectedUnload(5)) << output;
}

// The LED-state name table at exit: destroyed after every slot is released
// and before the conversion table, as its place in the unit that orders the
// library's statics (after the conversion table, before the slots) requires.
TEST(UnloadAtExit, DestroysTheLedStateTableBetweenTheSlotsAndTheConversionTable) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    const void* entries[8];
    const int count = unloadProbeConversionEntries(entries, 8);
    const void* ledEntries[16];
    const int ledCount = unload_test::libraryLedStateEntries(ledEntries, 16);
    unload_test::watchConversionTable(entries, count);
    unload_test::watchLedStateTable(ledEntries, ledCount);
    unload_test::writeEventsTo(fds[1]);
    const std::string header =
        "entries " + std::to_string(count) + " " + std::to_string(ledCount) + "\n";
    if (::write(fds[1], header.data(), header.size()) < 0) ::_exit(3);
    unloadProbeFillEverySlot(&unload_test::record, nullptr);
    std::exit(0);  // static destruction runs, libraries included
  }
  ::close(fds[1]);
  std::string output;
  const bool complete = readToEnd(fds[0], std::chrono::seconds(20), output);
  ::close(fds[0]);
  if (!complete) ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(complete) << "the child did not finish; it wrote:\n" << output;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

  const std::string header = "entries 5 8\n";
  ASSERT_EQ(output.compare(0, header.size(), header), 0)
      << output << "(the second count is the library's LED-state table; -1: not found)";
  std::vector<Event> expected;
  for (int i = unload_test::kSlotCount - 1; i >= 0; --i)
    expected.push_back({unload_test::kSetUpOrder[i], true});
  for (int i = 0; i < 8; ++i) expected.push_back({unload_test::kLedTableEntryFreed, true});
  for (int i = 0; i < 5; ++i) expected.push_back({unload_test::kTableEntryFreed, false});
  EXPECT_EQ(unload_test::parseEvents(output.substr(header.size())), expected) << output;
}

}  // namespace
