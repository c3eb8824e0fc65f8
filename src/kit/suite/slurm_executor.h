// A suite's runs made on a Slurm cluster, as job arrays.
//
// Contract of run_slurm(runs, options, settings, finished, progress):
//   - The runs are grouped by their sbatch options (`options[k]` for run k:
//     every key of SlurmOptions, kit/suite/suite_file.h; the suite file's
//     values, the command line's where the suite file gives none); each
//     group is one job array, of at most kMaxArrayTasks tasks (a bigger
//     group is split). For each array a plan (TOML: one [[run]] per task,
//     its RunOrder) and a batch script are written into
//     settings.work_directory. The script is, line by line:
//       #!/bin/sh
//       #SBATCH "--job-name=sstkit-suite"
//       #SBATCH "--output=WORK/slurm-%A_%a.out"
//       #SBATCH "--partition=P"   (and --account, --time, --qos, --mem,
//                                  --constraint, --cpus-per-task: each given one)
//       #SBATCH "ARG"             (each of sbatch_args, in order)
//       set -e                    (with setup lines only)
//       LINE                      (each setup line, as the suite file gives it)
//       exec 'SSTKIT' suite task 'PLAN' "$SLURM_ARRAY_TASK_ID"
//     Each #SBATCH argument is one double-quoted word, a '"' or '\' in it
//     escaped with a backslash, as sbatch reads its directives; a later
//     directive overrides an earlier one, so sbatch_args come after the
//     kit's own. `suite task` makes that task's run with perform_run on the
//     node. Paths must be the same on the nodes as here (a shared file
//     system): each task makes its run in the run's staging directory
//     (staging_directory, kit/suite/run_files.h), which the suite puts in
//     place of the run's directory once the task has ended.
//   - A run whose results path cannot be used (results_refusal) is not
//     submitted; it is handed on `skipped` with the reason. The runs'
//     directories are not touched before their tasks end.
//   - sbatch is called as `sbatch --parsable --array=0-(N-1) SCRIPT`; the
//     arrays are then watched with `squeue --noheader --array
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
//     squeue missing or failing, with their message), or "stopped" on a
//     requested stop. Then every array already submitted is cancelled
//     (scancel), the staging directories are removed, `finished` is called
//     for no run, and every run's directory keeps its last results.
//   - Programs are found in PATH and started without a shell.
//
// Contract of detach_slurm(runs, options, settings, tasks, refused): groups
//   and submits the runs as run_slurm does, and returns once every array is
//   submitted, without watching them. refused[k] is why run k was not
//   submitted ("" when it was), tasks[k] its task id (state empty). After
//   each array it writes settings.work_directory/kPendingFile
//   (write_pending): every task submitted so far and its run, so that
//   `suite collect` finds them; the caller holds the results lock. On
//   trouble every array submitted is cancelled, the staging directories
//   and the record removed, as run_slurm does.
//
// Contract of look_at_tasks(pending, settings, wait, tasks, progress):
//   looks at the pending tasks' arrays as run_slurm does, once, or with
//   `wait` every poll_seconds until each task has ended (task_ended: its
//   state is a final one). tasks[k] is pending[k]'s id and last state (""
//   when neither squeue nor sacct named it). Returns "" or why the queue
//   could not be read ("stopped" on a requested stop). Nothing on disk
//   changes and no task is cancelled.
//
// Contract of collect_ended(runs, pending, tasks, settings, finished,
//   progress): pending[k] is the task that made runs[k], tasks[k] its state
//   (look_at_tasks). Each run whose task has ended has its staging
//   directory (pending[k].staging) put in place of its directory and its
//   outcome handed to finished(k, outcome), as run_slurm does; a run that
//   results_refusal refuses is handed on `skipped`, its staging directory
//   removed. The others are left as they are.
//
// Contract of read_pending(work_directory) / write_pending(work_directory,
//   record): kPendingFile in the work directory, TOML of at most
//   kMaxPendingBytes:
//     submitted = "2027-01-01T03:55:13Z"
//     pid = 4711                  # the detached run's, in its staging directories' names
//     [[array]]
//     job = "1234"
//     runs = ["reference/example", "", "arm/example"]   # by array index; "" once collected
//   read_pending gives `present` false when there is none, `error` when it
//   cannot be read, and each task not collected yet (staging left empty:
//   staging_directory(order, pid) is where its run is made). write_pending
//   writes it through a staged file, or removes it when `tasks` is empty;
//   "" or one sentence.
//
// Contract of perform_planned_run(plan, index, error): reads run `index` of
//   a plan written by run_slurm and makes it with perform_run; `error` says
//   why it could not (no such plan or index).
#pragma once

#include <string>
#include <vector>

#include "kit/suite/executor.h"
#include "kit/suite/suite_file.h"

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

// One task a detached suite run left to be collected.
struct PendingTask {
  std::string id;  // "1234_5"
  std::string build, kase;
  std::string staging;  // where the task makes the run
};

// A task costs its record its two names: 64 MiB holds more tasks than the
// TOML items bound (kit/suite/toml_text.h) lets the record have.
inline constexpr size_t kMaxPendingBytes = size_t{64} << 20;

struct PendingRecord {
  bool present = false;
  std::string submitted;  // UTC, ISO 8601
  long pid = 0;           // the detached run's
  std::vector<PendingTask> tasks;
  std::string error;
};

std::string detach_slurm(const std::vector<RunOrder>& runs, const std::vector<SlurmOptions>& options,
                         const SlurmSettings& settings, std::vector<SlurmTask>& tasks,
                         std::vector<std::string>& refused);

std::string look_at_tasks(const std::vector<PendingTask>& pending, const SlurmSettings& settings, bool wait,
                          std::vector<SlurmTask>& tasks, const ProgressShown& progress);
bool task_ended(const SlurmTask& task);
void collect_ended(const std::vector<RunOrder>& runs, const std::vector<PendingTask>& pending,
                   const std::vector<SlurmTask>& tasks, const SlurmSettings& settings,
                   const RunFinished& finished, const ProgressShown& progress);

PendingRecord read_pending(const std::string& work_directory);
std::string write_pending(const std::string& work_directory, const PendingRecord& record);

RunOutcome perform_planned_run(const std::string& plan, size_t index, std::string& error);

}  // namespace sstwalk::kit
