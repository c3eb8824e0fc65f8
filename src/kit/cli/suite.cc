// sstkit suite: every build of a suite file run on every case and compared
// with the stored baselines, on this machine or on a Slurm cluster
// (kit/core/suite/suite_run.h); the baselines made; the reports written
// (kit/cli/suite_report.h).
//
//   sstkit suite run SUITE.toml [--build GLOB]... [--case GLOB]... [--rerun-failed]
//         [--executor local|slurm] [-j N] [--partition P] [--account A] [--time T]
//         [--junit FILE] [--html FILE] [--json]
//   sstkit suite baseline SUITE.toml --build NAME [--case GLOB]... [--force] ...
//   sstkit suite task PLAN [INDEX]    (what a Slurm array task runs)
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>

#include "kit/cli/command.h"
#include "kit/cli/json_values.h"
#include "kit/cli/suite_report.h"
#include "kit/core/files/staged_file.h"
#include "kit/core/suite/run_process.h"
#include "kit/core/suite/slurm_executor.h"
#include "kit/core/suite/suite_run.h"

namespace sstwalk::kit {
namespace {

// The statuses listed here are computed in run_suite_command: 1 when all_ok() is false, 2 when
// prepare fails, the result has trouble or a report cannot be written. Change the two together.
constexpr const char* kRunFooter =
    "Each run is made in RESULTS/BUILD/CASE (the suite file's results directory,\n"
    "default results/ beside it) on copies of the case's inputs, and compared with\n"
    "its baseline: records bit for bit (with the cause, from the case's inputs),\n"
    "the listing value by value, the failure report byte for byte, the exit status.\n"
    "One line a run: BUILD / CASE ... OK, DIFFERS: why, FAILED: why or TIMEOUT.\n"
    "With --executor slurm the runs are one job array (sbatch --array) and the\n"
    "results directory must be shared with the nodes; --partition, --account and\n"
    "--time are passed to sbatch where the suite file gives none.\n"
    "\n"
    "Exit status:\n"
    "  0  every run matches its baseline\n"
    "  1  some run differs, failed or timed out\n"
    "  2  a bad suite file (unknown key, missing directory, duplicate name, ...),\n"
    "     a usage error, an executor that cannot be used, a report not written";

constexpr const char* kBaselineFooter =
    "Runs the build on the cases and stores each run as the case's baseline\n"
    "(BASELINES/CASE: outputs, status, and which build made it when).\n"
    "\n"
    "Exit status:\n"
    "  0  every baseline was stored\n"
    "  1  some run could not be stored (it did not start or timed out)\n"
    "  2  a bad suite file, a usage error, a baseline that exists (without --force),\n"
    "     an executor that cannot be used";

// One instance belongs to run and one to baseline, filled by the parser through references. A
// field whose option the command does not register keeps its default: baseline leaves
// rerun_failed, junit and html alone, run leaves force alone.
struct SuiteArgs {
  std::string file;
  std::vector<std::string> builds, cases;
  bool rerun_failed = false;
  std::string executor = "local";
  // 0 means that -j was not given, and prepare then takes processor_count(); the option's check
  // refuses an explicit 0.
  unsigned jobs = 0;
  SlurmOptions slurm;
  double poll = 2.0;
  std::string junit, html;
  bool json = false;
  bool force = false;
};

struct TaskArgs {
  std::string plan;
  std::optional<size_t> index;
};

// Runs in signal context, possibly in the middle of an allocation or a print, so nothing may be
// added here that is not async-signal-safe.
void on_stop_signal(int) { request_stop(); }

// The progress line, on a terminal only.
ProgressShown progress_line(bool json) {
  if (json || isatty(STDOUT_FILENO) == 0) return {};
  return [](const Progress& p) {
    // The carriage return and the erase code redraw one line in place, so a shorter text leaves no
    // tail of a longer one. No newline follows, hence the flush here and the need for
    // clear_progress before the report is printed.
    std::cout << "\r\033[K"
              << "suite: " << p.done << " of " << p.total << " done, " << p.running << " running, "
              << p.failed << " failed" << std::flush;
  };
}

// Tests the same condition as progress_line, so the erase code goes only where a progress line
// could have been drawn.
void clear_progress(bool json) {
  if (!json && isatty(STDOUT_FILENO) != 0) std::cout << "\r\033[K" << std::flush;
}

// Loads the suite and picks its runs, or says why not (exit status 2).
std::optional<int> prepare(const char* command, const SuiteArgs& a, Suite& suite, std::vector<RunPick>& picks,
                           SuiteRunOptions& options) {
  SuiteLoad load = load_suite(a.file);
  if (load.error) return command_error(command, kExitTrouble, load.error->text());
  suite = std::move(load.suite);
  RunSelection sel = select_runs(suite, a.builds, a.cases);
  if (!sel.error.empty()) return command_error(command, kExitTrouble, sel.error);
  picks = std::move(sel.runs);
  options.executor = a.executor == "slurm" ? ExecutorKind::slurm : ExecutorKind::local;
  options.jobs = a.jobs > 0 ? a.jobs : processor_count();
  options.slurm = a.slurm;
  options.poll_seconds = a.poll;
  options.rerun_failed = a.rerun_failed;
  options.progress = progress_line(a.json);
  std::error_code ec;
  // The path of the running program itself, whatever PATH or the working directory say. With ec a
  // failed read throws nothing and leaves an empty path.
  options.sstkit = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  signal(SIGINT, on_stop_signal);
  signal(SIGTERM, on_stop_signal);
  return std::nullopt;
}

int write_report(const std::string& path, const std::string& text) {
  // No path means that the option was not given, which counts as success.
  if (path.empty()) return kExitFine;
  const std::string why = write_file_replacing(path, text);
  return why.empty() ? kExitFine : command_error("suite", kExitTrouble, why);
}

int run_suite_command(const SuiteArgs& a) {
  Suite suite;
  std::vector<RunPick> picks;
  SuiteRunOptions options;
  if (auto status = prepare("suite", a, suite, picks, options)) return *status;
  const SuiteRunResult result = run_suite(suite, picks, options);
  clear_progress(a.json);
  const SuiteReport report{suite, result, a.executor};
  if (a.json) {
    print_json(std::cout, suite_json(report));
  } else {
    std::cout << suite_text(report);
  }
  // Trouble outranks runs that differ, and a report not written outranks both: one run that
  // differs gives kExitProblem, and if the JUnit file then fails the status becomes kExitTrouble.
  int status = result.trouble.empty() ? (result.all_ok() ? kExitFine : kExitProblem) : kExitTrouble;
  if (write_report(a.junit, suite_junit(report)) != kExitFine) status = kExitTrouble;
  // The path is tested here as well as in write_report because the argument is evaluated before
  // the call: without the test suite_html would draw its pictures and the page would be thrown
  // away. The JUnit text costs only string building.
  if (!a.html.empty() && write_report(a.html, suite_html(report, options.jobs)) != kExitFine) {
    status = kExitTrouble;
  }
  return status;
}

int baseline_command(const SuiteArgs& a) {
  Suite suite;
  std::vector<RunPick> picks;
  SuiteRunOptions options;
  if (auto status = prepare("suite baseline", a, suite, picks, options)) return *status;
  // --build takes one value, but as a GLOB it can match several builds. Comparing the two ends of
  // the list is enough as long as select_runs goes through the suite in order, build by build or
  // case by case. An empty list is skipped because front() and back() need an element.
  if (!picks.empty() && picks.front().build != picks.back().build) {
    return command_error("suite baseline", kExitTrouble, "--build must name one build");
  }
  const BaselineResult result = make_baselines(suite, picks, options, a.force);
  clear_progress(a.json);
  // With --json a refusal does not go through command_error: baseline_json carries the text as its
  // error, and the test of trouble below sets the status.
  if (a.json) {
    print_json(std::cout, baseline_json(result));
  } else if (result.refused) {
    return command_error("suite baseline", kExitTrouble, result.trouble);
  } else {
    std::cout << baseline_text(result);
  }
  if (!result.trouble.empty()) return kExitTrouble;
  return result.all_stored() ? kExitFine : kExitProblem;
}

int task_command(const TaskArgs& a) {
  size_t index = 0;
  // An INDEX on the command line wins over the environment. It is optional so that an explicit 0
  // is told from none at all.
  if (a.index) {
    index = *a.index;
  } else if (const char* id = std::getenv("SLURM_ARRAY_TASK_ID")) {
    index = std::strtoul(id, nullptr, 10);
  } else {
    return command_error("suite task", kExitTrouble, "no INDEX and no SLURM_ARRAY_TASK_ID");
  }
  std::string error;
  const RunOutcome o = perform_planned_run(a.plan, index, error);
  // Only the two error texts decide the status. The run's own status and signal in the outcome are
  // not looked at, so a build that ends with a non-zero status does not by that alone fail the
  // array task.
  if (!error.empty()) return command_error("suite task", kExitTrouble, error);
  return o.error.empty() ? kExitFine : command_error("suite task", kExitTrouble, o.error);
}

// The options are bound to the fields of a by reference, so a has to live until parsing is over.
// --build is not here because run takes any number of globs and baseline needs exactly one.
void add_selection(CLI::App* sub, SuiteArgs& a) {
  sub->add_option("SUITE", a.file, "the suite file (TOML)")->required();
  sub->add_option("--case", a.cases, "only the cases whose names match GLOB (repeatable)")->type_name("GLOB");
  sub->add_option("--executor", a.executor, "where the runs are made: local (default) or slurm")
      ->check(CLI::IsMember({"local", "slurm"}));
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
  suite->require_subcommand(1);

  // Shared because the parser writes into the object after this function has returned; the copy
  // captured by the callback keeps it alive until then and until the command runs.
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
  sub->add_option("--junit", r->junit, "also write the verdicts as JUnit XML")->type_name("FILE");
  sub->add_option("--html", r->html, "also write one self-contained HTML page")->type_name("FILE");
  // Parsing only stores the command in run, for the caller to invoke later. run is captured by
  // reference and must outlive the parse, while the stored function holds its own share of the
  // arguments.
  sub->callback([&run, r] { run = [r] { return run_suite_command(*r); }; });

  auto b = std::make_shared<SuiteArgs>();
  CLI::App* base =
      suite->add_subcommand("baseline", "Run one build on the cases and store its runs as the baselines.");
  base->footer(kBaselineFooter);
  add_selection(base, *b);
  base->add_option("--build", b->builds, "the build whose runs become the baselines")
      ->required()
      ->expected(1);
  base->add_flag("--force", b->force, "replace baselines that exist");
  base->callback([&run, b] { run = [b] { return baseline_command(*b); }; });

  auto t = std::make_shared<TaskArgs>();
  CLI::App* task = suite->add_subcommand("task", "Make one run of a plan written by the Slurm executor.");
  task->group("");  // not for people: the job array's script calls it
  task->add_option("PLAN", t->plan, "the plan")->required();
  task->add_option("INDEX", t->index, "the run (default: SLURM_ARRAY_TASK_ID)");
  task->callback([&run, t] { run = [t] { return task_command(*t); }; });
}

}  // namespace sstwalk::kit
