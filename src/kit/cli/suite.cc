// sstkit suite: every build of a suite file run on every case and compared
// with the stored baselines, on this machine or on a Slurm cluster
// (kit/suite/suite_run.h); the baselines made; the reports written
// (kit/cli/suite_report.h).
//
//   sstkit suite run SUITE.toml [--build GLOB]... [--case GLOB]... [--rerun-failed]
//         [--executor local|slurm] [-j N] [--partition P] [--account A] [--time T]
//         [--keep failed|all] [--check-speed] [--junit FILE] [--html FILE] [--json]
//   sstkit suite run SUITE.toml --executor slurm --detach ...   (kit/cli/suite_collect.cc)
//   sstkit suite collect SUITE.toml [--wait] ...                  (kit/cli/suite_collect.cc)
//   sstkit suite baseline SUITE.toml --build NAME [--case GLOB]... [--force] [--fingerprint] ...
//   sstkit suite bless, sstkit suite history    (kit/cli/suite_bless.h)
//   sstkit suite task PLAN [INDEX]    (what a Slurm array task runs)
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>

#include "kit/cli/command.h"
#include "kit/cli/command_result.h"
#include "kit/cli/json_values.h"
#include "kit/cli/suite_bless.h"
#include "kit/cli/suite_command.h"
#include "kit/cli/suite_report.h"
#include "kit/core/files/path_in.h"
#include "kit/core/files/staged_file.h"
#include "kit/suite/run_process.h"
#include "kit/suite/slurm_executor.h"
#include "kit/suite/suite_run.h"

namespace sstwalk::kit {
namespace {

// The exit statuses listed here are worked out in run_suite_files, where 2 takes precedence over
// 1: a suite with one differing run and one NOT RUN ends with 2.
constexpr const char* kRunFooter =
    "Each run is made in RESULTS/BUILD/CASE (the suite file's results directory,\n"
    "default results/ beside it) on copies of the case's inputs, and compared with\n"
    "its baseline: records bit for bit (with the cause, from the case's inputs),\n"
    "the listing value by value, the failure report byte for byte, the exit status.\n"
    "One line a run: BUILD / CASE ... OK, DIFFERS: why, FAILED: why, TIMEOUT, or\n"
    "NOT RUN: why (the executor could not be used, the suite was stopped, the\n"
    "run's directory could not be prepared); a run not made keeps its last results.\n"
    "Each run is made beside its directory and replaces it only once it has ended.\n"
    "With --keep failed (default) a run judged OK keeps only its record file, its\n"
    "standard error, run.toml, verdict.txt and digests.toml (the SHA-256 of its\n"
    "listing and of the case's inputs); every other run keeps its whole directory.\n"
    "--keep all keeps every run whole.\n"
    "With --check-speed (or check_speed = true in the suite file) a run that matches\n"
    "its baseline is SLOWER when its wall time is more than speed_tolerance (default\n"
    "0.10: 10 %) over that of a run of the baseline's build made beside it in the\n"
    "same suite run, or its peak memory that much over the baseline's. Detached runs\n"
    "and runs judged from earlier results are not timed.\n"
    "The results directory is locked (RESULTS/.lock) while the suite runs: a second\n"
    "suite on it stops at once, naming the first one's pid.\n"
    "With --executor slurm the runs are one job array (sbatch --array) and the\n"
    "results directory must be shared with the nodes; --partition, --account and\n"
    "--time are passed to sbatch where the suite file gives none. With --detach\n"
    "the runs are submitted and the command returns at once with the job ids\n"
    "(status 0 once every run is submitted, else 2); sstkit suite collect judges\n"
    "them once their tasks have ended.\n"
    "\n"
    "Exit status:\n"
    "  0  every run matches its baseline\n"
    "  1  some run differs, failed, timed out or is SLOWER\n"
    "  2  a bad suite file (unknown key, missing directory, duplicate name, ...),\n"
    "     a usage error, a run not made (NOT RUN), an executor that cannot be used,\n"
    "     results in use by another suite, a report that cannot be written";

// store_baselines works out these statuses. As for `suite run`, a run not made gives 2 even when
// another run could not be stored, which alone would give 1.
constexpr const char* kBaselineFooter =
    "Runs the build on the cases and stores each run as the case's baseline\n"
    "(BASELINES/CASE: outputs, status, and which build made it when).\n"
    "With --fingerprint each keeps, instead of the record file and the listing,\n"
    "their fingerprint (about 22 KB in all; a failed run's outputs by their SHA-256\n"
    "alone) and the report when it is small: runs are then compared with it bit for\n"
    "bit, block by block, and a differing run names the first block of steps.\n"
    "\n"
    "Exit status:\n"
    "  0  every baseline was stored\n"
    "  1  some run could not be stored (it did not start or timed out; with\n"
    "     --fingerprint, it completed but left no record file to fingerprint)\n"
    "  2  a bad suite file, a usage error, a baseline that exists (without --force),\n"
    "     a run not made, an executor that cannot be used, results in use by\n"
    "     another suite";

struct TaskArgs {
  std::string plan;
  // Optional, so that INDEX 0, the first run, is not mistaken for an index that was left out.
  std::optional<size_t> index;
};

// Runs in signal context, at any point of the program, so it only passes the request on. Whatever
// request_stop does must stay async-signal-safe: no allocation, no locks, no streams.
void on_stop_signal(int) { request_stop(); }

}  // namespace

// The progress line, on a terminal only.
ProgressShown progress_line(bool json) {
  // With --json, or with standard output going to a file or pipe, the caller gets an empty
  // ProgressShown, so no control characters end up in the document or log.
  if (json || isatty(STDOUT_FILENO) == 0) return {};
  return [](const Progress& p) {
    // The carriage return goes back to the start of the line and the escape sequence clears to its
    // end, so a shorter text leaves nothing of the longer one before it. No line feed is written,
    // hence the explicit flush.
    std::cout << "\r\033[K"
              << "suite: " << p.done << " of " << p.total << " done, " << p.running << " running, "
              << p.failed << " failed" << std::flush;
  };
}

void clear_progress(bool json) {
  // Has the same condition as progress_line and must be called before the report is printed;
  // otherwise the report's first line would follow directly on the last progress text.
  if (!json && isatty(STDOUT_FILENO) != 0) std::cout << "\r\033[K" << std::flush;
}

// The common start of `suite run` and `suite baseline`: reads the suite, selects its runs and
// turns the arguments into run options. A refusal returns before the options are filled and before
// the signal handlers are set.
int prepare(const SuiteArgs& a, Suite& suite, std::vector<RunPick>& picks, SuiteRunOptions& options,
            CommandFault& r) {
  SuiteLoad load = load_suite(a.file);
  // Returns before `suite` is assigned, so the caller's object keeps what was put in it;
  // run_suite_files relies on this to name the file even when it cannot be read.
  if (load.error) return r.refuse(kExitTrouble, load.error->text(), "suite.bad_suite_file");
  suite = std::move(load.suite);
  // Selects from the caller's `suite`; load.suite has been moved from by now and must not be used.
  RunSelection sel = select_runs(suite, a.builds, a.cases);
  if (!sel.error.empty()) return r.refuse(kExitTrouble, sel.error, "suite.usage");
  picks = std::move(sel.runs);
  options.executor = a.executor == "slurm" ? ExecutorKind::slurm : ExecutorKind::local;
  // A value that is not positive stands for --jobs not given, and then the number of processors is
  // used; --jobs 4 gives 4.
  options.jobs = a.jobs > 0 ? a.jobs : processor_count();
  options.slurm = a.slurm;
  options.poll_seconds = a.poll;
  options.rerun_failed = a.rerun_failed;
  options.keep_all = a.keep == "all";
  options.check_speed = a.check_speed;
  options.progress = progress_line(a.json);
  std::error_code ec;
  // On Linux this link names the running executable, wherever it was started from. With the
  // error_code form a failure does not throw but leaves the path empty; ec is not looked at
  // further.
  options.sstkit = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  // From here on Ctrl-C and SIGTERM no longer end the process by themselves; they only ask the
  // suite to stop.
  signal(SIGINT, on_stop_signal);
  signal(SIGTERM, on_stop_signal);
  return kExitFine;
}

namespace {

// Why a report cannot be written at `path`; its folder is made here.
std::string report_path_refusal(const std::string& path) {
  // An empty path is a report that was not asked for, which is no reason to refuse.
  if (path.empty()) return "";
  const std::string folder = parent_of(path);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // The error code is what counts: create_directories returns false, without an error, for a
  // folder that already exists.
  if (ec) return "cannot make the folder " + folder + " for " + path + ": " + ec.message();
  if (std::filesystem::is_directory(path, ec)) return "cannot write " + path + ": it is a directory";
  // The folder has to be writable even when the report already exists, because the file is
  // replaced and not written in place.
  if (::access(folder.c_str(), W_OK) != 0) {
    return "cannot write " + path + ": " + std::strerror(errno);
  }
  // A file that does not exist yet passes, since its folder has been checked; only one that is
  // there must be writable itself.
  if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0) {
    return "cannot write " + path + ": " + std::strerror(errno);
  }
  return "";
}

}  // namespace

// Called before any run is made, so that a mistyped report path is found at once and not after the
// whole suite has run. The first bad path is reported, JUnit before HTML.
int check_report_paths(const SuiteArgs& a, CommandFault& r) {
  for (const std::string& path : {a.junit, a.html}) {
    if (std::string why = report_path_refusal(path); !why.empty()) {
      return r.refuse(kExitTrouble, why, "suite.cannot_write_report");
    }
  }
  return kExitFine;
}

// True means there is nothing to complain of, which includes a report not asked for. On failure
// the reason goes into r, but the exit status is left to the caller.
bool write_report(const std::string& path, const std::string& text, CommandFault& r) {
  if (path.empty()) return true;
  const std::string why = write_file_replacing(path, text);
  if (!why.empty()) r.refuse_also(why, "suite.cannot_write_report");
  return why.empty();
}

namespace {

// What `suite run` did: the suite read, its runs made, judged and reported,
// or why not. `error` is the command's own: a suite file, a selection or a
// report path refused before any run, results in use, a report that could
// not be written. The executor's error is the run's (`result.error`): the
// text gives it on a line of its own, and it is the document's error.
struct SuiteRunDone : CommandFault {
  Suite suite;
  SuiteRunResult result;
  // Decides whether there is any text: a refusal before the runs leaves it false, and
  // suite_run_text then prints no report of an empty result.
  bool ran = false;  // run_suite was called
  std::string executor;
  bool rerun_failed = false;
};

nlohmann::json suite_run_json(const SuiteRunDone& d) {
  nlohmann::json doc = suite_json(SuiteReport{d.suite, d.result, d.executor, d.rerun_failed});
  // When the executor failed, the error that suite_json has put in the document stays, even if a
  // report could not be written either. Only without one does the command's own error, or null,
  // take its place.
  if (d.result.error.empty()) {
    doc["error"] = text_or_null(d.error);
    doc["error_code"] = text_or_null(d.error_code);
  }
  return doc;
}

std::string suite_run_text(const SuiteRunDone& d) {
  return d.ran ? suite_text(SuiteReport{d.suite, d.result, d.executor, d.rerun_failed}) : "";
}

// Fills the result; returns the exit status.
int run_suite_files(const SuiteArgs& a, SuiteRunDone& d) {
  d.suite.file = a.file;  // named in the document even when it cannot be read
  d.executor = a.executor;
  d.rerun_failed = a.rerun_failed;
  std::vector<RunPick> picks;
  SuiteRunOptions options;
  if (const int status = prepare(a, d.suite, picks, options, d); status != kExitFine) return status;
  // Comes after prepare because the check creates the reports' folders, which a bad suite file
  // should not leave behind; it comes before the lock and the runs.
  if (const int status = check_report_paths(a, d); status != kExitFine) return status;
  // Declared at function level, so the lock object lives until the reports are written and not
  // just while the runs are made.
  ResultsLock lock;
  if (std::string why = lock.take(d.suite.results); !why.empty()) {
    return d.refuse(kExitTrouble, why, "suite.results_locked");
  }
  d.result = run_suite(d.suite, picks, options);
  d.ran = true;
  clear_progress(a.json);
  const SuiteReport report{d.suite, d.result, d.executor, d.rerun_failed};
  // An incomplete suite is judged first: if one run was not made, the status is 2 whether the
  // others match or differ. Otherwise it is 0 when all are OK, else 1.
  int status = d.result.incomplete() ? kExitTrouble : d.result.all_ok() ? kExitFine : kExitProblem;
  // A report that cannot be written turns a 0 or 1 into 2, but does not stop the other report from
  // being tried. Without --junit the path is empty and write_report returns true.
  if (!write_report(a.junit, suite_junit(report), d)) status = kExitTrouble;
  // The path is tested first so that the page is not built when nobody asked for it.
  if (!a.html.empty() && !write_report(a.html, suite_html(report, options.jobs, a.html), d)) {
    status = kExitTrouble;
  }
  return status;
}

int run_suite_command(const SuiteArgs& a) {
  // A detached suite has no verdicts to report yet, so it leaves here, before a SuiteRunDone is
  // made.
  if (a.detach) return detach_command(a);
  SuiteRunDone d;
  return finish_command("suite", a.json, d, [&] { return run_suite_files(a, d); }, suite_run_json,
                        suite_run_text);
}

// What `suite baseline` did: the baselines stored, or why not. `error` is
// the command's refusal (a suite file, a selection, results in use, a
// baseline that exists); the executor's error is the result's, given as
// for `suite run`.
struct BaselineDone : CommandFault {
  BaselineResult result;
};

nlohmann::json baseline_done_json(const BaselineDone& d) {
  nlohmann::json doc = baseline_json(d.result);
  // As in suite_run_json, an error in the result takes precedence; the command's own fills these
  // keys only when the result has none.
  if (d.result.error.empty()) {
    doc["error"] = text_or_null(d.error);
    doc["error_code"] = text_or_null(d.error_code);
  }
  return doc;
}

std::string baseline_done_text(const BaselineDone& d) {
  // Tests the command's error and not the result's: an executor error is still shown through
  // baseline_text, while a refusal leaves no text here.
  return d.error.empty() ? baseline_text(d.result) : "";
}

// Fills the result; returns the exit status.
int store_baselines(const SuiteArgs& a, BaselineDone& d) {
  // front() needs at least one name, which holds because --build is required for this subcommand.
  d.result.build = a.builds.front();  // the build named, until its runs are picked
  Suite suite;
  std::vector<RunPick> picks;
  SuiteRunOptions options;
  if (const int status = prepare(a, suite, picks, options, d); status != kExitFine) return status;
  // --build is a pattern, so one argument such as gcc* can pick the runs of several builds, which
  // would compete for the same baselines. Only the two ends are compared, so the test relies on
  // the order of the picks putting different builds there.
  if (!picks.empty() && picks.front().build != picks.back().build) {
    return d.refuse(kExitTrouble, "--build must name one build", "suite.usage");
  }
  ResultsLock lock;
  if (std::string why = lock.take(suite.results); !why.empty()) {
    return d.refuse(kExitTrouble, why, "suite.results_locked");
  }
  d.result = make_baselines(suite, picks, options, a.force,
                            a.fingerprint ? BaselineKind::fingerprint : BaselineKind::full);
  clear_progress(a.json);
  // Copies the refusal, for instance a baseline that exists without --force, into the command's
  // own error. This makes baseline_done_text return nothing instead of a report on baselines that
  // were not made.
  if (d.result.refused) return d.refuse(kExitTrouble, d.result.error, d.result.error_code);
  // A skipped outcome is a run that was never made, as opposed to one that was made but could not
  // be stored; the first leads to status 2 and the second to 1.
  const bool not_made = std::any_of(d.result.runs.begin(), d.result.runs.end(),
                                    [](const BaselineEntry& e) { return e.outcome.skipped; });
  if (!d.result.error.empty() || not_made) return kExitTrouble;
  return d.result.all_stored() ? kExitFine : kExitProblem;
}

int baseline_command(const SuiteArgs& a) {
  BaselineDone d;
  return finish_command("suite baseline", a.json, d, [&] { return store_baselines(a, d); },
                        baseline_done_json, baseline_done_text);
}

int task_command(const TaskArgs& a) {
  size_t index = 0;
  // An INDEX on the command line wins over the environment, so a single run of a plan can be made
  // by hand, even inside a Slurm job.
  if (a.index) {
    index = *a.index;
  } else if (const char* id = std::getenv("SLURM_ARRAY_TASK_ID")) {
    // Slurm sets this variable to the task's number in the array, as decimal text: "7" makes run 7
    // of the plan.
    index = std::strtoul(id, nullptr, 10);
  } else {
    return command_error("suite task", kExitTrouble, "no INDEX and no SLURM_ARRAY_TASK_ID");
  }
  std::string error;
  // There are two ways to fail: `error` is set when the planned run could not be performed,
  // o.error when its outcome carries an error. Either gives status 2; nothing else in the outcome
  // affects the status.
  const RunOutcome o = perform_planned_run(a.plan, index, error);
  if (!error.empty()) return command_error("suite task", kExitTrouble, error);
  return o.error.empty() ? kExitFine : command_error("suite task", kExitTrouble, o.error);
}

// The options that `run` and `baseline` share. --build is left to the callers because its rules
// differ: repeatable and optional for one, required and given once for the other. CLI11 keeps
// references into `a`, which must therefore outlive the parse.
void add_selection(CLI::App* sub, SuiteArgs& a) {
  sub->add_option("SUITE", a.file, "the suite file (TOML)")->required();
  sub->add_option("--case", a.cases, "only the cases whose names match GLOB (repeatable)")->type_name("GLOB");
  // prepare takes anything but "slurm" as local, so this check is what keeps a misspelt executor
  // from quietly running the suite on this machine.
  sub->add_option("--executor", a.executor, "where the runs are made: local (default) or slurm")
      ->check(CLI::IsMember({"local", "slurm"}));
  // Zero and negative numbers are refused here, which leaves them free to mean "not given" in
  // prepare.
  sub->add_option("-j,--jobs", a.jobs, "runs at once on this machine (default: the number of cores)")
      ->type_name("N")
      ->check(CLI::PositiveNumber);
  sub->add_option("--partition", a.slurm.partition, "sbatch --partition, where the suite file gives none");
  sub->add_option("--account", a.slurm.account, "sbatch --account, where the suite file gives none");
  sub->add_option("--time", a.slurm.time, "sbatch --time, where the suite file gives none");
  sub->add_option("--poll", a.poll, "seconds between two looks at the Slurm queue (default 2)")
      ->check(CLI::PositiveNumber);
  sub->add_flag("--json", a.json, "print one JSON document instead of the text");
}

}  // namespace

void add_suite_command(CLI::App& app, CommandRunner& run) {
  CLI::App* suite = app.add_subcommand(
      "suite", "Run every build of a suite file on every case and compare each run with its baseline.");
  // `sstkit suite` without a subcommand is then a parse error, which main reports with the help
  // and status 2.
  suite->require_subcommand(1);

  // `run` and `baseline` each get their own SuiteArgs, so an option of one cannot change the
  // defaults of the other.
  auto r = std::make_shared<SuiteArgs>();
  CLI::App* sub =
      suite->add_subcommand("run", "Make the suite's runs and compare them with their baselines.");
  sub->footer(kRunFooter);
  add_selection(sub, *r);
  sub->add_option("--build", r->builds, "only the builds whose names match GLOB (repeatable)")
      ->type_name("GLOB");
  sub->add_flag("--rerun-failed", r->rerun_failed,
                "make again only the runs that FAILED or timed out last time (or never ended); judge "
                "the others from their results");
  // prepare tests only for "all", so the check is needed to refuse any other word instead of
  // treating it as "failed".
  sub->add_option("--keep", r->keep,
                  "failed (default): a run judged OK keeps only its records, report and digests; "
                  "all: every run keeps its whole directory")
      ->check(CLI::IsMember({"failed", "all"}));
  sub->add_flag("--check-speed", r->check_speed,
                "also judge each run's wall time against a run of its baseline's build made beside it, "
                "and its peak memory against the baseline's: SLOWER past speed_tolerance");
  sub->add_option("--junit", r->junit, "also write the verdicts as JUnit XML")->type_name("FILE");
  sub->add_option("--html", r->html, "also write one self-contained HTML page")->type_name("FILE");
  sub->add_flag("--detach", r->detach,
                "with --executor slurm: submit the runs and return at once, printing the job ids; "
                "sstkit suite collect judges them");
  // The suite does not start during the parse: main calls the stored function afterwards.
  // Capturing r by value keeps the arguments alive until then.
  sub->callback([&run, r] { run = [r] { return run_suite_command(*r); }; });

  auto b = std::make_shared<SuiteArgs>();
  CLI::App* base =
      suite->add_subcommand("baseline", "Run one build on the cases and store its runs as the baselines.");
  base->footer(kBaselineFooter);
  add_selection(base, *b);
  // expected(1) limits the option to one argument, but not to one build, since the argument may be
  // a pattern; store_baselines checks the runs that it picks.
  base->add_option("--build", b->builds, "the build whose runs become the baselines")
      ->required()
      ->expected(1);
  base->add_flag("--force", b->force, "replace baselines that exist");
  base->add_flag("--fingerprint", b->fingerprint,
                 "keep each run as its fingerprint and small files, not its record file and listing");
  base->callback([&run, b] { run = [b] { return baseline_command(*b); }; });
  add_suite_bless_commands(*suite, run);

  auto t = std::make_shared<TaskArgs>();
  CLI::App* task = suite->add_subcommand("task", "Make one run of a plan written by the Slurm executor.");
  task->group("");  // not for people: the job array's script calls it
  task->add_option("PLAN", t->plan, "the plan")->required();
  // Not required: inside a job array the script can leave it out, and task_command then takes the
  // index from the environment.
  task->add_option("INDEX", t->index, "the run (default: SLURM_ARRAY_TASK_ID)");
  task->callback([&run, t] { run = [t] { return task_command(*t); }; });

  add_collect_subcommand(suite, run);
}

}  // namespace sstwalk::kit
