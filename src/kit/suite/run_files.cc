/*
 * Manages a run's files on disk, from the lock on the results directory to the outcome read back.
 * A suite takes the lock first; results_refusal then prepares the build's directory, the run is
 * made under the name staging_directory gives, write_outcome records its end there, and
 * put_in_place swaps it in. read_outcome and run_figures share one parser, so both reject the same
 * files. The functions that can fail while writing or locking return "" for success and a sentence
 * otherwise.
 */
#include "kit/suite/run_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "kit/core/files/path_in.h"
#include "kit/core/files/staged_file.h"
#include "kit/suite/provenance_toml.h"
#include "kit/suite/toml_text.h"

namespace sstwalk::kit {
namespace {

namespace fs = std::filesystem;

// What follows a staging directory's case name: ".CASE.new-PID".
constexpr std::string_view kStagingMark = ".new-";

// Uses errno as the failed call left it, so call it before anything that can change errno, such as
// close.
std::string system_reason(const std::string& what) { return what + ": " + std::strerror(errno); }

// Why `path` is no place to write in: a link, or (when it exists) no directory.
std::string not_a_plain_directory(const std::string& path, bool must_exist) {
  struct stat st {};
  // lstat looks at the link itself; stat would follow it and the S_ISLNK test below could not be
  // true.
  if (::lstat(path.c_str(), &st) != 0) {
    return errno == ENOENT && !must_exist ? "" : system_reason("cannot look at " + path);
  }
  if (S_ISLNK(st.st_mode)) {
    return path + " is a symbolic link; the suite writes and removes only inside its results directory";
  }
  // With must_exist false an ordinary file passes as well, which is why results_refusal asks again
  // with true once it has created the directory.
  if (must_exist && !S_ISDIR(st.st_mode)) return path + " is not a directory";
  return "";
}

// Whether `name` is a staging directory's (".CASE.new-PID").
bool staging_name(const std::string& name) {
  const size_t at = name.rfind(kStagingMark);
  // For ".a.new-4711" the mark is found at 2 and the digits start at 7. A mark before 2 would
  // leave no case name between the dot and the mark; rfind lets the case name contain the mark
  // itself.
  if (name.size() < 2 || name[0] != '.' || at == std::string::npos || at < 2) return false;
  const size_t pid = at + kStagingMark.size();
  return pid < name.size() && name.find_first_not_of("0123456789", pid) == std::string::npos;
}

// The staging directories a suite that died (kill -9) left in RESULTS/BUILD;
// links are removed as links, never followed.
void remove_stale_staging(const std::string& results) {
  std::error_code ec;
  for (const fs::directory_entry& build : fs::directory_iterator(results, ec)) {
    std::error_code e;
    // is_directory follows links, so the separate link test is what keeps the cleaning out of a
    // directory elsewhere that a link points to.
    if (!build.is_directory(e) || build.is_symlink(e)) continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(build.path(), e)) {
      std::error_code r;
      if (staging_name(entry.path().filename().string())) fs::remove_all(entry.path(), r);
    }
  }
}

}  // namespace

RunOrder run_order(const Suite& suite, const RunPick& pick) {
  // Both members of `pick` are used as indices unchecked, so they must come from this same suite.
  const SuiteBuild& b = suite.builds[pick.build];
  const SuiteCase& c = suite.cases[pick.kase];
  RunOrder r;
  r.build = b.name;
  r.kase = c.name;
  r.command = b.command;
  r.inputs = c.inputs;
  r.directory = path_in(path_in(suite.results, b.name), c.name);
  r.timeout = b.timeout;
  r.policy = resolve_policy(suite.policy, b.policy, c.policy);
  return r;
}

std::string write_outcome(const std::string& directory, const RunOutcome& o) {
  toml::table t{{"ran", o.ran},       {"error", o.error},         {"status", o.status},
                {"signal", o.signal}, {"timed_out", o.timed_out}, {"seconds", o.seconds},
                {"host", o.host}};
  // Left out when unknown, so that reading gives nullopt again and not a size of 0.
  if (o.peak_memory_bytes) t.insert("peak_memory_bytes", *o.peak_memory_bytes);
  if (o.provenance.present) t.insert(kProvenanceTable, provenance_table(o.provenance));
  std::ostringstream out;
  out << t << "\n";
  return write_run_file(directory, kOutcomeFile, out.str());
}

std::string write_run_file(const std::string& directory, std::string_view name, const std::string& text) {
  const std::string path = path_in(directory, name);
  // unlink removes a link and not its target. Nothing being there is fine; EISDIR or EPERM can
  // mean that the run left a directory under this name, which needs remove_all.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    if (errno != EISDIR && errno != EPERM) return system_reason("cannot replace " + path);
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  return write_file_replacing(path, text);
}

std::string staging_directory(const RunOrder& order) { return staging_directory(order, ::getpid()); }

std::string staging_directory(const RunOrder& order, long pid) {
  const fs::path d(order.directory);
  std::string name = ".";  // built piece by piece: GCC 12 under the sanitizers warns of "." + text
  name.append(d.filename().string()).append(kStagingMark).append(std::to_string(pid));
  // The same parent as the run's directory, so that put_in_place can rename between the two.
  return (d.parent_path() / name).string();
}

std::string results_refusal(const RunOrder& order) {
  const std::string build = fs::path(order.directory).parent_path().string();
  if (std::string why = not_a_plain_directory(build, false); !why.empty()) return why;
  std::error_code ec;
  // create_directories accepts a link to a directory, hence the check before it; the one after it
  // tests what is really there now.
  fs::create_directories(build, ec);
  if (ec) return "cannot create " + build + ": " + ec.message();
  if (std::string why = not_a_plain_directory(build, true); !why.empty()) return why;
  return not_a_plain_directory(order.directory, false);
}

std::string put_in_place(const std::string& staging, const std::string& directory) {
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, directory.c_str(), RENAME_EXCHANGE) == 0) {
    std::error_code ec;
    fs::remove_all(staging, ec);  // the old run, now under the staging name; links in it are not followed
    return ec ? "cannot remove the previous run from " + staging + ": " + ec.message() : "";
  }
  // The exchange needs both names to exist, so a case's first run ends here with ENOENT and a
  // plain rename does the work. If it is `staging` that is missing, this rename fails too and is
  // reported.
  if (errno == ENOENT && ::rename(staging.c_str(), directory.c_str()) == 0) return "";
  return system_reason("cannot put " + staging + " in place of " + directory);
}

ResultsLock::~ResultsLock() {
  // Closing the descriptor gives up the flock. The .lock file stays: were it unlinked, two
  // processes could each hold a lock on a different file of that name.
  if (fd_ >= 0) ::close(fd_);
}

std::string ResultsLock::take(const std::string& results, PendingRuns pending) {
  std::error_code ec;
  fs::create_directories(results, ec);
  if (ec) return "cannot create " + results + ": " + ec.message();
  const std::string path = path_in(results, ".lock");
  // O_CLOEXEC matters for the lock: a started program that inherited the descriptor would keep it
  // held after this process closes its own.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return system_reason("cannot open " + path);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved because pread and close may overwrite errno.
    const int err = errno;
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    ::close(fd);
    if (err != EWOULDBLOCK) return std::string("cannot lock ") + path + ": " + std::strerror(err);
    // The holder may have locked the file without having written its pid yet; the text is then
    // empty, pid is 0 and the message leaves it out.
    const long pid = n > 0 ? std::strtol(text, nullptr, 10) : 0;
    return results + " is in use by sstkit suite" + (pid > 0 ? ", pid " + std::to_string(pid) : "");
  }
  // A detached suite run's tasks make their runs in staging directories.
  const std::string record = path_in(path_in(results, kSlurmDirectory), kPendingFile);
  struct stat st {};
  const bool tasks_pending = ::lstat(record.c_str(), &st) == 0;
  if (tasks_pending && pending == PendingRuns::refuse) {
    ::close(fd);
    return results + " has runs pending on Slurm from a detached suite run (" + record +
           "); sstkit suite collect judges them";
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) != 0 ||
      ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
    // The sentence is built before close, which could change errno.
    const std::string why = system_reason("cannot write " + path);
    ::close(fd);
    return why;
  }
  fd_ = fd;
  // Only under the lock, when no other suite can be using these directories, and not while tasks
  // are pending, since their runs are being made in them.
  if (!tasks_pending) remove_stale_staging(results);
  return "";
}

namespace {

// The outcome `path` records, or nullopt and why it holds none that can be a run's.
std::optional<RunOutcome> outcome_in(const std::string& path, std::string& why) {
  // `why` must be empty on entry: the range checks below use it as their sign of failure.
  const TomlText file = read_toml_text(path, kMaxRunFileBytes);
  if (file.error) {
    why = file.error->message;
    return std::nullopt;
  }
  RunOutcome o;
  try {
    const toml::table t = toml::parse(std::string_view(file.text), std::string_view(path));
    // Read as 64 bits and narrowed only after the checks: 4294967296 cast to int at once would
    // become 0, a successful exit.
    const int64_t status = t["status"].value_or(int64_t{-1});
    const int64_t signal = t["signal"].value_or(int64_t{0});
    const std::optional<int64_t> peak = t["peak_memory_bytes"].value<int64_t>();
    o.seconds = t["seconds"].value_or(0.0);
    // What a run can have left: an exit status of 0 to 255 (-1 without
    // one), a signal number of the system's, a time it took, a size.
    if (status < -1 || status > 255) {
      why = "status " + std::to_string(status) + " is no exit status";
    } else if (signal < 0 || signal > kMaxSignal) {
      why = "signal " + std::to_string(signal) + " is no signal";
    } else if (!std::isfinite(o.seconds) || o.seconds < 0.0) {
      why = "seconds is no time a run took";
    } else if (peak && *peak < 0) {
      why = "peak_memory_bytes is no size";
    }
    if (!why.empty()) return std::nullopt;
    o.status = static_cast<int>(status);
    o.signal = static_cast<int>(signal);
    o.peak_memory_bytes = peak;
    o.ran = t["ran"].value_or(false);
    o.error = t["error"].value_or(std::string());
    o.timed_out = t["timed_out"].value_or(false);
    o.host = t["host"].value_or(std::string());
    o.provenance = provenance_in(t);
  } catch (const toml::parse_error& e) {
    why = std::string(e.description());
    return std::nullopt;
  }
  return o;
}

}  // namespace

RunOutcome read_outcome(const std::string& directory) {
  const std::string path = path_in(directory, kOutcomeFile);
  std::string why;
  if (std::optional<RunOutcome> o = outcome_in(path, why)) return *o;
  // `ran` stays false and `status` -1, so exited() is false for a run without a readable outcome.
  RunOutcome left;
  left.error = "the run left no outcome (" + path + ": " + why + ")";
  return left;
}

RunFigures run_figures(const std::string& directory) {
  const std::string path = path_in(directory, kOutcomeFile);
  RunFigures f;
  std::string why;
  const std::optional<RunOutcome> o = outcome_in(path, why);
  if (!o) {
    // The figures keep their defaults here, so look at `error` before taking 0 seconds for a
    // measurement.
    f.error = path + ": " + why;
    return f;
  }
  f.seconds = o->seconds;
  f.peak_memory_bytes = o->peak_memory_bytes;
  return f;
}

}  // namespace sstwalk::kit
