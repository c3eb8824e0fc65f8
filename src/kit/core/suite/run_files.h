// One run of a suite: what it is, where it is made, and the files it leaves.
//
// A run is one build on one case, made in its own working directory
// RESULTS/BUILD/CASE (names are safe_name's, so the path stays inside
// RESULTS). After the run the directory holds:
//   the copies of the case's inputs (and whatever the run created beside them),
//   kListingFile    the run's standard output,
//   kReportFile     its standard error,
//   the record file the run wrote (run_record_path, kit/core/runs/run_series.h),
//   kOutcomeFile    how it ended (RunOutcome below),
//   kVerdictFile    the verdict of its last comparison (kit/core/suite/verdict.h).
// A baseline directory holds the same output files, kOutcomeFile and
// kBaselineFile (who made it and when, kit/core/suite/baseline.h), no inputs.
//
// Contract:
//   - run_order(suite, pick) gives the run's command, its case's inputs, its
//     directory and its time limit.
//   - write_outcome(directory, outcome) writes kOutcomeFile (TOML) through a
//     staged file; read_outcome(directory) reads it back, or gives an outcome
//     whose `error` says the run left none (it never ended, or a batch
//     system stopped it first).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kit/core/suite/suite_file.h"

namespace sstwalk::kit {

inline constexpr std::string_view kListingFile = "listing.txt";
inline constexpr std::string_view kReportFile = "report.txt";
inline constexpr std::string_view kOutcomeFile = "run.toml";
inline constexpr std::string_view kVerdictFile = "verdict.txt";
inline constexpr std::string_view kBaselineFile = "baseline.toml";

// One run as the suite orders it: which build on which case, and where.
struct RunOrder {
  std::string build;
  std::string kase;
  std::vector<std::string> command;
  std::string inputs;     // the case's inputs directory
  std::string directory;  // RESULTS/BUILD/CASE
  double timeout = kDefaultRunTimeout;
};

// How a run ended.
struct RunOutcome {
  bool ran = false;   // the program started
  std::string error;  // why it could not be prepared or started, or left no outcome
  int status = -1;    // its exit status, when it exited
  int signal = 0;     // the signal that ended it, 0 when none
  bool timed_out = false;
  double seconds = 0.0;
  std::string host;

  bool exited() const { return ran && !timed_out && signal == 0; }
};

RunOrder run_order(const Suite& suite, const RunPick& pick);

std::string write_outcome(const std::string& directory, const RunOutcome& outcome);
RunOutcome read_outcome(const std::string& directory);

}  // namespace sstwalk::kit
