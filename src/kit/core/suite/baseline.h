// Stored baselines: one run of a case kept as the one every build is compared
// with (or a build's own, when the suite file gives it a baselines directory).
//
// A baseline of case CASE is the directory BASELINES/CASE (baseline_directory)
// holding the run's kListingFile, kReportFile, its record file when it wrote
// one, its kOutcomeFile, and kBaselineFile: which build made it, its command,
// the case's inputs, the host, and when (UTC, ISO 8601).
//
// Contract:
//   - read_baseline(directory): `present` when kBaselineFile is there; then
//     the outcome and the maker's facts from the files.
//   - store_baseline(order, outcome, directory, made_at) copies the run's
//     output files out of order.directory into a new directory beside
//     `directory`, writes kBaselineFile and kOutcomeFile there and only then
//     puts it in place of `directory` (the old one, if any, is removed after),
//     so a baseline is always whole. Returns "" or one sentence naming the
//     path and the system's reason; the old baseline is kept then. Refusing
//     to overwrite is the caller's choice (baseline_exists).
//   - A run that did not start or was stopped at its time limit is no
//     baseline: store_baseline refuses it with the reason.
#pragma once

#include <string>

#include "kit/core/suite/run_files.h"

namespace sstwalk::kit {

struct BaselineInfo {
  bool present = false;
  std::string directory;
  std::string build, made, host;
  RunOutcome outcome;
};

std::string baseline_directory(const SuiteBuild& build, const SuiteCase& kase);
bool baseline_exists(const std::string& directory);
BaselineInfo read_baseline(const std::string& directory);
std::string store_baseline(const RunOrder& order, const RunOutcome& outcome, const std::string& directory,
                           const std::string& made_at);

// The current time as "YYYY-MM-DDThh:mm:ssZ".
std::string utc_now_text();

}  // namespace sstwalk::kit
