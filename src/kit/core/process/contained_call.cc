#include "kit/core/process/contained_call.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>

namespace sstwalk::kit {
namespace {

int64_t now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

[[noreturn]] void run_child(const std::function<int(int)>& work, const ContainedLimits& limits,
                            int result_fd, int message_fd) {
  dup2(message_fd, STDOUT_FILENO);
  dup2(message_fd, STDERR_FILENO);
  close(message_fd);
  // A crash of the work is the child's own end by its signal, whatever
  // handlers the parent had set (a sanitizer's, a fuzzer's).
  for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(sig, SIG_DFL);
#ifndef SSTWALK_SANITIZED
  const rlimit memory{limits.memory_bytes, limits.memory_bytes};
  setrlimit(RLIMIT_DATA, &memory);
#endif
  // The soft limit raises SIGXCPU, which failure_words recognises; the hard limit one second later
  // stops a child that outlives that signal.
  const rlimit cpu{limits.cpu_seconds, limits.cpu_seconds + 1};
  setrlimit(RLIMIT_CPU, &cpu);
  int status = 1;
  try {
    status = work(result_fd);
  } catch (const std::bad_alloc&) {
    status = kChildOutOfMemory;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    status = 1;
  }
  // _exit does not flush stdio, so without these two calls text still buffered in the child would
  // never reach the message pipe.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

// Keeps the last kMessageBytes of what the child printed.
void keep_tail(std::string& messages, const char* bytes, size_t n) {
  messages.append(bytes, n);
  // Trimming waits until the text is twice the size to keep, so that small reads don't each shift
  // the whole string; run_contained makes the final cut.
  if (messages.size() > 2 * kMessageBytes) messages.erase(0, messages.size() - kMessageBytes);
}

std::string mebibytes(uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// How often the parent looks at the child's resident memory.
constexpr int64_t kMemoryCheckMs = 100;

// The child's resident memory in bytes, from /proc; 0 when it cannot be read.
uint64_t resident_bytes(pid_t child) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/statm", static_cast<int>(child));
  std::FILE* statm = std::fopen(path, "r");
  if (statm == nullptr) return 0;
  unsigned long long size = 0, resident = 0;
  // statm counts in pages and its second number is the resident set, hence the multiplication by
  // the page size.
  const int got = std::fscanf(statm, "%llu %llu", &size, &resident);
  std::fclose(statm);
  return got == 2 ? resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// Makes the two pipes and forks the child that runs `work`. Returns the
// child's pid with `result_fd` and `message_fd` the parent's read ends, or -1
// with out.start_error set and every descriptor closed.
pid_t start_child(const std::function<int(int)>& work, const ContainedLimits& limits, ContainedResult& out,
                  int& result_fd, int& message_fd) {
  int result_pipe[2], message_pipe[2];
  if (pipe2(result_pipe, O_CLOEXEC) != 0) {
    out.start_error = std::strerror(errno);
    return -1;
  }
  if (pipe2(message_pipe, O_CLOEXEC) != 0) {
    out.start_error = std::strerror(errno);
    close(result_pipe[0]);
    close(result_pipe[1]);
    return -1;
  }
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    out.start_error = std::strerror(errno);
    for (const int fd : {result_pipe[0], result_pipe[1], message_pipe[0], message_pipe[1]})
      close(fd);
    return -1;
  }
  if (child == 0) {
    close(result_pipe[0]);
    close(message_pipe[0]);
    run_child(work, limits, result_pipe[1], message_pipe[1]);
  }
  close(result_pipe[1]);
  close(message_pipe[1]);
  result_fd = result_pipe[0];
  message_fd = message_pipe[0];
  return child;
}

// One read from each pipe poll found ready: the result pipe into out.bytes
// (marking `too_large` past the limit), the message pipe into the kept
// tail. A pipe that has ended is closed and its entry set to -1.
void read_ready(pollfd (&fds)[2], int& open_pipes, const ContainedLimits& limits, ContainedResult& out) {
  char buffer[65536];
  for (pollfd& p : fds) {
    if (p.fd < 0 || p.revents == 0) continue;
    const ssize_t n = read(p.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(p.fd);
      p.fd = -1;
      --open_pipes;
      continue;
    }
    if (&p == &fds[1]) {
      keep_tail(out.messages, buffer, static_cast<size_t>(n));
    } else if (out.bytes.size() + static_cast<size_t>(n) > limits.result_bytes) {
      out.too_large = true;
    } else {
      out.bytes.append(buffer, static_cast<size_t>(n));
    }
  }
}

// Reads both pipes until they end or a limit is passed (then the child is
// killed); closes the parent's read ends.
void read_child(pid_t child, int result_fd, int message_fd, const ContainedLimits& limits,
                ContainedResult& out) {
  const int64_t deadline = now_ms() + int64_t{1000} * limits.wall_seconds;
  pollfd fds[2] = {{result_fd, POLLIN, 0}, {message_fd, POLLIN, 0}};
  int open_pipes = 2;
  while (open_pipes > 0) {
    const int64_t left = deadline - now_ms();
    if (left <= 0) {
      out.timed_out = true;
      break;
    }
    const int ready = poll(fds, 2, static_cast<int>(std::min(left, kMemoryCheckMs)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (resident_bytes(child) > limits.memory_bytes) {
      out.memory_exceeded = true;
      break;
    }
    read_ready(fds, open_pipes, limits, out);
    if (out.too_large) break;
  }
  if (open_pipes > 0) kill(child, SIGKILL);
  for (const pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
}

// Waits for the child and records how it ended, unless a limit already
// says; the messages are cut to their last kMessageBytes then.
void reap_child(pid_t child, ContainedResult& out) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (out.timed_out || out.too_large || out.memory_exceeded) return;
  if (WIFSIGNALED(status)) {
    out.signal = WTERMSIG(status);
  } else if (WIFEXITED(status)) {
    out.exit_status = WEXITSTATUS(status);
  }
  if (out.messages.size() > kMessageBytes)
    out.messages.erase(0, out.messages.size() - kMessageBytes);
}

}  // namespace

std::string last_message(const ContainedResult& result) {
  const std::string& text = result.messages;
  const size_t end = text.find_last_not_of(" \n\r\t");
  if (end == std::string::npos) return "";
  // The search starts at the last visible character, so trailing newlines don't yield an empty
  // line: "a\nbad file\n" gives "bad file".
  size_t begin = text.find_last_of('\n', end);
  begin = begin == std::string::npos ? 0 : begin + 1;
  return text.substr(begin, end + 1 - begin);
}

bool write_all(int fd, const void* bytes, size_t size) {
  const char* at = static_cast<const char*>(bytes);
  while (size > 0) {
    // A pipe may take only part of the bytes, so the loop goes on from where the write stopped; an
    // interrupted write is simply repeated.
    const ssize_t n = ::write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

ContainedResult run_contained(const std::function<int(int)>& work, const ContainedLimits& limits) {
  ContainedResult out;
  int result_fd = -1, message_fd = -1;
  const pid_t child = start_child(work, limits, out, result_fd, message_fd);
  if (child < 0) return out;
  read_child(child, result_fd, message_fd, limits, out);
  reap_child(child, out);
  return out;
}

std::string failure_words(const ContainedResult& r, const ContainedLimits& limits) {
  std::string words;
  // The order of the tests matters: the parent's own limits come before the child's status,
  // SIGXCPU before other signals, and out_of_memory before the plain status, which would otherwise
  // report 125.
  if (!r.start_error.empty()) return "it could not be started: " + r.start_error;
  if (r.timed_out) {
    words = "it ran longer than " + std::to_string(limits.wall_seconds) + " s";
  } else if (r.too_large) {
    words = "its result grew past " + mebibytes(limits.result_bytes);
  } else if (r.memory_exceeded) {
    words = "it grew past its " + mebibytes(limits.memory_bytes) + " of memory";
  } else if (r.signal == SIGXCPU) {
    words = "it used up its " + std::to_string(limits.cpu_seconds) + " s of processor time";
  } else if (r.signal != 0) {
    words = "it crashed (signal " + std::to_string(r.signal) + ", " + strsignal(r.signal) + ")";
  } else if (r.out_of_memory()) {
    words = "it ran out of memory";
  } else if (r.exit_status != 0) {
    words = "it gave up with status " + std::to_string(r.exit_status);
  } else {
    return "";
  }
  const std::string said = last_message(r);
  return said.empty() ? words : words + ": " + said;
}

}  // namespace sstwalk::kit
