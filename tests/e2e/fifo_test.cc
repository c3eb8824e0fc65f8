// FOR016 naming a FIFO: the records stream to the program reading it, byte
// for byte what a regular file receives, and a reader that goes away ends the
// run with error 32 (broken pipe) and the usual report. (A FIFO that no
// program reads is a row of fault_test.)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/fault_support.h"
#include "support/monthly_inputs.h"

namespace sstwalk {
namespace {

using testing::ChildLaunch;
using testing::ChildResult;
using testing::TempDir;

constexpr size_t kRecordFileBytes = 1589760;

void make_inputs(const TempDir& dir) {
  testing::write_monthly_files(dir.path(), [](int slot, int k) {
    return 271.0f + static_cast<float>(slot) + static_cast<float>(k % 89) * 0.125f;
  });
  testing::write_file(dir.file("tempo_init_sst.txt"), "0\n");
}

ChildLaunch sstwalk_in(const TempDir& dir, const std::string& for016) {
  ChildLaunch launch;
  launch.argv = {SSTWALK_BINARY};
  launch.directory = dir.path();
  launch.environment = {"FOR016=" + for016, "LANG"};
  launch.out = testing::StreamSetup::on("/dev/null");
  return launch;
}

// The reading end of the FIFO, open before sstwalk starts (so that its open
// finds a reader). It is opened without waiting for a writer, so a read
// returns 0 both before sstwalk opens the FIFO and after it closes it.
class FifoReader {
 public:
  explicit FifoReader(const std::string& path) {
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // not the runs' own
    EXPECT_GE(fd_, 0) << std::strerror(errno);
  }
  ~FifoReader() { close(); }
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;

  // Reads until `limit` bytes have come, or the writer has closed the FIFO
  // after writing something (a read of 0 before that only means that it has
  // not opened it yet), or `patience` has passed.
  std::string read(size_t limit, std::chrono::seconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::string bytes;
    char buffer[65536];
    while (fd_ >= 0 && bytes.size() < limit && std::chrono::steady_clock::now() < deadline) {
      const size_t want = std::min(sizeof buffer, limit - bytes.size());
      const ssize_t n = ::read(fd_, buffer, want);
      if (n > 0) {
        bytes.append(buffer, static_cast<size_t>(n));
      } else if (n == 0 && !bytes.empty()) {
        break;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    return bytes;
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

TEST(Fifo, RecordsStreamToTheReaderAsToAFile) {
  TempDir piped;
  TempDir plain;
  make_inputs(piped);
  make_inputs(plain);
  FifoReader reader(piped.file("f16"));
  // Both runs at once: under an emulator a run takes minutes.
  testing::RunningChild to_fifo = testing::start_child(sstwalk_in(piped, "f16"));
  testing::RunningChild to_file = testing::start_child(sstwalk_in(plain, "fort.16"));
  // A run under the emulator takes minutes.
  const std::string streamed = reader.read(kRecordFileBytes + 1, std::chrono::minutes(20));
  const ChildResult piped_run = testing::finish_child(to_fifo);
  const ChildResult plain_run = testing::finish_child(to_file);
  EXPECT_EQ(piped_run.status, 0) << piped_run.err;
  EXPECT_EQ(piped_run.err, "");
  ASSERT_EQ(plain_run.status, 0) << plain_run.err;
  EXPECT_EQ(streamed.size(), kRecordFileBytes);
  EXPECT_TRUE(streamed == testing::read_file(plain.file("fort.16"))) << "the streamed records differ";
}

TEST(Fifo, AReaderThatGoesAwayEndsTheRunWithBrokenPipe) {
  TempDir dir;
  make_inputs(dir);
  FifoReader reader(dir.file("f16"));
  testing::RunningChild run = testing::start_child(sstwalk_in(dir, "f16"));
  const std::string first = reader.read(4096, std::chrono::minutes(20));
  reader.close();
  const ChildResult r = testing::finish_child(run);
  EXPECT_EQ(first.size(), 4096u);
  EXPECT_EQ(r.status, 127);
  std::vector<long> numbers;
  EXPECT_TRUE(testing::match_template(
      r.err,
      "RTERR/stdio: Broken pipe\n"
      "RTERR-F-/unformatted write/unit=16/error code returned by host stdio - 32.\n"
      " File name = f16    unformatted, sequential access   record = {n}\n"
      " In source file sstwalk, at line number 149\n",
      &numbers))
      << r.err;
}

}  // namespace
}  // namespace sstwalk
