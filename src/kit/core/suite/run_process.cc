/*
 * Makes a run as a child process in a freshly filled directory and waits for its end, its time
 * limit or a stop. The directory is prepared first, then the spawn settings are built, and after
 * the wait the outcome is stored beside the run's output. A stop is shared by all threads through
 * a flag and an eventfd: the flag says that it happened, the descriptor wakes threads that are
 * blocked in poll. The child leads its own process group, which lets the wait end the command
 * together with its descendants in that group.
 */
#include "kit/core/suite/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "kit/core/files/path_in.h"

extern char** environ;

namespace sstwalk::kit {
namespace {

namespace fs = std::filesystem;

// Made before main, so that request_stop never has to create it.
const int stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
// Nothing sets this back to false, so a stop holds for the rest of the process.
std::atomic<bool> stopping{false};

// The variables that name a unit's file ("FOR016"), which would move a
// run's files out of its working directory.
bool unit_file_variable(const char* entry) {
  // The chain of && stops at the terminating null, so a short entry such as "FOR=1" is not read
  // past its end. "FOR016=x" matches; "FORT=x" and "FOR0160=x" do not.
  return std::strncmp(entry, "FOR", 3) == 0 && entry[3] >= '0' && entry[3] <= '9' && entry[4] >= '0' &&
         entry[4] <= '9' && entry[5] >= '0' && entry[5] <= '9' && entry[6] == '=';
}

std::string copy_tree(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(from, ec)) {
    const fs::path target = to / entry.path().filename();
    // The status is that of a link's target, so a link to a file or directory takes the branch of
    // what it names; only a dangling one gets as far as the symlink branch.
    const fs::file_status st = entry.status(ec);
    if (fs::is_regular_file(st)) {
      fs::copy_file(entry.path(), target, ec);
    } else if (fs::is_directory(st)) {
      // When the directory cannot be made, ec stays set and the check after the branches reports
      // it.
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
  // A directory that cannot be opened gives an end iterator, so the loop body is skipped and the
  // reason is still in ec here.
  if (ec) return "cannot read " + from.string() + ": " + ec.message();
  return "";
}

std::string fresh_directory(const RunOrder& order) {
  std::error_code ec;
  // A missing directory is no error for remove_all, so a first run passes as well.
  fs::remove_all(order.directory, ec);
  if (ec) return "cannot remove the previous " + order.directory + ": " + ec.message();
  fs::create_directories(order.directory, ec);
  if (ec) return "cannot create " + order.directory + ": " + ec.message();
  return copy_tree(order.inputs, order.directory);
}

std::string host_name() {
  char name[256] = {};
  // The last byte is kept out of the call, so the zeroed buffer ends in a null even when the name
  // is cut.
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

// Holds what posix_spawn needs, built before the child exists. The argument and environment lists
// point into the order's strings and into environ, so the order must outlive this object. Copying
// is deleted because the destructor destroys the spawn objects.
class SpawnSetup {
 public:
  SpawnSetup(const RunOrder& order, const std::string& listing, const std::string& report) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions_, 1, listing.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    posix_spawn_file_actions_addopen(&actions_, 2, report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    // File actions run in the order they were added. The change of directory comes after the
    // opens, so relative paths to the listing and report are still taken from the caller's
    // directory.
    posix_spawn_file_actions_addchdir_np(&actions_, order.directory.c_str());
    posix_spawnattr_init(&attr_);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // The signal mask and ignored signals survive an exec; without these two settings the command
    // would start with the caller's.
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &all);
    // Group 0 means a new group whose id is the child's own pid, which is what wait_for relies on
    // when it kills -pid.
    posix_spawnattr_setpgroup(&attr_, 0);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    for (const std::string& a : order.command) argv_.push_back(const_cast<char*>(a.c_str()));
    argv_.push_back(nullptr);
    for (char** e = environ; *e != nullptr; ++e) {
      if (!unit_file_variable(*e)) envp_.push_back(*e);
    }
    envp_.push_back(nullptr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Returns the error number itself, 0 on success; errno is not the place to look.
  int spawn(pid_t& pid) const {
    const char* program = argv_.front();
    if (std::strchr(program, '/') != nullptr) {
      return posix_spawn(&pid, program, &actions_, &attr_, argv_.data(), envp_.data());
    }
    return posix_spawnp(&pid, program, &actions_, &attr_, argv_.data(), envp_.data());
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

enum class Ending { exited, timed_out, stopped };

// Waits for `pid` until it ends, the time limit passes or a stop is requested.
Ending wait_for(pid_t pid, double timeout, int& wait_status) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::duration<double>(timeout);
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  Ending ending = Ending::exited;
  for (;;) {
    // Looked at before the stop and the limit, so a command that has already ended counts as
    // exited even when its time is up as well.
    const pid_t done = waitpid(pid, &wait_status, WNOHANG);
    if (done == pid) break;
    if (stopping.load()) {
      ending = Ending::stopped;
      break;
    }
    // The cast drops fractions: 0.9 ms left becomes 0 and counts as timed out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    if (left.count() <= 0) {
      ending = Ending::timed_out;
      break;
    }
    // Without a pidfd (an old kernel) the loop looks again every 10 ms.
    pollfd fds[2] = {{pidfd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    // The cap keeps long limits within poll's int: 30 days are 2592000000 ms, more than an int
    // holds. Waking after a minute only makes the loop look again.
    const int wait_ms = pidfd >= 0 ? static_cast<int>(std::min<long long>(left.count(), 60000)) : 10;
    if (pidfd >= 0) {
      poll(fds, 2, wait_ms);
    } else {
      poll(fds + 1, 1, wait_ms);
    }
  }
  if (ending != Ending::exited) {
    kill(-pid, SIGKILL);
    // Blocks until the killed command is reaped, so no zombie stays and wait_status is filled for
    // the caller.
    waitpid(pid, &wait_status, 0);
  }
  kill(-pid, SIGKILL);  // whatever the command left behind in its group
  if (pidfd >= 0) close(pidfd);
  return ending;
}

}  // namespace

void request_stop() {
  // The flag is set before the descriptor is written, so a thread woken by the write finds it set.
  // Nothing reads the eventfd, so it stays readable and later polls return at once.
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

RunOutcome perform_run(const RunOrder& order) {
  RunOutcome o;
  o.host = host_name();
  // Checked before the directory is touched, so a run refused here leaves the results of an
  // earlier one in place.
  if (stop_requested()) {
    o.error = "stopped";
    return o;
  }
  o.error = fresh_directory(order);
  if (!o.error.empty()) return o;

  const SpawnSetup setup(order, path_in(order.directory, kListingFile), path_in(order.directory, kReportFile));
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  if (const int err = setup.spawn(pid); err != 0) {
    o.error = "cannot run " + order.command.front() + ": " + std::strerror(err);
  } else {
    o.ran = true;
    int wait_status = 0;
    const Ending ending = wait_for(pid, order.timeout, wait_status);
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    o.timed_out = ending == Ending::timed_out;
    if (ending == Ending::stopped) o.error = "stopped";
    // A command killed at its limit normally shows signal 9 and keeps status -1; timed_out tells
    // this apart from a SIGKILL sent by someone else.
    if (WIFEXITED(wait_status)) o.status = WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) o.signal = WTERMSIG(wait_status);
  }
  // A failed write is reported only when nothing went wrong earlier, so the first reason is kept.
  if (const std::string why = write_outcome(order.directory, o); !why.empty() && o.error.empty()) {
    o.error = why;
  }
  return o;
}

}  // namespace sstwalk::kit
