// The verdict on one run: how it compares with its baseline.
//
// Contract of judge_run(order, outcome, baseline):
//   The checks run in this order; the first that does not hold decides.
//     1. The run ended within its time limit             else TIMEOUT (timeout)
//     2. It started and left an outcome                  else FAILED (not_run: the reason)
//     3. The baseline exists                             else FAILED (no_baseline)
//     4. It exited (no signal) with the baseline's status
//          ended by a signal or with another non-zero status  FAILED (run_failed)
//          status 0 where the baseline failed                 DIFFERS (status)
//     5. Its standard error is the baseline's, byte for byte
//                                                        else DIFFERS (report: the first
//                                                        differing line, both texts)
//     6. Its outputs are the baseline's:
//          - after a complete run (status 0): record file and listing compared
//            with compare_outputs (kit/core/suite/compare_adapter.h), with the
//            case's inputs for the cause; when both files are byte for byte
//            the baseline's, the run is OK without decoding them.
//            DIFFERS (records: the records differ; listing: only the listing
//            does; structure: the outputs cannot be compared)
//          - after a failure: the listing and the record file written before
//            it, byte for byte (a file missing on both sides is the same)
//                                                        else DIFFERS (partial_output)
//     Otherwise OK.
//   `report_line` is the run's report headline (its first "RTERR-F" line, else
//   its first line); `baseline_report_line` the baseline's.
//   judge_run also writes the verdict's name into the run's kVerdictFile, so a
//   later --rerun-failed knows which runs failed; read_verdict reads it back
//   (nullopt when there is none).
//
// Example: a run that ended with status 127 where the baseline completed:
//   FAILED, run_failed, status 127, report_line "RTERR-F-217/unformatted
//   read/unit=43/attempt to read past end of file.".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/core/suite/baseline.h"
#include "kit/core/suite/compare_adapter.h"
#include "kit/core/suite/run_files.h"

namespace sstwalk::kit {

enum class Verdict : uint8_t { ok, differs, failed, timeout };
inline constexpr Verdict kVerdicts[] = {Verdict::ok, Verdict::differs, Verdict::failed, Verdict::timeout};

// "OK", "DIFFERS", "FAILED", "TIMEOUT".
std::string_view verdict_name(Verdict verdict);

enum class Reason : uint8_t {
  none,
  timeout,
  not_run,
  no_baseline,
  run_failed,
  status,
  report,
  records,
  listing,
  structure,
  partial_output,
};

// "none", "timeout", "not_run", ... as the enumerators are spelt.
std::string_view reason_name(Reason reason);

struct RunVerdict {
  Verdict verdict = Verdict::ok;
  Reason reason = Reason::none;
  // not_run: the reason; timeout: the batch system's word, if it stopped the run;
  // no_baseline: the directory looked in; partial_output: the file; structure: the fault
  std::string detail;
  int status = -1, baseline_status = -1, signal = 0;
  double timeout = 0.0;
  std::string report_line, baseline_report_line;
  int64_t report_line_number = 0;                 // the first differing line of the reports, from 1
  std::string report_text, baseline_report_text;  // that line on each side
  std::optional<OutputComparison> outputs;
};

RunVerdict judge_run(const RunOrder& order, const RunOutcome& outcome, const BaselineInfo& baseline);

std::optional<Verdict> read_verdict(const std::string& directory);

}  // namespace sstwalk::kit
