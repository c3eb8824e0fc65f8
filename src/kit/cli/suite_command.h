// What the `sstkit suite` subcommands share (kit/cli/suite.cc,
// kit/cli/suite_collect.cc): their arguments, the suite loaded and its runs
// picked, the report files.
//
// Contract:
//   - prepare(args, suite, picks, options, r) loads the suite file, picks
//     its runs by the --build and --case globs and fills the run options
//     from the arguments (the sstkit of the tasks is this program; SIGINT
//     and SIGTERM request a stop from then on); returns 0, or 2 with the
//     refusal in `r` (a bad suite file, a glob that matches nothing).
//   - check_report_paths(args, r): whether the --junit and --html reports
//     can be written (their folders are made here, before any run, so that a
//     bad path is found at once): 0, or 2 with the first refusal in `r`
//     (suite.cannot_write_report); no path is no refusal.
//   - write_report(path, text, r): writes the report through a staged
//     file; false, with the reason added to `r`, when it cannot be written
//     (true for no path).
//   - progress_line(json) shows the progress on a terminal only (never with
//     --json); clear_progress(json) clears its line.
//   - detach_command(args) is `suite run --detach`; add_collect_subcommand
//     adds `suite collect` under `suite` (kit/cli/suite_collect.cc).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kit/cli/command.h"
#include "kit/cli/command_result.h"
#include "kit/suite/suite_run.h"

namespace sstwalk::kit {

struct SuiteArgs {
  std::string file;
  std::vector<std::string> builds, cases;
  bool rerun_failed = false;
  std::string executor = "local";
  unsigned jobs = 0;
  SlurmOptions slurm;
  double poll = 2.0;
  std::string junit, html;
  bool json = false;
  bool force = false;
  bool detach = false;
  bool check_speed = false;     // suite run --check-speed
  bool fingerprint = false;     // suite baseline --fingerprint
  std::string keep = "failed";  // --keep: "failed" (OK runs kept small) or "all"
};

int prepare(const SuiteArgs& a, Suite& suite, std::vector<RunPick>& picks, SuiteRunOptions& options,
            CommandFault& r);
int check_report_paths(const SuiteArgs& a, CommandFault& r);
bool write_report(const std::string& path, const std::string& text, CommandFault& r);
ProgressShown progress_line(bool json);
void clear_progress(bool json);

int detach_command(const SuiteArgs& a);
void add_collect_subcommand(CLI::App* suite, CommandRunner& run);

}  // namespace sstwalk::kit
