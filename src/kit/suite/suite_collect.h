// A suite's runs submitted to Slurm without waiting for them (`sstkit suite
// run --detach`), and judged later, once their tasks have ended (`sstkit
// suite collect`).
//
// Contract of detach_suite(suite, picks, options):
//   - Chooses the runs as run_suite does (chosen_to_make, kit/suite/suite_run.h)
//     and submits them with detach_slurm (kit/suite/slurm_executor.h), each
//     with its build's sbatch options (slurm_options), without waiting: the
//     tasks and their runs are recorded in RESULTS/kSlurmDirectory/kPendingFile
//     for collect_suite.
//   - One entry per chosen run, in the picks' order: its task id, or `error`,
//     why it was not submitted (its results path cannot be used, or the
//     cluster cannot be used at all: `error` then, and no run is pending).
//     `jobs` are the arrays' job ids, in their order of submission.
//   - The caller holds the results lock (ResultsLock::take, kit/suite/run_files.h),
//     which refuses while an earlier detached run's tasks are pending.
//
// Contract of collect_suite(suite, picks, options, wait):
//   - Reads the pending record (read_pending). Each pick whose run a pending
//     task makes is looked at with collect_slurm (once, or with `wait` until
//     every such task has ended): once its task has ended its run is put in
//     place and judged as run_suite judges it (`made` true, `task` its id and
//     final state), and kept small when it is OK unless keep_all, as
//     run_suite keeps it; while it has not, its entry is PENDING (Verdict::pending,
//     Reason::pending, detail "slurm task 1234_5 is RUNNING", or without
//     " is STATE" when the queue did not name it), `made` false, and nothing
//     of it is judged or changed.
//   - Every other pick is judged from the results it has (`made` false), as
//     run_suite judges the runs --rerun-failed does not make again; so a
//     collect after every task has ended gives the same verdicts again.
//   - The record is rewritten without the tasks collected, and removed once
//     none is left.
//   - `error` (code "suite.executor"): the record cannot be read or
//     rewritten, or the queue cannot be read, or "stopped" (a requested stop
//     while waiting). Then the picks
//     with pending tasks are PENDING, without a state, and neither their
//     runs nor the record change; no task is cancelled.
//   - The caller holds the results lock taken with PendingRuns::collect.
//
// Example: a suite of two runs detached as job 1234; task 1234_0 has ended,
//   1234_1 is running: collect gives the first run's verdict and "PENDING:
//   slurm task 1234_1 is RUNNING", and the record keeps task 1234_1 only.
#pragma once

#include <string>
#include <vector>

#include "kit/suite/suite_run.h"

namespace sstwalk::kit {

struct DetachedRun {
  RunOrder order;
  SlurmTask task;     // its id; state empty
  std::string error;  // why it was not submitted
};

struct DetachResult {
  std::vector<DetachedRun> runs;
  std::vector<std::string> jobs;
  std::string record;  // the pending record's path
  std::string error;   // the cluster could not be used

  bool all_submitted() const;
};

DetachResult detach_suite(const Suite& suite, const std::vector<RunPick>& picks,
                          const SuiteRunOptions& options);

SuiteRunResult collect_suite(const Suite& suite, const std::vector<RunPick>& picks,
                             const SuiteRunOptions& options, bool wait);

}  // namespace sstwalk::kit
