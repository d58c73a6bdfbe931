// A child process that exits normally, so that its static destruction runs,
// libraries included, and writes what it sees to a pipe that the test reads
// with a bound.
#ifndef CONNECTOR_TESTS_CHILDPROCESS_H
#define CONNECTOR_TESTS_CHILDPROCESS_H

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

namespace unload_test {

// Reads `fd` to its end, for at most `limit`.
inline bool readToEnd(int fd, std::chrono::seconds limit, std::string& out) {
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
// exits that process normally. Collects what the child wrote, for at most
// 20 seconds, and fails unless the child finished in that time and exited
// with status 0 (a sanitizer's report ends it with another).
inline void runChild(const std::function<void(int fd)>& child, std::string& output) {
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
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "status " << status << "; the child wrote:\n"
      << output;
}

// Writes `text` to `fd`; a child that cannot ends with status 3.
inline void writeOrExit(int fd, const std::string& text) {
  if (::write(fd, text.data(), text.size()) < 0) ::_exit(3);
}

}  // namespace unload_test

#endif  // CONNECTOR_TESTS_CHILDPROCESS_H
