#include "kit/suite/suite_run.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>

#include "kit/core/files/digest.h"
#include "kit/core/files/path_in.h"
#include "kit/suite/run_process.h"
#include "kit/suite/small_results.h"

namespace sstwalk::kit {

SlurmOptions slurm_options(const SuiteBuild& build, const SlurmOptions& command_line) {
  SlurmOptions o = build.slurm;
  if (o.partition.empty()) o.partition = command_line.partition;
  if (o.account.empty()) o.account = command_line.account;
  if (o.time.empty()) o.time = command_line.time;
  return o;
}

SlurmSettings slurm_settings(const Suite& suite, const SuiteRunOptions& options) {
  SlurmSettings settings;
  settings.sstkit = options.sstkit;
  settings.work_directory = path_in(suite.results, kSlurmDirectory);
  settings.poll_seconds = options.poll_seconds;
  settings.jobs = options.jobs;
  return settings;
}

namespace {

// One run to be made: its order and the build it is of.
struct Job {
  RunOrder order;
  size_t build = 0;
};

// Makes every job with the options' executor, calling finished(n, outcome)
// for each; returns "" or the executor's trouble. tasks[n] is job n's Slurm task.
std::string execute(const Suite& suite, const std::vector<Job>& jobs, const SuiteRunOptions& options,
                    std::vector<SlurmTask>& tasks, const RunFinished& finished) {
  std::vector<RunOrder> orders;
  for (const Job& j : jobs) orders.push_back(j.order);
  tasks.assign(jobs.size(), SlurmTask{});
  if (options.executor == ExecutorKind::local) {
    run_local(orders, options.jobs, finished, options.progress);
    return "";
  }
  std::vector<SlurmOptions> sbatch;
  for (const Job& j : jobs) sbatch.push_back(slurm_options(suite.builds[j.build], options.slurm));
  return run_slurm(orders, sbatch, slurm_settings(suite, options), tasks, finished, options.progress);
}

// The jobs of the picks in `chosen`, in their order.
std::vector<Job> jobs_of(const Suite& suite, const std::vector<RunPick>& picks,
                         const std::vector<size_t>& chosen) {
  std::vector<Job> jobs;
  for (size_t k : chosen) jobs.push_back({run_order(suite, picks[k]), picks[k].build});
  return jobs;
}

// Whether --rerun-failed makes the run in `directory` again: its last verdict
// was FAILED, TIMEOUT or SLOWER (a speed is judged only on a run made now)
// or there is none, or it was kept small and its
// listing was not its baseline's (then it cannot be judged from what it kept).
bool must_make_again(const std::string& directory, const std::string& baseline) {
  const std::optional<Verdict> last = read_verdict(directory);
  if (!last || *last == Verdict::failed || *last == Verdict::timeout || *last == Verdict::slower) return true;
  const std::string kept = small_listing_digest(directory);
  if (kept.empty()) return false;
  std::string error;
  return sha256_file_hex(path_in(baseline, kListingFile), error) != kept;
}

}  // namespace

bool chosen_to_make(const RunOrder& order, const std::string& baseline, const SuiteRunOptions& options) {
  return !options.rerun_failed || must_make_again(order.directory, baseline);
}

namespace {

// The outcome of a run the executor never handed on: its trouble says why.
RunOutcome not_made(const std::string& trouble) {
  RunOutcome o;
  o.skipped = true;
  o.error = !trouble.empty() ? trouble : stop_requested() ? "stopped" : "the executor did not make it";
  return o;
}

}  // namespace

size_t SuiteRunResult::count(Verdict verdict) const {
  return static_cast<size_t>(std::count_if(
      runs.begin(), runs.end(), [&](const SuiteRunEntry& e) { return e.verdict.verdict == verdict; }));
}

bool BaselineResult::all_stored() const {
  return error.empty() &&
         std::all_of(runs.begin(), runs.end(), [](const BaselineEntry& e) { return e.error.empty(); });
}

SuiteRunResult run_suite(const Suite& suite, const std::vector<RunPick>& picks,
                         const SuiteRunOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  SuiteRunResult result;
  result.runs.resize(picks.size());
  std::vector<BaselineInfo> baselines(picks.size());
  // Whether each run is to be made (its baseline's listing may be read whole
  // for a run kept small, so on up to `jobs` threads).
  for_each_parallel(picks.size(), options.jobs, [&](size_t k) {
    SuiteRunEntry& e = result.runs[k];
    e.order = run_order(suite, picks[k]);
    e.baseline = baseline_for(suite.builds[picks[k].build], suite.cases[picks[k].kase]);
    baselines[k] = read_baseline(e.baseline);
    e.made = chosen_to_make(e.order, e.baseline, options);
  });
  std::vector<size_t> chosen;
  for (size_t k = 0; k < picks.size(); ++k) {
    if (result.runs[k].made) chosen.push_back(k);
  }
  // What each run is judged on: for a run whose speed is checked, the run
  // of its baseline's build made right before it (so the two overlap or
  // follow each other under the same load), when that build is in the suite.
  const std::string speed_folder = path_in(suite.results, kSpeedFolder);
  std::error_code ec;
  std::filesystem::remove_all(speed_folder, ec);  // what a suite that was killed left
  std::vector<Job> jobs;
  std::vector<size_t> run_of;       // jobs[n] is the run of picks[run_of[n]], or its reference
  std::vector<char> reference_job;  // jobs[n] is a reference run
  std::vector<char> speed(picks.size(), 0);
  std::vector<std::optional<RunOutcome>> beside(picks.size());
  std::vector<std::optional<Job>> reference_of(picks.size());
  for (size_t k : chosen) {
    const SuiteBuild& build = suite.builds[picks[k].build];
    if (options.check_speed || build.check_speed) {
      speed[k] = 1;
      result.speed_checked = true;
      const auto named = std::find_if(suite.builds.begin(), suite.builds.end(),
                                      [&](const SuiteBuild& b) { return b.name == baselines[k].build; });
      if (baselines[k].present && named != suite.builds.end()) {
        const RunPick pick{static_cast<size_t>(named - suite.builds.begin()), picks[k].kase};
        RunOrder reference = run_order(suite, pick);
        // Under the checked build's name: each checked run has its own.
        reference.directory = path_in(path_in(speed_folder, build.name), suite.cases[picks[k].kase].name);
        reference_of[k] = Job{reference, pick.build};
        jobs.push_back({std::move(reference), pick.build});
        run_of.push_back(k);
        reference_job.push_back(1);
      }
    }
    jobs.push_back({run_order(suite, picks[k]), picks[k].build});
    run_of.push_back(k);
    reference_job.push_back(0);
  }
  std::vector<char> judged(picks.size(), 0);
  auto judge = [&](size_t k, const RunOutcome& o) {
    SuiteRunEntry& e = result.runs[k];
    judged[k] = 1;
    e.outcome = o;
    e.verdict = judge_run(e.order, o, baselines[k]);
    // A run whose speed is checked is kept small once that is judged too.
    if (speed[k] == 0 && e.verdict.verdict == Verdict::ok && !options.keep_all) keep_small(e.order);
    e.small = !small_listing_digest(e.order.directory).empty();
    return e.verdict.verdict != Verdict::ok;
  };
  std::vector<SlurmTask> tasks;
  result.error = execute(suite, jobs, options, tasks, [&](size_t n, const RunOutcome& o) {
    if (reference_job[n] == 0) return judge(run_of[n], o);
    beside[run_of[n]] = o;
    return false;
  });
  if (!result.error.empty()) result.error_code = "suite.executor";
  for (size_t n = 0; n < jobs.size(); ++n) {
    if (reference_job[n] == 0) result.runs[run_of[n]].task = tasks[n];
  }
  for (size_t k : chosen) {
    if (judged[k] == 0) judge(k, not_made(result.error));
  }
  std::vector<RunVerdict> unjudged(picks.size());
  std::vector<size_t> suspects;
  for (size_t k : chosen) {
    SuiteRunEntry& e = result.runs[k];
    if (speed[k] == 0) continue;
    unjudged[k] = e.verdict;
    judge_speed(e.outcome, beside[k], baselines[k], suite.builds[picks[k].build].speed_tolerance, e.verdict);
    if (e.verdict.speed && e.verdict.speed->slower && e.verdict.speed->beside) suspects.push_back(k);
  }
  // A run that looks slower than the run beside it is timed once more, beside
  // another run of the reference: it is SLOWER on its time only when both
  // measures say so (the smaller ratio is kept), so one unlucky moment on a
  // busy machine does not make it so.
  if (!suspects.empty() && result.error.empty() && !stop_requested()) {
    std::filesystem::remove_all(speed_folder, ec);
    std::vector<Job> again_jobs;
    for (size_t k : suspects) {
      again_jobs.push_back(*reference_of[k]);
      Job again{result.runs[k].order, picks[k].build};
      again.order.directory =
          path_in(path_in(path_in(speed_folder, kAgainFolder), again.order.build), again.order.kase);
      again_jobs.push_back(std::move(again));
    }
    std::vector<std::optional<RunOutcome>> ends(again_jobs.size());
    std::vector<SlurmTask> again_tasks;
    execute(suite, again_jobs, options, again_tasks, [&](size_t n, const RunOutcome& o) {
      ends[n] = o;
      return false;
    });
    for (size_t m = 0; m < suspects.size(); ++m) {
      const size_t k = suspects[m];
      const std::optional<RunOutcome>& again = ends[2 * m + 1];
      if (!again || !again->exited() || !again->error.empty() ||
          again->status != result.runs[k].outcome.status) {
        continue;
      }
      RunOutcome timed = result.runs[k].outcome;  // its memory, the second measure's time
      timed.seconds = again->seconds;
      RunVerdict second = unjudged[k];
      judge_speed(timed, ends[2 * m], baselines[k], suite.builds[picks[k].build].speed_tolerance, second);
      if (second.speed && second.speed->beside &&
          second.speed->time_ratio() < result.runs[k].verdict.speed->time_ratio()) {
        result.runs[k].verdict = second;
      }
    }
  }
  for (size_t k : chosen) {
    SuiteRunEntry& e = result.runs[k];
    if (speed[k] == 0 || !e.verdict.speed) continue;
    write_run_file(e.order.directory, kVerdictFile, std::string(verdict_name(e.verdict.verdict)) + "\n");
    if (e.verdict.verdict == Verdict::ok && !options.keep_all) keep_small(e.order);
    e.small = !small_listing_digest(e.order.directory).empty();
  }
  std::filesystem::remove_all(speed_folder, ec);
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
                              const SuiteRunOptions& options, bool force, BaselineKind kind) {
  BaselineResult result;
  result.kind = kind;
  result.made = utc_now_text();
  if (picks.empty()) return result;
  const SuiteBuild& build = suite.builds[picks.front().build];
  result.build = build.name;
  std::vector<size_t> chosen;
  for (size_t k = 0; k < picks.size(); ++k) {
    BaselineEntry e;
    e.order = run_order(suite, picks[k]);
    e.directory = baseline_directory(build, suite.cases[picks[k].kase]);
    if (!force && baseline_exists(e.directory)) {
      result.refused = true;
      result.error =
          "a baseline of case " + e.order.kase + " exists in " + e.directory + "; give --force to replace it";
      result.error_code = "suite.baseline_exists";
      return result;
    }
    result.runs.push_back(std::move(e));
    chosen.push_back(k);
  }
  std::vector<SlurmTask> tasks;
  std::vector<char> stored(picks.size(), 0);
  result.error =
      execute(suite, jobs_of(suite, picks, chosen), options, tasks, [&](size_t k, const RunOutcome& o) {
        BaselineEntry& e = result.runs[k];
        stored[k] = 1;
        e.outcome = o;
        e.error = kind == BaselineKind::fingerprint
                      ? store_fingerprint_baseline(e.order, o, e.directory, result.made)
                      : store_baseline(e.order, o, e.directory, result.made);
        return !e.error.empty();
      });
  if (!result.error.empty()) result.error_code = "suite.executor";
  for (size_t k = 0; k < picks.size(); ++k) {
    if (stored[k] == 0) result.runs[k].error = "not run: " + not_made(result.error).error;
  }
  return result;
}

}  // namespace sstwalk::kit
