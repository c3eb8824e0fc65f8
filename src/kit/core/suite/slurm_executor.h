// A suite's runs made on a Slurm cluster, as job arrays.
//
// Contract of run_slurm(runs, options, settings, finished, progress):
//   - The runs are grouped by their sbatch options (`options[k]` for run k:
//     partition, account, time; the suite file's values, the command line's
//     where the suite file gives none); each group is one job array, of at
//     most kMaxArrayTasks tasks (a bigger group is split). For each array a
//     plan (TOML: one [[run]] per task, its RunOrder) and a batch script are
//     written into settings.work_directory; the script only execs
//     `settings.sstkit suite task PLAN $SLURM_ARRAY_TASK_ID`, which makes that
//     task's run with perform_run on the node. Paths must be the same on the
//     nodes as here (a shared file system): the tasks write their results
//     into the runs' directories, where they are gathered.
//   - Before submitting, each run's directory is removed, so that nothing of
//     an earlier run can be taken for this one's result.
//   - sbatch is called as `sbatch --parsable --array=0-(N-1) --job-name=sstkit-suite
//     --output=WORK/slurm-%A_%a.out [--partition=P] [--account=A] [--time=T]
//     SCRIPT`; the arrays are then watched with `squeue --noheader --array
//     --states=all --jobs=IDS --format=%i|%T` every settings.poll_seconds
//     until every task is in a final state; a task squeue no longer knows is
//     looked up with `sacct -n -P -X -j IDS -o JobID,State` (when accounting
//     is not there, it is taken as ended in state UNKNOWN).
//   - Then each run's outcome is read from its directory (read_outcome) and
//     handed to finished(index, outcome) on up to settings.jobs threads. A
//     task that left no outcome (cancelled, failed, out of time before its
//     run ended) gets an outcome whose `error` is "slurm task ID_K STATE",
//     timed out when STATE is TIMEOUT.
//   - `tasks[k]` is run k's task id ("1234_5") and final state.
//   - Returns "" or one sentence when the cluster cannot be used (sbatch or
//     squeue missing or failing, with their message). A requested stop
//     cancels the arrays (scancel) and returns "stopped".
//   - Programs are found in PATH and started without a shell.
//
// Contract of perform_planned_run(plan, index, error): reads run `index` of
//   a plan written by run_slurm and makes it with perform_run; `error` says
//   why it could not (no such plan or index).
#pragma once

#include <string>
#include <vector>

#include "kit/core/suite/executor.h"
#include "kit/core/suite/suite_file.h"

namespace sstwalk::kit {

inline constexpr size_t kMaxArrayTasks = 1000;

struct SlurmSettings {
  std::string sstkit;          // the program the tasks run
  std::string work_directory;  // plans, scripts and the tasks' own logs
  double poll_seconds = 2.0;
  unsigned jobs = 1;  // threads for what follows each run
};

struct SlurmTask {
  std::string id;     // "1234_5"
  std::string state;  // "COMPLETED", "CANCELLED", ...
};

std::string run_slurm(const std::vector<RunOrder>& runs, const std::vector<SlurmOptions>& options,
                      const SlurmSettings& settings, std::vector<SlurmTask>& tasks,
                      const RunFinished& finished, const ProgressShown& progress);

RunOutcome perform_planned_run(const std::string& plan, size_t index, std::string& error);

}  // namespace sstwalk::kit
