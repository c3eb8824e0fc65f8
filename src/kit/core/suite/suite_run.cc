/*
 * Takes picked runs through the local or the Slurm executor and either judges each outcome against
 * its baseline or stores it as a new baseline. Both public functions first prepare one entry per
 * pick, then give execute the indices to make and a callback that completes the entry of a
 * finished run. Entries, baselines and Slurm tasks share one index, the position in the picks. The
 * entries must be in place before execute starts, because the callback writes into them.
 */
#include "kit/core/suite/suite_run.h"

#include <algorithm>
#include <chrono>
#include <functional>

#include "kit/core/files/path_in.h"

namespace sstwalk::kit {
namespace {

// The sbatch options of a build: the suite file's, the command line's where
// it gives none.
SlurmOptions slurm_options(const SuiteBuild& build, const SlurmOptions& command_line) {
  // Each option is settled on its own: with partition "arm" from the build, and partition "x86"
  // and account "lab" from the command line, the result is "arm" and "lab".
  SlurmOptions o = build.slurm;
  if (o.partition.empty()) o.partition = command_line.partition;
  if (o.account.empty()) o.account = command_line.account;
  if (o.time.empty()) o.time = command_line.time;
  return o;
}

// Makes runs[k] for every k in `chosen` with the options' executor, calling
// finished(k, outcome) for each; returns "" or the executor's trouble.
std::string execute(const Suite& suite, const std::vector<RunPick>& picks, const std::vector<size_t>& chosen,
                    const SuiteRunOptions& options, std::vector<SlurmTask>& tasks,
                    const std::function<bool(size_t, const RunOutcome&)>& finished) {
  std::vector<RunOrder> orders;
  for (size_t k : chosen) orders.push_back(run_order(suite, picks[k]));
  // The executor numbers runs by their position in `orders`, the callers by their position in the
  // picks. With chosen = {1, 4}, the executor's outcome 1 is passed on as finished(4, o).
  auto back = [&](size_t n, const RunOutcome& o) { return finished(chosen[n], o); };
  if (options.executor == ExecutorKind::local) {
    run_local(orders, options.jobs, back, options.progress);
    return "";
  }
  std::vector<SlurmOptions> sbatch;
  // Filled in the order of `orders`, so that sbatch[n] belongs to orders[n].
  for (size_t k : chosen) sbatch.push_back(slurm_options(suite.builds[picks[k].build], options.slurm));
  SlurmSettings settings;
  settings.sstkit = options.sstkit;
  settings.work_directory = path_in(suite.results, ".slurm");
  settings.poll_seconds = options.poll_seconds;
  settings.jobs = options.jobs;
  std::vector<SlurmTask> array_tasks;
  const std::string trouble = run_slurm(orders, sbatch, settings, array_tasks, back, options.progress);
  // Copied before any trouble is returned, so tasks known by then still reach their picks; `tasks`
  // must already hold one element per pick.
  for (size_t n = 0; n < array_tasks.size(); ++n) tasks[chosen[n]] = array_tasks[n];
  return trouble;
}

}  // namespace

size_t SuiteRunResult::count(Verdict verdict) const {
  return static_cast<size_t>(std::count_if(
      runs.begin(), runs.end(), [&](const SuiteRunEntry& e) { return e.verdict.verdict == verdict; }));
}

bool BaselineResult::all_stored() const {
  return trouble.empty() &&
         std::all_of(runs.begin(), runs.end(), [](const BaselineEntry& e) { return e.error.empty(); });
}

SuiteRunResult run_suite(const Suite& suite, const std::vector<RunPick>& picks,
                         const SuiteRunOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  SuiteRunResult result;
  result.runs.resize(picks.size());
  std::vector<BaselineInfo> baselines(picks.size());
  std::vector<size_t> chosen;
  for (size_t k = 0; k < picks.size(); ++k) {
    SuiteRunEntry& e = result.runs[k];
    e.order = run_order(suite, picks[k]);
    e.baseline = baseline_directory(suite.builds[picks[k].build], suite.cases[picks[k].kase]);
    baselines[k] = read_baseline(e.baseline);
    // Must be read before execute: making the run removes its directory, and judging it writes a
    // new verdict file.
    const std::optional<Verdict> last = read_verdict(e.order.directory);
    // Under rerun_failed a run last judged DIFFERS is kept like an OK one and only compared again.
    e.made = !options.rerun_failed || !last || *last == Verdict::failed || *last == Verdict::timeout;
    if (e.made) chosen.push_back(k);
  }
  // Completes entry k and returns true for any verdict but OK. It writes to that entry alone, so
  // it can be called for different runs in any order.
  auto judge = [&](size_t k, const RunOutcome& o) {
    SuiteRunEntry& e = result.runs[k];
    e.outcome = o;
    e.verdict = judge_run(e.order, o, baselines[k]);
    return e.verdict.verdict != Verdict::ok;
  };
  std::vector<SlurmTask> tasks(picks.size());
  result.trouble = execute(suite, picks, chosen, options, tasks, judge);
  for (size_t k = 0; k < picks.size(); ++k) result.runs[k].task = tasks[k];
  // The kept runs are judged once the executor is done, with the outcome read back from their
  // directories and the baselines as read above.
  std::vector<size_t> again;
  for (size_t k = 0; k < picks.size(); ++k) {
    if (!result.runs[k].made) again.push_back(k);
  }
  for_each_parallel(again.size(), options.jobs, [&](size_t n) {
    const size_t k = again[n];
    judge(k, read_outcome(result.runs[k].order.directory));
  });
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

BaselineResult make_baselines(const Suite& suite, const std::vector<RunPick>& picks,
                              const SuiteRunOptions& options, bool force) {
  BaselineResult result;
  result.made = utc_now_text();
  if (picks.empty()) return result;
  const SuiteBuild& build = suite.builds[picks.front().build];
  result.build = build.name;
  std::vector<size_t> chosen;
  for (size_t k = 0; k < picks.size(); ++k) {
    BaselineEntry e;
    e.order = run_order(suite, picks[k]);
    e.directory = baseline_directory(build, suite.cases[picks[k].kase]);
    // This loop checks every pick before execute is called, so a refusal at the last pick still
    // comes before any run. result.runs then holds just the entries ahead of the refused one.
    if (!force && baseline_exists(e.directory)) {
      result.refused = true;
      result.trouble =
          "a baseline of case " + e.order.kase + " exists in " + e.directory + "; give --force to replace it";
      return result;
    }
    result.runs.push_back(std::move(e));
    // No pick is skipped here, so `chosen` is 0, 1, 2, ... and k means the same in it, in the
    // picks and in result.runs.
    chosen.push_back(k);
  }
  std::vector<SlurmTask> tasks(picks.size());
  result.trouble = execute(suite, picks, chosen, options, tasks, [&](size_t k, const RunOutcome& o) {
    BaselineEntry& e = result.runs[k];
    e.outcome = o;
    e.error = store_baseline(e.order, o, e.directory, result.made);
    return !e.error.empty();
  });
  return result;
}

}  // namespace sstwalk::kit
