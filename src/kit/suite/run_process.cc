#include "kit/suite/run_process.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "kit/core/files/path_in.h"
#include "kit/core/files/program_path.h"

extern char** environ;

namespace sstwalk::kit {
namespace {

namespace fs = std::filesystem;

// Made before main, so that request_stop never has to create it.
const int stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
std::atomic<bool> stopping{false};

// The variables that name a unit's file ("FOR016"), which would move a
// run's files out of its working directory.
bool unit_file_variable(const char* entry) {
  return std::strncmp(entry, "FOR", 3) == 0 && entry[3] >= '0' && entry[3] <= '9' && entry[4] >= '0' &&
         entry[4] <= '9' && entry[5] >= '0' && entry[5] <= '9' && entry[6] == '=';
}

// Copies the bytes of `in` into `out` from their current offsets: all of
// them, or an errno.
int copy_bytes(int in, int out) {
  // copy_file_range keeps the bytes in the kernel; where it cannot be used
  // between these two files, a plain read and write.
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
    if (n == 0) return 0;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return errno;
    break;
  }
  std::vector<char> piece(size_t{1} << 16);
  for (;;) {
    const ssize_t n = ::read(in, piece.data(), piece.size());
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, piece.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return w < 0 ? errno : EIO;
      done += w;
    }
  }
}

// A new file `to` with the bytes and the permission bits of the regular file
// `from` (a link followed): sharing its blocks copy-on-write where the file
// system can (a reflink, FICLONE), else a copy of its bytes. Never a link: a
// run that writes into the file changes its own copy only. "" or errno's
// words.
std::string copy_input(const fs::path& from, const fs::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (in < 0) return std::strerror(errno);
  struct stat st {};
  int error = ::fstat(in, &st) == 0 ? 0 : errno;
  const int out = error != 0 ? -1 : ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (error == 0 && out < 0) error = errno;
  if (error == 0 && ::ioctl(out, FICLONE, in) != 0) error = copy_bytes(in, out);
  if (error == 0 && ::fchmod(out, st.st_mode & 07777) != 0) error = errno;
  if (out >= 0 && ::close(out) != 0 && error == 0) error = errno;
  ::close(in);
  return error == 0 ? "" : std::strerror(error);
}

std::string copy_tree(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(from, ec)) {
    const fs::path target = to / entry.path().filename();
    const fs::file_status st = entry.status(ec);
    if (fs::is_regular_file(st)) {
      if (std::string why = copy_input(entry.path(), target); !why.empty()) {
        return "cannot copy " + entry.path().string() + " to " + target.string() + ": " + why;
      }
    } else if (fs::is_directory(st)) {
      if (fs::create_directory(target, ec); !ec) {
        if (std::string why = copy_tree(entry.path(), target); !why.empty()) return why;
      }
    } else if (entry.is_symlink(ec) && !fs::exists(st)) {
      fs::copy_symlink(entry.path(), target, ec);
    } else {
      return entry.path().string() + " is neither a file nor a directory; it cannot be copied";
    }
    if (ec) return "cannot copy " + entry.path().string() + " to " + target.string() + ": " + ec.message();
  }
  if (ec) return "cannot read " + from.string() + ": " + ec.message();
  return "";
}

std::string fresh_directory(const RunOrder& order, const std::string& directory) {
  std::error_code ec;
  fs::remove_all(directory, ec);  // a link there is removed, not followed
  if (ec) return "cannot remove the previous " + directory + ": " + ec.message();
  fs::create_directory(directory, ec);
  if (ec) return "cannot create " + directory + ": " + ec.message();
  return copy_tree(order.inputs, directory);
}

std::string host_name() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

// What the watcher tells this process, one message each, through its pipe.
struct WatcherWord {
  int kind;  // kCannotStart: `value` is an errno; kEnded: a wait status; kPeak: KiB
  int value;
};
constexpr int kCannotStart = 1;
constexpr int kEnded = 2;
constexpr int kPeak = 3;

void tell(int fd, int kind, int value) {
  const WatcherWord w{kind, value};
  [[maybe_unused]] const ssize_t n = write(fd, &w, sizeof w);
}

// Everything the watcher and the command need, made before the fork: after
// it, in a process of many threads, only async-signal-safe calls are made.
struct Launch {
  std::string program, listing, report, directory;
  std::vector<char*> argv, envp;
  int life = -1;   // the read end of the pipe only the suite writes to
  int words = -1;  // the write end of the watcher's pipe
};

// In the forked watcher: a group of its own, the command's descriptors, all
// others closed, the command forked and watched. Never returns.
[[noreturn]] void watch_command(const Launch& l) {
  setpgid(0, 0);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const int in = open("/dev/null", O_RDONLY);
  const int out = open(l.listing.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  const int err = open(l.report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (in < 0 || out < 0 || err < 0 || chdir(l.directory.c_str()) != 0) {
    tell(l.words, kCannotStart, errno);
    _exit(127);
  }
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  const int low = l.life < l.words ? l.life : l.words, high = l.life < l.words ? l.words : l.life;
  close_range(3, static_cast<unsigned>(low) - 1, 0);
  close_range(static_cast<unsigned>(low) + 1, static_cast<unsigned>(high) - 1, 0);
  close_range(static_cast<unsigned>(high) + 1, ~0U, 0);
  // vfork: the watcher has one thread, and the command's process only
  // closes, marks and execs (or reports and exits) before it leaves.
  const pid_t command = vfork();
  if (command == 0) {
    close(l.life);
    fcntl(l.words, F_SETFD, FD_CLOEXEC);
    execve(l.program.c_str(), l.argv.data(), l.envp.data());
    tell(l.words, kCannotStart, errno);
    _exit(127);
  }
  if (command < 0) {
    tell(l.words, kCannotStart, errno);
    _exit(127);
  }
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, command, 0));
  for (;;) {
    int status = 0;
    // The command's largest resident set, and that of every process it
    // waited for (a script's sstwalk): wait4's usage of the command.
    rusage usage{};
    if (wait4(command, &status, WNOHANG, &usage) == command) {
      tell(l.words, kPeak, usage.ru_maxrss > INT_MAX ? INT_MAX : static_cast<int>(usage.ru_maxrss));
      tell(l.words, kEnded, status);
      break;
    }
    pollfd fds[2] = {{l.life, POLLIN, 0}, {pidfd, POLLIN, 0}};
    // Without a pidfd (an old kernel) the watcher looks again every 10 ms.
    poll(fds, pidfd >= 0 ? 2 : 1, pidfd >= 0 ? -1 : 10);
    if (fds[0].revents != 0) break;  // the suite has gone
  }
  // The group: whatever the command left, and the watcher. Were the watcher
  // not its group's leader, that group would be the suite's: then only the
  // command is killed.
  if (getpgrp() == getpid()) {
    kill(0, SIGKILL);
  } else {
    kill(command, SIGKILL);
  }
  _exit(0);
}

enum class Ending { exited, timed_out, stopped };

// Waits for the watcher `pid` until it ends, the time limit passes or a stop
// is requested; on the last two its group is killed.
Ending wait_for(pid_t pid, double timeout) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::duration<double>(timeout);
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  Ending ending = Ending::exited;
  int wait_status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &wait_status, WNOHANG);
    if (done == pid) break;
    if (stopping.load()) {
      ending = Ending::stopped;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    if (left.count() <= 0) {
      ending = Ending::timed_out;
      break;
    }
    pollfd fds[2] = {{pidfd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    const int wait_ms = pidfd >= 0 ? static_cast<int>(std::min<long long>(left.count(), 60000)) : 10;
    if (pidfd >= 0) {
      poll(fds, 2, wait_ms);
    } else {
      poll(fds + 1, 1, wait_ms);
    }
  }
  if (ending != Ending::exited) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, &wait_status, 0);
  }
  if (pidfd >= 0) close(pidfd);
  return ending;
}

// A descriptor of the pipe moved above the standard ones (this process may
// run with one of them closed), close-on-exec.
int above_standard(int fd) {
  if (fd > 2) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved;
}

// What the watcher of `order` in `directory` needs but its pipes: the
// program found in PATH, the run's files, the command's words and this
// process's environment without the FORnnn variables.
Launch launch_for(const RunOrder& order, const std::string& directory) {
  Launch l;
  l.program = program_path(order.command.front());
  l.listing = path_in(directory, kListingFile);
  l.report = path_in(directory, kReportFile);
  l.directory = directory;
  for (const std::string& a : order.command) l.argv.push_back(const_cast<char*>(a.c_str()));
  l.argv.push_back(nullptr);
  for (char** e = environ; *e != nullptr; ++e) {
    if (!unit_file_variable(*e)) l.envp.push_back(*e);
  }
  l.envp.push_back(nullptr);
  return l;
}

// A watcher as this process holds it: its pid (-1 when none was started),
// this process's ends of its two pipes (-1 when not made), and the errno
// that kept the command from starting (0 while none is known).
struct Watcher {
  pid_t pid = -1;
  int life = -1;   // the write end only this process holds
  int words = -1;  // the read end of what the watcher tells
  int cannot_start = 0;
};

// Makes the pipes and forks the watcher of `l`; the watcher's ends of the
// pipes are closed here once it has them.
Watcher start_watcher(Launch& l) {
  Watcher w;
  int life[2] = {-1, -1}, words[2] = {-1, -1};
  w.cannot_start = l.program.empty() ? ENOENT : 0;
  if (w.cannot_start == 0) {
    if (pipe2(life, O_CLOEXEC) != 0 || pipe2(words, O_CLOEXEC) != 0) {
      w.cannot_start = errno;
    } else {
      life[0] = above_standard(life[0]);
      words[1] = above_standard(words[1]);
      l.life = life[0];
      l.words = words[1];
      w.pid = fork();
      if (w.pid == 0) watch_command(l);
      if (w.pid < 0) w.cannot_start = errno;
      if (w.pid > 0) setpgid(w.pid, w.pid);  // as the watcher does, so a kill at once finds the group
    }
  }
  for (int fd : {life[0], words[1]}) {
    if (fd >= 0) close(fd);
  }
  w.life = life[1];
  w.words = words[0];
  return w;
}

// Reads what the watcher told (the command could not start, or its wait
// status) and records in `o` how the run ended.
void record_ending(Ending ending, Watcher& w, RunOutcome& o) {
  fcntl(w.words, F_SETFL, O_NONBLOCK);
  WatcherWord word{};
  int wait_status = -1;
  while (read(w.words, &word, sizeof word) == static_cast<ssize_t>(sizeof word)) {
    if (word.kind == kCannotStart) w.cannot_start = word.value;
    if (word.kind == kEnded) wait_status = word.value;
    if (word.kind == kPeak) o.peak_memory_bytes = int64_t{word.value} * 1024;
  }
  if (w.cannot_start != 0) return;
  o.ran = true;
  o.timed_out = ending == Ending::timed_out;
  if (ending == Ending::stopped) {
    o.skipped = true;
    o.error = "stopped";
  }
  if (ending == Ending::exited && wait_status >= 0) {
    if (WIFEXITED(wait_status)) o.status = WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) o.signal = WTERMSIG(wait_status);
  } else if (ending == Ending::exited) {
    o.signal = SIGKILL;  // the watcher was killed before the command ended
  }
}

}  // namespace

void request_stop() {
  stopping.store(true);
  const uint64_t one = 1;
  if (stop_fd >= 0) {
    [[maybe_unused]] const ssize_t n = write(stop_fd, &one, sizeof one);
  }
}

bool stop_requested() { return stopping.load(); }

bool sleep_unless_stopped(double seconds) {
  if (stopping.load()) return true;
  pollfd fd = {stop_fd, POLLIN, 0};
  poll(&fd, 1, static_cast<int>(seconds * 1000.0));
  return stopping.load();
}

RunOutcome perform_run(const RunOrder& order, const std::string& directory) {
  RunOutcome o;
  o.host = host_name();
  if (stop_requested()) {
    o.skipped = true;
    o.error = "stopped";
    return o;
  }
  o.error = fresh_directory(order, directory);
  if (!o.error.empty()) {
    o.skipped = true;
    return o;
  }
  Launch l = launch_for(order, directory);
  o.provenance = provenance_now(order.command, l.program, o.host);
  const auto start = std::chrono::steady_clock::now();
  Watcher w = start_watcher(l);
  if (w.pid > 0) {
    const Ending ending = wait_for(w.pid, order.timeout);
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    record_ending(ending, w, o);
  }
  for (int fd : {w.life, w.words}) {
    if (fd >= 0) close(fd);
  }
  if (w.cannot_start != 0) {
    o.error = "cannot run " + order.command.front() + ": " + std::strerror(w.cannot_start);
  }
  if (o.skipped) return o;
  if (const std::string why = write_outcome(directory, o); !why.empty() && o.error.empty()) {
    o.error = why;
  }
  return o;
}

RunOutcome make_run(const RunOrder& order) {
  RunOutcome o;
  o.skipped = true;
  o.error = stop_requested() ? "stopped" : results_refusal(order);
  if (!o.error.empty()) return o;
  const std::string staging = staging_directory(order);
  o = perform_run(order, staging);
  if (!o.skipped) {
    if (std::string why = put_in_place(staging, order.directory); !why.empty()) {
      o = RunOutcome{};
      o.skipped = true;
      o.error = why;
    }
  }
  if (o.skipped) {
    std::error_code ec;
    fs::remove_all(staging, ec);
  }
  return o;
}

}  // namespace sstwalk::kit
