// A suite's runs made and judged (`sstkit suite run`), or made and stored as
// baselines (`sstkit suite baseline`).
//
// Contract of run_suite(suite, picks, options):
//   - Makes the picked runs (select_runs, kit/core/suite/suite_file.h) with
//     the chosen executor (kit/core/suite/executor.h, slurm_executor.h) and
//     judges each against its baseline (judge_run, kit/core/suite/verdict.h)
//     as soon as its outcome is there. Entries are in the picks' order.
//   - With rerun_failed, only the runs whose last verdict (kVerdictFile) is
//     FAILED or TIMEOUT, or that have none, are made again; the others are
//     judged again from the results they already have (`made` false).
//   - `trouble` is set when the executor cannot be used at all (results
//     directory, sbatch, squeue); the entries are then as far as they got.
//
// Contract of make_baselines(suite, picks, options, force):
//   - Every pick must be of one build. Unless `force`, refuses (`trouble`,
//     nothing run) when any of the picked cases already has a baseline in
//     that build's baselines directory.
//   - Makes the runs as run_suite does, then stores each as its case's
//     baseline (store_baseline, kit/core/suite/baseline.h), all with one
//     time of making; an entry's `error` says why one could not be stored.
#pragma once

#include <string>
#include <vector>

#include "kit/core/suite/baseline.h"
#include "kit/core/suite/executor.h"
#include "kit/core/suite/slurm_executor.h"
#include "kit/core/suite/suite_file.h"
#include "kit/core/suite/verdict.h"

namespace sstwalk::kit {

enum class ExecutorKind : uint8_t { local, slurm };

struct SuiteRunOptions {
  bool rerun_failed = false;
  ExecutorKind executor = ExecutorKind::local;
  unsigned jobs = 1;
  SlurmOptions slurm;  // the command line's; the suite file's values win
  std::string sstkit;  // the program Slurm tasks run
  double poll_seconds = 2.0;
  ProgressShown progress;
};

struct SuiteRunEntry {
  RunOrder order;
  RunOutcome outcome;
  RunVerdict verdict;
  std::string baseline;  // its baseline directory
  bool made = true;      // false: judged again from earlier results
  SlurmTask task;        // with the Slurm executor
};

struct SuiteRunResult {
  std::vector<SuiteRunEntry> runs;
  double seconds = 0.0;
  std::string trouble;

  size_t count(Verdict verdict) const;
  bool all_ok() const { return trouble.empty() && count(Verdict::ok) == runs.size(); }
};

SuiteRunResult run_suite(const Suite& suite, const std::vector<RunPick>& picks,
                         const SuiteRunOptions& options);

struct BaselineEntry {
  RunOrder order;
  RunOutcome outcome;
  std::string directory;  // where it was stored
  std::string error;      // why it was not
};

struct BaselineResult {
  std::string build;
  std::string made;  // UTC, ISO 8601
  std::vector<BaselineEntry> runs;
  std::string trouble;
  bool refused = false;  // a baseline exists and `force` was not given

  bool all_stored() const;
};

BaselineResult make_baselines(const Suite& suite, const std::vector<RunPick>& picks,
                              const SuiteRunOptions& options, bool force);

}  // namespace sstwalk::kit
