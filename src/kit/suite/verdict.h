// The verdict on one run: how it compares with its baseline.
//
// Contract of judge_run(order, outcome, baseline):
//   The checks run in this order; the first that does not hold decides.
//     0. The run was made (not `skipped`: the executor could not be used, the
//        suite was stopped, its directory could not be prepared)
//                                                        else NOT RUN (not_run: the reason)
//     1. The run ended within its time limit             else TIMEOUT (timeout)
//     2. It started and left an outcome                  else FAILED (not_run: the reason,
//                                                        "cannot run PROGRAM: ...")
//     3. The baseline exists                             else FAILED (no_baseline)
//     4. It exited (no signal) with the baseline's status
//          ended by a signal or with another non-zero status  FAILED (run_failed)
//          status 0 where the baseline failed                 DIFFERS (status)
//     5. Its standard error is the baseline's, byte for byte
//                                                        else DIFFERS (report: the first
//                                                        differing line, both texts)
//     6. Its outputs are the baseline's:
//          - after a complete run (status 0): record file and listing compared
//            with compare_outputs (kit/suite/compare_adapter.h) under the
//            run's equivalence policy (order.policy), with the case's inputs
//            for the cause; when both files are byte for byte the
//            baseline's, the run is OK without decoding them. With
//            ListingRule::bytes the listing must be the baseline's byte for
//            byte, else only its values must agree.
//            DIFFERS (records: the records differ beyond the policy;
//            listing: only the listing does; structure: the outputs cannot
//            be compared)
//          - after a failure: the listing and the record file written before
//            it, byte for byte (a file missing on both sides is the same)
//                                                        else DIFFERS (partial_output)
//     Otherwise OK: reason within_policy when the records differ in bits but
//     within the policy (some ulp, NaNs of other bits), else none.
//   A run kept small (kit/suite/small_results.h) has no listing: where the
//   digest it recorded is that of the baseline's listing, the baseline's
//   listing (the same bytes) is read in its place, so the verdict is the one
//   its whole directory would get; else its listing counts as missing.
//   Against a fingerprint baseline (BaselineKind::fingerprint,
//   kit/suite/baseline.h; `fingerprint` is then set) the checks are the same,
//   through what the baseline keeps of the files it no longer holds:
//     5. the report: its kReportFile when the baseline kept it, else its size
//        and SHA-256 (a differing report then names no line:
//        report_line_number 0, both texts and baseline_report_line empty);
//     6. after a complete run: the run's record file and listing are
//        fingerprinted and compared with the baseline's kFingerprintFile
//        (compare_sides, kit/core/fingerprint/fingerprint_compare.h); OK when
//        no block differs, else DIFFERS with `divergence` the first part that
//        differs (records: the records differ in it, perhaps the listing
//        too; listing: the listing alone, in a block, its header or what
//        follows its last step); only one side holding a listing is DIFFERS
//        (listing, `detail` says which); a side that cannot be fingerprinted
//        (the baseline's file unreadable or no fingerprint, the run's
//        outputs no run) DIFFERS (structure, its sentence in `detail`).
//        Digests compare bytes: the records bit for bit and the listing
//        byte for byte. A policy that would let more pass (records = { ulp =
//        N }, nan = "any") cannot be applied: the run is judged bit for bit
//        and `policy_not_applied` says so, whatever the verdict. The
//        listing's default rule (values) cannot be applied either: a listing
//        with the baseline's values in another layout differs. `outputs`
//        stays empty: a fingerprint holds no values, so there is no cause.
//        after a failure: the record file and listing by their size and
//        SHA-256, byte for byte as above (a file neither side has is the
//        same). A run kept small is OK against a fingerprint baseline when
//        its recorded listing digest and its record file are the baseline's
//        file for file, else DIFFERS (structure: make it again).
//   `report_line` is the run's report headline (its first "RTERR-F" line within
//   the first MiB, else its first line); `baseline_report_line` the baseline's.
//   Every file is read in bounded pieces, never whole and never mapped: the
//   reports and outputs are compared chunk by chunk, and every line taken
//   from them (headlines, the first differing line) is cut at 1024 bytes, so
//   a build that writes gigabytes costs no more memory than one that does not.
//   judge_speed(run, beside, baseline, tolerance, verdict): when the
//   run's speed is checked, what it cost against its baseline, judged only
//   for a run judge_run found OK. Its time is compared with `beside`, the
//   wall time of a run of the baseline's build (BaselineInfo::build) on the
//   same case made beside it in the same suite run (so both ran under the
//   same load), or, when there is none (that build is not in the suite file)
//   or it did not end with the baseline's status, with the baseline's
//   recorded time. Its peak memory is compared with the baseline's recorded
//   peak (when both are known: memory does not depend on load). SLOWER when
//   the time is more than (1 + tolerance) times the reference and more than
//   kSpeedSlackSeconds longer (reason slower), or else the peak memory is
//   more than (1 + tolerance) times the baseline's and more than
//   kMemorySlackBytes larger (more_memory); the slack keeps a run of
//   milliseconds, or a run smaller than the watcher's own resident set that
//   its peak holds, from being judged on noise. `speed` holds the figures
//   whenever they were compared. It writes nothing: its caller writes the
//   verdict it settles on (kit/suite/suite_run.h).
//   judge_run also writes the verdict's name into the run's kVerdictFile, so a
//   later --rerun-failed knows which runs failed; read_verdict reads it back
//   (nullopt when there is none). A NOT RUN verdict is not written: the
//   directory still holds the last run, and its verdict.
//
// Example: a run that ended with status 127 where the baseline completed:
//   FAILED, run_failed, status 127, report_line "RTERR-F-217/unformatted
//   read/unit=43/attempt to read past end of file.".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/core/fingerprint/fingerprint_compare.h"
#include "kit/suite/baseline.h"
#include "kit/suite/compare_adapter.h"
#include "kit/suite/run_files.h"

namespace sstwalk::kit {

// `pending` is no verdict of judge_run's: `suite collect` gives it to a run
// whose Slurm task has not ended (kit/suite/suite_collect.h). `slower` is
// judge_speed's, only when the suite checks speed. kVerdicts are the ones
// judge_run gives.
enum class Verdict : uint8_t { ok, differs, failed, timeout, not_run, pending, slower };
inline constexpr Verdict kVerdicts[] = {Verdict::ok, Verdict::differs, Verdict::failed, Verdict::timeout,
                                        Verdict::not_run};

// "OK", "DIFFERS", "FAILED", "TIMEOUT", "NOT RUN", "PENDING", "SLOWER".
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
  within_policy,
  pending,
  slower,
  more_memory,
};

// "none", "timeout", "not_run", ... as the enumerators are spelt.
std::string_view reason_name(Reason reason);

// A run's time and memory are judged on a difference larger than these too.
inline constexpr double kSpeedSlackSeconds = 0.1;
inline constexpr int64_t kMemorySlackBytes = int64_t{2} << 20;

// What a run cost against its baseline (judge_speed).
struct SpeedCheck {
  double tolerance = kDefaultSpeedTolerance;
  double seconds = 0.0;            // the run's wall time
  double reference_seconds = 0.0;  // the run beside it, or the baseline's recorded time
  bool beside = false;             // reference_seconds is the run made beside it
  std::string reference_build;     // the baseline's build
  bool reference_failed = false;   // a run beside it was made but did not end as the baseline did
  std::optional<int64_t> peak_memory_bytes, baseline_peak_memory_bytes;
  bool slower = false, more_memory = false;

  double time_ratio() const;
  std::optional<double> memory_ratio() const;  // none when either peak is unknown
};

struct RunVerdict {
  Verdict verdict = Verdict::ok;
  Reason reason = Reason::none;
  // not_run: the reason; timeout: the batch system's word, if it stopped the run;
  // pending: the task and its state ("slurm task 1234_5 is RUNNING");
  // no_baseline: the directory looked in; partial_output: the file; structure: the fault;
  // listing against a fingerprint baseline without a divergence: which side holds no listing
  std::string detail;
  int status = -1, baseline_status = -1, signal = 0;
  double timeout = 0.0;
  std::string report_line, baseline_report_line;
  int64_t report_line_number = 0;                 // the first differing line of the reports, from 1
  std::string report_text, baseline_report_text;  // that line on each side
  std::optional<OutputComparison> outputs;
  bool fingerprint = false;              // judged against a fingerprint baseline
  std::optional<Divergence> divergence;  // its first differing part, when the outputs differ so
  bool policy_not_applied = false;       // the run's policy asked for more than bits
  std::optional<SpeedCheck> speed;       // its time and memory, when they were judged
};

RunVerdict judge_run(const RunOrder& order, const RunOutcome& outcome, const BaselineInfo& baseline);

void judge_speed(const RunOutcome& run, const std::optional<RunOutcome>& beside, const BaselineInfo& baseline,
                 double tolerance, RunVerdict& verdict);

// The verdict recorded in the directory's kVerdictFile (any of kVerdicts, or SLOWER).
std::optional<Verdict> read_verdict(const std::string& directory);

}  // namespace sstwalk::kit
