// A suite's runs made and judged (`sstkit suite run`), or made and stored as
// baselines (`sstkit suite baseline`).
//
// Contract of run_suite(suite, picks, options):
//   - Makes the picked runs (select_runs, kit/suite/suite_file.h) with
//     the chosen executor (kit/suite/executor.h, slurm_executor.h) and
//     judges each against its baseline (baseline_for, kit/suite/baseline.h:
//     the build's blessed one if any; judge_run, kit/suite/verdict.h) as
//     soon as its outcome is there. Entries are in the picks' order.
//   - With rerun_failed, only the runs whose last verdict (kVerdictFile) is
//     FAILED, TIMEOUT or SLOWER, or that have none, are made again; the others are
//     judged again from the results they already have (`made` false). A run
//     kept small is judged again only when the listing digest it recorded is
//     its baseline's listing's (judge_run reads that listing in its place);
//     else it cannot be judged from what it kept and is made again.
//   - Unless keep_all, every run judged OK is then kept small (keep_small,
//     kit/suite/small_results.h); a run that is not OK keeps its whole
//     directory, and a run that cannot be made small stays whole. `small`
//     says whether the run's directory is small after its verdict (a small
//     run judged again keeps what it kept, whatever its verdict now).
//   - When speed is checked (options.check_speed, or the build's
//     check_speed), each run that is made gets a second run of its
//     baseline's build (BaselineInfo::build) on the same case, when that
//     build is in the suite file (the checked build itself included): it is
//     handed to the executor right before the run, so that the two are made
//     side by side (at once with two jobs or more, one after the other
//     with one), in RESULTS/kSpeedFolder/BUILD/CASE. Once every run has
//     ended, each checked run judged OK is judged by judge_speed
//     (kit/suite/verdict.h) against it (or against the baseline's recorded
//     time). A run slower than the run beside it is made once more, beside
//     another run of the reference (in RESULTS/kSpeedFolder/kAgainFolder/
//     BUILD/CASE, never judged), and the pair with the smaller ratio of
//     times decides; its verdict is then written and an OK run kept small; RESULTS/kSpeedFolder is removed at
//     the start and at the end. A run judged from earlier results is not checked. `speed_checked` says some
//     run was.
//   - `error` (code suite.executor) is set when the executor cannot be used
//     at all (results directory, sbatch, squeue). Every picked run the
//     executor did not hand on (that error, a stop) is NOT RUN with that
//     reason; a run not
//     made leaves its last results, and their verdict, as they were.
//   - The caller holds the results directory's lock (ResultsLock,
//     kit/suite/run_files.h) for the whole of run_suite or
//     make_baselines.
//
// Contract of make_baselines(suite, picks, options, force, kind):
//   - Every pick must be of one build. Unless `force`, refuses (`refused`,
//     `error` with code suite.baseline_exists, nothing run) when any of the
//     picked cases already has a baseline in that build's baselines
//     directory; `error` is the executor's as for run_suite otherwise.
//   - Makes the runs as run_suite does, then stores each as its case's
//     baseline of that kind (store_baseline, or store_fingerprint_baseline
//     for BaselineKind::fingerprint, kit/suite/baseline.h), all with one
//     time of making; an entry's `error` says why one could not be stored.
#pragma once

#include <string>
#include <vector>

#include "kit/suite/baseline.h"
#include "kit/suite/executor.h"
#include "kit/suite/slurm_executor.h"
#include "kit/suite/suite_file.h"
#include "kit/suite/verdict.h"

namespace sstwalk::kit {

// RESULTS/.speed/.again/BUILD/CASE: a checked run timed once more.
inline constexpr std::string_view kAgainFolder = ".again";

enum class ExecutorKind : uint8_t { local, slurm };

struct SuiteRunOptions {
  bool rerun_failed = false;
  ExecutorKind executor = ExecutorKind::local;
  unsigned jobs = 1;
  SlurmOptions slurm;  // the command line's; the suite file's values win
  std::string sstkit;  // the program Slurm tasks run
  double poll_seconds = 2.0;
  ProgressShown progress;
  bool keep_all = false;     // every run keeps its whole directory, OK or not
  bool check_speed = false;  // every build's speed is checked, whatever the suite file says
};

struct SuiteRunEntry {
  RunOrder order;
  RunOutcome outcome;
  RunVerdict verdict;
  std::string baseline;  // its baseline directory
  bool made = true;      // false: judged again from earlier results
  bool small = false;    // its directory is small after its verdict
  SlurmTask task;        // with the Slurm executor
};

struct SuiteRunResult {
  std::vector<SuiteRunEntry> runs;
  double seconds = 0.0;
  std::string error, error_code;  // the executor could not be used
  bool speed_checked = false;     // some run's speed was checked

  size_t count(Verdict verdict) const;
  bool all_ok() const { return error.empty() && count(Verdict::ok) == runs.size(); }
  // Some run was not made (its results are the last ones): exit status 2.
  bool incomplete() const { return !error.empty() || count(Verdict::not_run) > 0; }
};

SuiteRunResult run_suite(const Suite& suite, const std::vector<RunPick>& picks,
                         const SuiteRunOptions& options);

// The sbatch options of a build's runs: the suite file's, the command
// line's (partition, account, time) where it gives none.
SlurmOptions slurm_options(const SuiteBuild& build, const SlurmOptions& command_line);
// The Slurm executor's settings: its work directory RESULTS/kSlurmDirectory,
// the options' sstkit, poll interval and threads.
SlurmSettings slurm_settings(const Suite& suite, const SuiteRunOptions& options);
// Whether the run is made (rather than judged again from its results):
// always, or with rerun_failed when its last verdict is FAILED, TIMEOUT or SLOWER
// or it has none, or it was kept small and the listing digest it recorded
// is not that of its baseline's listing (in `baseline`, the directory its
// build is judged against), so that it cannot be judged from what it kept.
bool chosen_to_make(const RunOrder& order, const std::string& baseline, const SuiteRunOptions& options);

struct BaselineEntry {
  RunOrder order;
  RunOutcome outcome;
  std::string directory;  // where it was stored
  std::string error;      // why it was not
};

struct BaselineResult {
  std::string build;
  BaselineKind kind = BaselineKind::full;
  std::string made;  // UTC, ISO 8601
  std::vector<BaselineEntry> runs;
  std::string error, error_code;  // refused, or the executor could not be used
  bool refused = false;           // a baseline exists and `force` was not given

  bool all_stored() const;
};

BaselineResult make_baselines(const Suite& suite, const std::vector<RunPick>& picks,
                              const SuiteRunOptions& options, bool force,
                              BaselineKind kind = BaselineKind::full);

}  // namespace sstwalk::kit
