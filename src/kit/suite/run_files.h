// One run of a suite: what it is, where it is made, and the files it leaves.
//
// A run is one build on one case, made in its own working directory
// RESULTS/BUILD/CASE (names are safe_name's, so the path stays inside
// RESULTS). It is made in a staging directory beside it,
// RESULTS/BUILD/.CASE.new-PID (staging_directory; no case name starts with a
// dot), which replaces RESULTS/BUILD/CASE only when the run has ended, so a
// run that is not made leaves the last results as they were. After the run
// the directory holds:
//   the copies of the case's inputs (and whatever the run created beside them),
//   kListingFile    the run's standard output,
//   kReportFile     its standard error,
//   the record file the run wrote (run_record_path, kit/core/runs/run_series.h),
//   kOutcomeFile    how it ended, what made it and what it cost (RunOutcome
//                   below),
//   kVerdictFile    the verdict of its last comparison (kit/suite/verdict.h).
// A run kept small after an OK verdict holds only its record file,
// kReportFile, kOutcomeFile, kVerdictFile and kDigestsFile
// (kit/suite/small_results.h).
// A baseline directory holds the same output files, kOutcomeFile and
// kBaselineFile (who made it and when, kit/suite/baseline.h), no inputs.
//
// Contract:
//   - run_order(suite, pick) gives the run's command, its case's inputs, its
//     directory and its time limit.
//   - write_outcome(directory, outcome) writes kOutcomeFile (TOML) through a
//     staged file; read_outcome(directory) reads it back, or gives an outcome
//     whose `error` says the run left none (it never ended, or a batch
//     system stopped it first) or none that can be its: a file larger than
//     kMaxRunFileBytes, not TOML, a status outside -1..255, a signal outside
//     0..kMaxSignal, seconds negative or not finite, peak_memory_bytes
//     negative. Its [provenance] table (kit/suite/provenance_toml.h) gives
//     the outcome's `provenance`; a file without one gives none (`present`
//     false), and one without peak_memory_bytes leaves it unknown.
//   - run_figures(directory): the wall time and the peak memory recorded in
//     the kOutcomeFile of a run's or a baseline's directory (read_outcome);
//     `error` when there is none that can be read.
//   - write_outcome and the verdict's writer remove whatever the run left
//     under their file's name first, so a link the run planted there is not
//     written through.
//   - results_refusal(order) creates RESULTS/BUILD when it is missing and
//     says why the run cannot be made there: RESULTS/BUILD or
//     RESULTS/BUILD/CASE is a symbolic link (the suite never writes or
//     removes through a link in its results) or RESULTS/BUILD is no
//     directory; "" when it can.
//   - put_in_place(staging, directory) makes `staging` the run's `directory`
//     in one rename (an exchange when `directory` exists, which then is
//     removed from the staging name without following any link in it);
//     "" or one sentence.
//   - ResultsLock::take(results) holds RESULTS/.lock (flock) until the lock
//     is destroyed, so that two suites never make or judge runs in one
//     results directory at once; it creates RESULTS when missing, writes
//     the holder's pid into the file, and then removes the staging
//     directories a suite that was killed left behind. When another process holds it, it
//     returns "RESULTS is in use by sstkit suite, pid N" at once (no wait:
//     a script must not hang on it).
//   - While RESULTS/kSlurmDirectory/kPendingFile is there (the Slurm tasks
//     of a detached suite run, not all collected yet: their runs are being
//     made in staging directories), take(results) refuses too, saying so
//     and that `sstkit suite collect` judges them; take(results,
//     PendingRuns::collect), the collector's, takes the lock and leaves
//     every staging directory as it is.
//
// Example: the run of build gcc on case a in /r is made in /r/gcc/.a.new-4711
//   by the suite of pid 4711, then renamed to /r/gcc/a.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/suite/provenance.h"
#include "kit/suite/suite_file.h"

namespace sstwalk::kit {

inline constexpr std::string_view kListingFile = "listing.txt";
inline constexpr std::string_view kReportFile = "report.txt";
inline constexpr std::string_view kOutcomeFile = "run.toml";
inline constexpr std::string_view kVerdictFile = "verdict.txt";
inline constexpr std::string_view kBaselineFile = "baseline.toml";
// RESULTS/.slurm: the Slurm executor's plans, batch scripts and task logs,
// and kPendingFile, the tasks a detached suite run left to be collected.
inline constexpr std::string_view kSlurmDirectory = ".slurm";
inline constexpr std::string_view kPendingFile = "pending.toml";
inline constexpr std::string_view kDigestsFile = "digests.toml";

// run.toml and baseline.toml are some kilobytes; the largest the suite
// writes holds a command of kMaxCommandBytes twice (baseline.toml's own and
// its provenance's), each byte escaped in at most six, paths of
// kMaxPathBytes and the processor's facts of kMaxProcessorFactBytes.
inline constexpr size_t kMaxRunFileBytes = size_t{1} << 20;
// The largest signal number (Linux's SIGRTMAX).
inline constexpr int kMaxSignal = 64;

// One run as the suite orders it: which build on which case, and where.
struct RunOrder {
  std::string build;
  std::string kase;
  std::vector<std::string> command;
  std::string inputs;     // the case's inputs directory
  std::string directory;  // RESULTS/BUILD/CASE
  double timeout = kDefaultRunTimeout;
  EquivalencePolicy policy;  // what the run must meet to be OK
};

// How a run ended.
struct RunOutcome {
  bool ran = false;   // the program started
  std::string error;  // why it could not be prepared or started, or left no outcome
  int status = -1;    // its exit status, when it exited
  int signal = 0;     // the signal that ended it, 0 when none
  bool timed_out = false;
  double seconds = 0.0;  // its wall time, from its start to its end
  // The largest resident set of its process and of those it waited for
  // (wait4's ru_maxrss, in bytes), as its watcher saw it end; unknown when
  // it was stopped or killed at its time limit. The kernel counts in it the
  // watcher's own resident set when it started the program (some MiB).
  std::optional<int64_t> peak_memory_bytes;
  std::string host;
  RunProvenance provenance;
  // The run was not made (a stop, an executor that could not be used, a
  // directory that could not be prepared or is a link); `error` says why.
  // Never written: such a run leaves no files.
  bool skipped = false;

  bool exited() const { return ran && !timed_out && signal == 0; }
};

// What a run cost, as recorded in its kOutcomeFile.
struct RunFigures {
  double seconds = 0.0;
  std::optional<int64_t> peak_memory_bytes;
  std::string error;  // why there are none
};

RunOrder run_order(const Suite& suite, const RunPick& pick);

std::string write_outcome(const std::string& directory, const RunOutcome& outcome);
RunOutcome read_outcome(const std::string& directory);
RunFigures run_figures(const std::string& directory);

// `directory`'s file `name` written anew, whatever the run left there removed first.
std::string write_run_file(const std::string& directory, std::string_view name, const std::string& text);

std::string staging_directory(const RunOrder& order);
// The staging directory the suite of process `pid` makes the run in.
std::string staging_directory(const RunOrder& order, long pid);
std::string results_refusal(const RunOrder& order);
std::string put_in_place(const std::string& staging, const std::string& directory);

// What ResultsLock::take does when a detached suite run's tasks are pending.
enum class PendingRuns : uint8_t { refuse, collect };

class ResultsLock {
 public:
  ResultsLock() = default;
  ~ResultsLock();
  ResultsLock(const ResultsLock&) = delete;
  ResultsLock& operator=(const ResultsLock&) = delete;

  std::string take(const std::string& results, PendingRuns pending = PendingRuns::refuse);

 private:
  int fd_ = -1;
};

}  // namespace sstwalk::kit
