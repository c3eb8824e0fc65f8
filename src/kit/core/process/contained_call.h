// Work that may crash, hang or run away on a hostile file (a library that
// reads or draws it), run in a child process under limits, its result handed
// back as bytes.
//
// Contract of run_contained(work, limits):
//   - The caller's buffered output is flushed, then the process forks. In the
//     child, standard output and error go to a pipe the parent reads (its
//     last kMessageBytes are kept, so that a library's messages never reach
//     sstkit's own streams), the data the child may allocate (heap and
//     anonymous mappings, RLIMIT_DATA) is limited to limits.memory_bytes and
//     its processor time to limits.cpu_seconds, and the crash signals have
//     their default action (a crash ends the child by its signal, whatever
//     handlers the parent set); then work(result_fd) runs and
//     writes its result to result_fd, and the child ends with _exit of the
//     status work returned (no handlers, no destructors, no flush of stdio
//     buffers the parent still holds). A std::bad_alloc out of work ends the
//     child with kChildOutOfMemory (out_of_memory()), any other exception
//     with status 1, its what() among the messages.
//   - Under the sanitizers (SSTWALK_SANITIZED) RLIMIT_DATA is not set: their
//     shadow memory counts against it.
//   - The parent reads both pipes until they end, and every 100 ms looks at
//     the child's resident memory. When limits.wall_seconds pass first, the
//     result grows past limits.result_bytes, or the child's resident memory
//     past limits.memory_bytes (the limit that holds under the sanitizers
//     too), the child is killed (`timed_out`, `too_large`,
//     `memory_exceeded`).
//   - The result: `bytes` as written, and how the child ended: `exit_status`
//     when it exited, `signal` when a signal ended it (SIGXCPU at its
//     processor-time limit), `messages` (the tail of what it printed),
//     `start_error` when no child could be started. ok() is an exit with
//     status 0, whole.
//   - failure_words(result, limits) says in the user's terms why it is not
//     ok: "it crashed (signal 11, Segmentation fault)", "it used up its 20 s
//     of processor time", "it ran longer than 60 s", "it gave up with status
//     3", "it ran out of memory", "it grew past its 512 MiB of memory",
//     "its result grew past 256 MiB"; plus the child's last message line
//     when it printed one ("... : NetCDF: HDF error"); last_message(result)
//     is that line alone.
//
// Example: run_contained([](int fd) { return write(fd, "ok", 2) == 2 ? 0 : 1; }, {})
//   gives bytes "ok", exit_status 0; a work that dereferences null gives
//   signal 11 and failure_words "it crashed (signal 11, Segmentation fault)".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace sstwalk::kit {

inline constexpr size_t kMessageBytes = 4096;
// The child's exit status when an allocation of the work failed
// (std::bad_alloc thrown out of it).
inline constexpr int kChildOutOfMemory = 125;

struct ContainedLimits {
  uint64_t memory_bytes = uint64_t{512} << 20;
  unsigned cpu_seconds = 20;
  unsigned wall_seconds = 60;
  uint64_t result_bytes = uint64_t{256} << 20;
};

struct ContainedResult {
  std::string bytes;
  int exit_status = -1;  // when it exited
  int signal = 0;        // the signal that ended it, 0 when it exited
  bool timed_out = false;
  bool too_large = false;
  bool memory_exceeded = false;
  std::string messages;
  std::string start_error;

  bool out_of_memory() const { return signal == 0 && exit_status == kChildOutOfMemory; }
  bool ok() const {
    return start_error.empty() && signal == 0 && exit_status == 0 && !timed_out && !too_large &&
           !memory_exceeded;
  }
};

ContainedResult run_contained(const std::function<int(int result_fd)>& work,
                              const ContainedLimits& limits);

std::string failure_words(const ContainedResult& result, const ContainedLimits& limits);

// The last line the child printed that is not blank, or "".
std::string last_message(const ContainedResult& result);

// Writes all of `bytes` to `fd` (a result pipe); false when a write fails.
bool write_all(int fd, const void* bytes, size_t size);

}  // namespace sstwalk::kit
