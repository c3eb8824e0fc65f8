// sstkit suite run --detach and sstkit suite collect: a suite's runs
// submitted to Slurm without waiting, and judged once their tasks have
// ended (kit/suite/suite_collect.h); the collect's report is the run's
// (kit/cli/suite_report.h), with PENDING for the runs still being made.
//
//   sstkit suite run SUITE.toml --executor slurm --detach [--build GLOB]... [--case GLOB]...
//         [--rerun-failed] [--partition P] [--account A] [--time T] [--json]
//   sstkit suite collect SUITE.toml [--wait] [--build GLOB]... [--case GLOB]... [--poll S]
//         [-j N] [--keep failed|all] [--junit FILE] [--html FILE] [--json]
#include "kit/suite/suite_collect.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "kit/cli/command_result.h"
#include "kit/cli/json_values.h"
#include "kit/cli/suite_command.h"
#include "kit/cli/suite_report.h"
#include "kit/core/files/printable.h"

namespace sstwalk::kit {
namespace {

using nlohmann::json;

// Some runs are still being made: collect again later, or with --wait.
constexpr int kExitPending = 3;

// These statuses describe the ladder in collect_runs, where 2 outranks 3 and 3 outranks 1; a
// change to either needs the same change in the other.
constexpr const char* kCollectFooter =
    "Judges the runs that a `suite run --executor slurm --detach` submitted and\n"
    "whose tasks have ended, as `suite run` judges them, and says PENDING, with the\n"
    "task and its state, for the runs whose tasks have not (all of them end first\n"
    "with --wait, the queue looked at every --poll seconds). The other runs are\n"
    "judged again from their results. The report is `suite run`'s, PENDING counted\n"
    "after NOT RUN. Tasks collected leave RESULTS/.slurm/pending.toml; while some\n"
    "are left, `suite run` and `suite baseline` refuse the results directory.\n"
    "\n"
    "Exit status:\n"
    "  0  every run matches its baseline\n"
    "  1  some run differs, failed or timed out (none is pending)\n"
    "  2  a bad suite file, a usage error, a run not made (NOT RUN), a queue or\n"
    "     pending record that cannot be read, results in use by another suite,\n"
    "     a report that cannot be written\n"
    "  3  some runs are still pending (their tasks have not ended)";

// An empty run.error is what marks a run as submitted; the task id is printed only in that case.
std::string detach_text(const Suite& suite, const DetachResult& r) {
  std::ostringstream out;
  size_t submitted = 0;
  for (const DetachedRun& run : r.runs) {
    out << run.order.build << " / " << run.order.kase << " ... ";
    if (run.error.empty()) {
      ++submitted;
      out << "SUBMITTED: slurm task " << run.task.id << "\n";
    } else {
      out << "NOT RUN: " << printable(run.error) << "\n";
    }
  }
  // With three runs of which two went into job 41, the line reads "2 runs submitted in job 41, 1
  // NOT RUN", followed by the collect hint.
  out << submitted << (submitted == 1 ? " run" : " runs") << " submitted";
  if (!r.jobs.empty()) {
    out << (r.jobs.size() == 1 ? " in job " : " in jobs ");
    for (size_t k = 0; k < r.jobs.size(); ++k) out << (k == 0 ? "" : ", ") << r.jobs[k];
  }
  // The subtraction cannot wrap below zero, since submitted grows at most once for each run.
  out << ", " << r.runs.size() - submitted << " NOT RUN";
  // The hint is left out when nothing was submitted, as there would be nothing to collect.
  if (submitted > 0) out << "; sstkit suite collect " << printable(suite.file) << " judges them";
  out << "\n";
  if (!r.error.empty()) out << "trouble: " << printable(r.error) << "\n";
  return out.str();
}

// Uses the same test as detach_text: a run with an empty error has a task and a null error, any
// other has a null task and its message.
json detach_json(const Suite& suite, const DetachResult& r) {
  json runs = json::array();
  for (const DetachedRun& run : r.runs) {
    runs.push_back({{"build", run.order.build},
                    {"case", run.order.kase},
                    {"submitted", run.error.empty()},
                    {"task", run.error.empty() ? json(run.task.id) : json(nullptr)},
                    {"error", run.error.empty() ? json(nullptr) : json(run.error)}});
  }
  // The record path is given only when at least one job exists. An error of the whole submission
  // carries the fixed code suite.executor, while errors of single runs stay in their own entries.
  return {{"suite", suite.name},
          {"file", suite.file},
          {"executor", "slurm"},
          {"jobs", r.jobs},
          {"record", r.jobs.empty() ? json(nullptr) : json(r.record)},
          {"error", r.error.empty() ? json(nullptr) : json(r.error)},
          {"error_code", r.error.empty() ? json(nullptr) : json("suite.executor")},
          {"runs", runs}};
}

// What `suite collect` did, as SuiteRunDone is for `suite run`: `error` the
// command's own refusal, the executor's the result's.
struct CollectDone : CommandFault {
  Suite suite;
  SuiteRunResult result;
  bool ran = false;  // collect_suite was called
};

// The executor's error takes precedence: the command's own error is written in only when the
// result has none. If the executor failed and a report could not be written either, the document
// shows the executor's error.
json collect_json(const CollectDone& d) {
  json doc = suite_json(SuiteReport{d.suite, d.result, "slurm", false, true});
  if (d.result.error.empty()) {
    doc["error"] = text_or_null(d.error);
    doc["error_code"] = text_or_null(d.error_code);
  }
  return doc;
}

// Without the ran flag, a refusal before collect_suite would print a report of an empty result as
// if runs had been judged.
std::string collect_text(const CollectDone& d) {
  return d.ran ? suite_text(SuiteReport{d.suite, d.result, "slurm", false, true}) : "";
}

// Fills the result; returns the exit status.
int collect_runs(const SuiteArgs& a, bool wait, CollectDone& d) {
  // Set ahead of prepare, so a refusal there can still name the file.
  d.suite.file = a.file;
  std::vector<RunPick> picks;
  SuiteRunOptions options;
  if (const int status = prepare(a, d.suite, picks, options, d); status != kExitFine) return status;
  // Checked before the lock and before any waiting, so an unusable report path is refused at once
  // and not after the queue has drained.
  if (const int status = check_report_paths(a, d); status != kExitFine) return status;
  ResultsLock lock;
  // PendingRuns::collect tells the lock that pending runs are expected here; with the plain call
  // that detach_runs makes, the runs waiting to be collected would themselves be a ground for
  // refusal.
  if (std::string why = lock.take(d.suite.results, PendingRuns::collect); !why.empty()) {
    return d.refuse(kExitTrouble, why, "suite.results_locked");
  }
  d.result = collect_suite(d.suite, picks, options, wait);
  d.ran = true;
  // Progress output is cleared before the reports are written and the result is shown.
  clear_progress(a.json);
  const SuiteReport report{d.suite, d.result, "slurm", false, true};
  // The first match wins, so the order is the contract. One run pending and one differing gives 3,
  // not 1, because the verdicts are not final; a run that was not made gives 2 even beside pending
  // ones.
  int status = d.result.incomplete()                  ? kExitTrouble
               : d.result.count(Verdict::pending) > 0 ? kExitPending
               : d.result.all_ok()                    ? kExitFine
                                                      : kExitProblem;
  // A failed write raises the status to 2 whatever the verdicts were, but does not stop the other
  // report from being tried. The HTML page is rendered only when asked for; the JUnit call is made
  // even with an empty path.
  if (!write_report(a.junit, suite_junit(report), d)) status = kExitTrouble;
  if (!a.html.empty() && !write_report(a.html, suite_html(report, options.jobs, a.html), d)) {
    status = kExitTrouble;
  }
  return status;
}

// The result d is a local that the body fills by reference and the renderers then read, so it has
// to outlive the finish_command call.
int collect_command(const SuiteArgs& a, bool wait) {
  CollectDone d;
  return finish_command("suite collect", a.json, d, [&] { return collect_runs(a, wait, d); },
                        collect_json, collect_text);
}

// What `suite run --detach` did.
struct DetachDone : CommandFault {
  Suite suite;
  DetachResult result;
  bool ran = false;  // detach_suite was called
};

// Follows the precedence of collect_json: an error from detach_suite is kept, and the command's
// own is used only in its absence.
json detach_done_json(const DetachDone& d) {
  json doc = detach_json(d.suite, d.result);
  if (d.result.error.empty()) {
    doc["error"] = text_or_null(d.error);
    doc["error_code"] = text_or_null(d.error_code);
  }
  return doc;
}

// Empty when refused before detach_suite; otherwise it would say that 0 runs were submitted.
std::string detach_done_text(const DetachDone& d) { return d.ran ? detach_text(d.suite, d.result) : ""; }

// Fills the result; returns the exit status.
int detach_runs(const SuiteArgs& a, DetachDone& d) {
  d.suite.file = a.file;
  // The three usage checks come before prepare, so an impossible combination of options is refused
  // before any runs are picked or the results directory is locked.
  if (a.executor != "slurm") {
    return d.refuse(kExitTrouble, "--detach submits the runs to Slurm: give --executor slurm", "suite.usage");
  }
  if (!a.junit.empty() || !a.html.empty()) {
    return d.refuse(kExitTrouble, "--detach judges nothing: --junit and --html belong to sstkit suite collect",
                    "suite.usage");
  }
  if (a.check_speed) {
    return d.refuse(
        kExitTrouble,
        "--check-speed times each run against one made beside it: it cannot be used with --detach",
        "suite.usage");
  }
  std::vector<RunPick> picks;
  SuiteRunOptions options;
  if (const int status = prepare(a, d.suite, picks, options, d); status != kExitFine) return status;
  // Held only while submitting. The Slurm tasks go on after this function returns, so it is the
  // pending record, not this lock, that keeps the results directory reserved for them.
  ResultsLock lock;
  if (std::string why = lock.take(d.suite.results); !why.empty()) {
    return d.refuse(kExitTrouble, why, "suite.results_locked");
  }
  d.result = detach_suite(d.suite, picks, options);
  d.ran = true;
  // One run not submitted is enough for status 2, yet those that were submitted stay in Slurm and
  // still have to be collected.
  return d.result.all_submitted() ? kExitFine : kExitTrouble;
}

}  // namespace

// Expects arguments already parsed and registers no options itself. It passes finish_command the
// name suite, where collect_command passes suite collect.
int detach_command(const SuiteArgs& a) {
  DetachDone d;
  return finish_command("suite", a.json, d, [&] { return detach_runs(a, d); }, detach_done_json,
                        detach_done_text);
}

void add_collect_subcommand(CLI::App* suite, CommandRunner& run) {
  auto a = std::make_shared<SuiteArgs>();
  // Fixed here because this subcommand offers no --executor option, while prepare reads the same
  // SuiteArgs as suite run.
  a->executor = "slurm";
  // Kept on the heap because the flag binds a reference to it that must stay valid after this
  // function returns.
  auto wait = std::make_shared<bool>(false);
  CLI::App* sub = suite->add_subcommand(
      "collect", "Judge the runs a detached suite run submitted to Slurm, once their tasks have ended.");
  sub->footer(kCollectFooter);
  sub->add_option("SUITE", a->file, "the suite file (TOML)")->required();
  sub->add_option("--build", a->builds, "only the builds whose names match GLOB (repeatable)")
      ->type_name("GLOB");
  sub->add_option("--case", a->cases, "only the cases whose names match GLOB (repeatable)")
      ->type_name("GLOB");
  sub->add_flag("--wait", *wait, "wait until every pending task has ended, then judge them all");
  // PositiveNumber rejects 0 and negative values while parsing, so they never reach the code that
  // waits between looks at the queue.
  sub->add_option("--poll", a->poll, "seconds between two looks at the Slurm queue (default 2)")
      ->check(CLI::PositiveNumber);
  sub->add_option("-j,--jobs", a->jobs, "runs judged at once (default: the number of cores)")
      ->type_name("N")
      ->check(CLI::PositiveNumber);
  sub->add_option("--keep", a->keep,
                  "failed (default): a run judged OK keeps only its records, report and digests; "
                  "all: every run keeps its whole directory")
      ->check(CLI::IsMember({"failed", "all"}));
  sub->add_option("--junit", a->junit, "also write the verdicts as JUnit XML")->type_name("FILE");
  sub->add_option("--html", a->html, "also write one self-contained HTML page")->type_name("FILE");
  sub->add_flag("--json", a->json, "print one JSON document instead of the text");
  // The flag is dereferenced when the stored closure runs, after parsing; reading it while
  // registering would fix it at false. Both pointers are captured by value to keep the arguments
  // alive, and run by reference, so it must outlive parsing.
  sub->callback([&run, a, wait] { run = [a, wait] { return collect_command(*a, *wait); }; });
}

}  // namespace sstwalk::kit
