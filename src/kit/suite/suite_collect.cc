/*
 * Submits a suite's runs to Slurm without waiting, and in a later call judges those whose tasks
 * have ended. The two halves share only what is on disk: the pending record in the work directory
 * and the runs' own directories. collect_suite matches picks to recorded tasks by build and case
 * name, asks for the tasks' states, rewrites the record and then has the ended runs put in place
 * and judged. Picks without a pending task are judged from the results they already have.
 */
#include "kit/suite/suite_collect.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>

#include "kit/core/files/path_in.h"
#include "kit/suite/small_results.h"

namespace sstwalk::kit {
namespace {

// The verdict of a run whose task has not ended: `state` is the task's
// last state, "" when it is not known.
RunVerdict pending_verdict(const SlurmTask& task) {
  RunVerdict v;
  v.verdict = Verdict::pending;
  v.reason = Reason::pending;
  v.detail = "slurm task " + task.id + (task.state.empty() ? "" : " is " + task.state);
  return v;
}

RunVerdict not_run_verdict(const std::string& why) {
  RunVerdict v;
  v.verdict = Verdict::not_run;
  v.reason = Reason::not_run;
  v.detail = why;
  return v;
}

}  // namespace

// With no run chosen and no error this is true, since all_of holds for an empty list.
bool DetachResult::all_submitted() const {
  return error.empty() &&
         std::all_of(runs.begin(), runs.end(), [](const DetachedRun& r) { return r.error.empty(); });
}

// orders, sbatch and result.runs grow together, one element per chosen pick, so index k means the
// same run in all three and in the tasks and refused that come back.
DetachResult detach_suite(const Suite& suite, const std::vector<RunPick>& picks,
                          const SuiteRunOptions& options) {
  DetachResult result;
  const SlurmSettings settings = slurm_settings(suite, options);
  result.record = path_in(settings.work_directory, kPendingFile);
  std::vector<RunOrder> orders;
  std::vector<SlurmOptions> sbatch;
  for (const RunPick& pick : picks) {
    RunOrder order = run_order(suite, pick);
    const std::string baseline = baseline_for(suite.builds[pick.build], suite.cases[pick.kase]);
    if (!chosen_to_make(order, baseline, options)) continue;
    sbatch.push_back(slurm_options(suite.builds[pick.build], options.slurm));
    orders.push_back(order);
    result.runs.push_back({std::move(order), {}, ""});
  }
  if (orders.empty()) return result;
  std::vector<SlurmTask> tasks;
  std::vector<std::string> refused;
  result.error = detach_slurm(orders, sbatch, settings, tasks, refused);
  for (size_t k = 0; k < result.runs.size(); ++k) {
    DetachedRun& r = result.runs[k];
    // After an error tasks and refused are not read; each run carries the common error instead.
    if (!result.error.empty()) {
      r.error = result.error;
      continue;
    }
    r.error = refused[k];
    r.task = tasks[k];
    // Task "1234_5" gives job "1234". An empty id gives an empty job, which is not listed, and a
    // job shared by several runs is listed once.
    const std::string job = r.task.id.substr(0, r.task.id.find('_'));
    if (!job.empty() && std::find(result.jobs.begin(), result.jobs.end(), job) == result.jobs.end()) {
      result.jobs.push_back(job);
    }
  }
  return result;
}

// Three index spaces meet here: k counts picks, t counts the record's tasks, and n counts the
// picks that have a pending task. chosen[n] leads from n to k and at[n] from n to t; orders,
// pending and tasks are indexed by n.
SuiteRunResult collect_suite(const Suite& suite, const std::vector<RunPick>& picks,
                             const SuiteRunOptions& options, bool wait) {
  const auto start = std::chrono::steady_clock::now();
  SuiteRunResult result;
  // Both exits go through this, so the error code and the elapsed time are set on failure too.
  auto finish = [&] {
    if (!result.error.empty()) result.error_code = "suite.executor";
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
  };
  result.runs.resize(picks.size());
  std::vector<BaselineInfo> baselines(picks.size());
  for (size_t k = 0; k < picks.size(); ++k) {
    SuiteRunEntry& e = result.runs[k];
    e.order = run_order(suite, picks[k]);
    e.baseline = baseline_for(suite.builds[picks[k].build], suite.cases[picks[k].kase]);
    e.made = false;
  }
  const SlurmSettings settings = slurm_settings(suite, options);
  PendingRecord record = read_pending(settings.work_directory);
  if (!record.error.empty()) {
    // Which runs are still being made is not known: none is judged.
    result.error = record.error;
    for (SuiteRunEntry& e : result.runs) e.verdict = not_run_verdict(record.error);
    return finish();
  }

  // The picks whose runs a pending task makes: chosen[n] is pick k's entry,
  // of the record's task at[n].
  std::map<std::pair<std::string, std::string>, size_t> task_of;
  // emplace keeps the first task if a build and case pair occurs twice.
  for (size_t t = 0; t < record.tasks.size(); ++t) {
    task_of.emplace(std::make_pair(record.tasks[t].build, record.tasks[t].kase), t);
  }
  std::vector<size_t> chosen, at;
  std::vector<RunOrder> orders;
  std::vector<PendingTask> pending;
  for (size_t k = 0; k < picks.size(); ++k) {
    const RunOrder& order = result.runs[k].order;
    const auto it = task_of.find({order.build, order.kase});
    if (it == task_of.end()) continue;
    chosen.push_back(k);
    at.push_back(it->second);
    orders.push_back(order);
    PendingTask task = record.tasks[it->second];
    // read_pending leaves staging empty. The directory's name holds the pid of the detached run,
    // so the record's pid is used, not this process's.
    task.staging = staging_directory(order, record.pid);
    pending.push_back(std::move(task));
  }
  // Read up front for all picks, so the callbacks below, which may run on several threads, only
  // read baselines.
  for (size_t k = 0; k < picks.size(); ++k) baselines[k] = read_baseline(result.runs[k].baseline);

  std::vector<SlurmTask> tasks;
  result.error = look_at_tasks(pending, settings, wait, tasks, options.progress);
  if (result.error.empty()) {
    // The record loses the tasks that have ended before their runs are put
    // in place: a run it no longer names is never put in place twice.
    std::vector<char> ended_task(record.tasks.size(), 0);
    // Tasks that no pick asked for keep 0 and so stay in the record. With tasks 0, 1 and 2
    // recorded, picks covering 0 and 2, and only 2 ended, the record keeps 0 and 1.
    for (size_t n = 0; n < chosen.size(); ++n) ended_task[at[n]] = task_ended(tasks[n]) ? 1 : 0;
    PendingRecord left = record;
    left.tasks.clear();
    for (size_t t = 0; t < record.tasks.size(); ++t) {
      if (ended_task[t] == 0) left.tasks.push_back(record.tasks[t]);
    }
    result.error = write_pending(settings.work_directory, left);
  }
  // Each chosen entry starts as PENDING; the callback below overwrites those whose tasks have
  // ended. After an error the states in tasks are not used, only the id from the record.
  for (size_t n = 0; n < chosen.size(); ++n) {
    SuiteRunEntry& e = result.runs[chosen[n]];
    e.task = result.error.empty() ? tasks[n] : SlurmTask{pending[n].id, ""};
    e.verdict = pending_verdict(e.task);
  }
  if (result.error.empty()) {
    collect_ended(
        orders, pending, tasks, settings,
        [&](size_t n, const RunOutcome& o) {
          // n indexes orders, not picks. Each call writes only its own entry, so the threads need
          // no lock here.
          SuiteRunEntry& e = result.runs[chosen[n]];
          e.made = true;
          e.outcome = o;
          e.verdict = judge_run(e.order, o, baselines[chosen[n]]);
          // The verdict comes first because keep_small deletes the listing, and only an OK run is
          // shrunk. Whether the run is small is then read back from its directory.
          if (e.verdict.verdict == Verdict::ok && !options.keep_all) keep_small(e.order);
          e.small = !small_listing_digest(e.order.directory).empty();
          return e.verdict.verdict != Verdict::ok;
        },
        options.progress);
  }

  // Every other pick: judged again from its results.
  std::vector<char> is_chosen(picks.size(), 0);
  // Marked by chosen rather than by made, so a pick whose task is still pending is not judged from
  // older results. This part also runs after a queue error, and the other picks still get
  // verdicts.
  for (size_t k : chosen) is_chosen[k] = 1;
  std::vector<size_t> again;
  for (size_t k = 0; k < picks.size(); ++k) {
    if (is_chosen[k] == 0) again.push_back(k);
  }
  // The indexes in again are distinct, so no two threads write the same entry.
  for_each_parallel(again.size(), options.jobs, [&](size_t n) {
    SuiteRunEntry& e = result.runs[again[n]];
    e.outcome = read_outcome(e.order.directory);
    e.verdict = judge_run(e.order, e.outcome, baselines[again[n]]);
    e.small = !small_listing_digest(e.order.directory).empty();
  });
  return finish();
}

}  // namespace sstwalk::kit
