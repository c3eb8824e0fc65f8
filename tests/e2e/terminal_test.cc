// Standard output on a terminal keeps its line buffering: a listing watched
// there appears line by line, however large the buffer the run gives standard
// output when it is a file or a pipe. The run is held at its start-time read
// (tempo_init_sst.txt is a FIFO nobody writes), after the grid-size line and
// before any other output, so the line must have reached the terminal by
// then; fully buffered, it would still wait in the stream.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/fault_support.h"
#include "support/monthly_inputs.h"

namespace sstwalk {
namespace {

using testing::TempDir;

// The controlling side of a new pseudo-terminal; its other side's path is
// what the child opens as standard output.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(fd_, 0) << std::strerror(errno);
    if (fd_ < 0) return;
    EXPECT_EQ(grantpt(fd_), 0) << std::strerror(errno);
    EXPECT_EQ(unlockpt(fd_), 0) << std::strerror(errno);
    if (const char* name = ptsname(fd_)) other_side_ = name;
  }
  ~PseudoTerminal() {
    if (fd_ >= 0) ::close(fd_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  const std::string& other_side() const { return other_side_; }

  // What the terminal shows up to its first newline, or what it showed when
  // `patience` ran out.
  std::string first_line(std::chrono::seconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::string text;
    while (text.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[256];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
    return text.substr(0, text.find('\n') + 1);
  }

 private:
  int fd_ = -1;
  std::string other_side_;
};

TEST(Terminal, TheGridSizeLineReachesATerminalBeforeTheRunGoesOn) {
  TempDir dir;
  testing::write_monthly_files(dir.path(), [](int slot, int) { return 270.0f + static_cast<float>(slot); });
  ASSERT_EQ(mkfifo(dir.file("tempo_init_sst.txt").c_str(), 0600), 0) << std::strerror(errno);
  PseudoTerminal terminal;
  ASSERT_FALSE(terminal.other_side().empty());

  testing::ChildLaunch launch;
  launch.argv = {SSTWALK_BINARY};
  launch.directory = dir.path();
  launch.environment = {"LANG"};
  launch.out = testing::StreamSetup::on(terminal.other_side());
  testing::RunningChild run = testing::start_child(launch);
  // Loading the 24 fields under an emulator takes seconds, not minutes.
  const std::string line = terminal.first_line(std::chrono::seconds(120));
  ::kill(run.pid, SIGKILL);  // still waiting for its start time
  const testing::ChildResult r = testing::finish_child(run);

  // A terminal turns "\n" into "\r\n".
  EXPECT_EQ(line, "          227          351\r\n");
  EXPECT_EQ(r.status, 128 + SIGKILL) << "the run did not wait at its start-time read: " << r.err;
}

}  // namespace
}  // namespace sstwalk
