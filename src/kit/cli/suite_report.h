// The reports of `sstkit suite`: each a pure rendering of one result.
//
// Contract (`report` is a suite file and the result of run_suite on it):
//   - why_text(entry): the reason of a verdict in one line, empty for OK
//     unless the run's policy let a difference pass. Where the outputs were
//     compared, the short facts and then compare's sentence of the cause
//     (cause_text, kit/cli/compare_report.h; REF is the baseline, TEST the
//     run):
//       "23039 of 132480 steps, at most 1 ulp, from step 1; cause: the
//        listings are identical and the records differ: ..."
//       "within 1 ulp: 23039 steps differ" (OK under records = { ulp = 1 })
//       "status 127, RTERR-F-217/unformatted read/unit=43/attempt to read past end of file."
//       "no end within 600 s"
//       "sbatch failed (status 1): sbatch: error: invalid partition specified: nope"
//       "1.42 x the baseline's build's time (5.10 s against 3.59 s, measured side by side)"
//       "1.42 x the baseline's recorded time (5.10 s against 3.59 s; its build 'gcc' is not
//        in the suite file)"
//       "uses 1.31 x the baseline's peak memory (14.6 MB against 11.1 MB)" (SLOWER;
//        both, "; "-joined, when both are past the tolerance)
//     Against a fingerprint baseline, the first part that differs from its
//     fingerprint, then what of the run's policy could not be applied:
//       "the records differ from the baseline's fingerprint in steps 49921
//        to 50880 (2008-01-06 00:01:30 to 2008-01-07 00:00:00)"
//       "judged bit for bit: a fingerprint baseline cannot apply records =
//        { ulp = 1 }" (after OK)
//     escaped with printable (kit/core/files/printable.h: control bytes, a
//     line feed and bytes past ASCII as \xNN) and at most kMaxWhyLength
//     bytes: a longer one is cut, never inside an escape, and ends in "...".
//   - cause_note(entry): compare's whole sentence of the cause, escaped as
//     the why is, when the why had to be cut and so does not hold all of
//     it; else empty. The text report prints it on an indented line under
//     the run's line ("    cause: ..."), the page beside the why, so that
//     both say everything compare says.
//   - run_line(entry): "BUILD / CASE ... VERDICT" and ": " + why_text when
//     there is a why (" " + why_text after OK: "... OK within 1 ulp: ...").
//   - made_this_time(entry): whether the run was made by this suite run:
//     false when --rerun-failed judged it from its earlier results, and
//     false for a run not made at all (NOT RUN, outcome `skipped`).
//   - made_words(entry): what --rerun-failed did with the run, in the words
//     the text and the page share: kMadeAgain when it was made again,
//     kJudgedEarlier when it was judged from its earlier results, "" when
//     it was not made at all (its NOT RUN says why).
//   - made_summary(result): "made again: N, judged from earlier results: M"
//     over the runs of `result` (a NOT RUN run counts in neither).
//   - suite_text(report): one run_line per run in the suite's order, then a
//     summary line "N runs: a OK, b DIFFERS, c FAILED, d TIMEOUT, e NOT RUN
//     (T s)", and the executor's error (the result's `error`), if any, on a line
//     of its own ("trouble: ...", escaped as the why is). With report.rerun_failed
//     each run's made_words follow its line on an indented line of their
//     own ("    made again"), and made_summary comes on the line before
//     the summary line, which stays the last but for the trouble.
//   - A suite run that checked speed (result.speed_checked) counts SLOWER
//     too, after DIFFERS, in the summary line, the JSON's counts and the
//     page's summary (counted_verdicts); each of its runs has `speed` in
//     the JSON (null when its figures were not judged), and a SLOWER run
//     carries a JUnit <failure> as a DIFFERS one does. Without it the text,
//     JSON and JUnit say nothing of the speed (the page's legend lists
//     every verdict and reason, SLOWER, slower and more_memory too).
//   - A collect's report (`collect` true: `sstkit suite collect`) counts
//     PENDING too, after NOT RUN, in the summary line, the JSON's counts and
//     the page's summary (counted_verdicts); a PENDING run's why is its
//     task and state, its JUnit <testcase> carries a <skipped>.
//   - suite_json(report): {suite, file, executor, seconds, counts {OK,
//     DIFFERS, FAILED, TIMEOUT, NOT RUN}, error, error_code, runs: [{build, case, verdict, why,
//     reason, policy, comparison, cause, status, signal, seconds,
//     peak_memory_bytes, provenance, made, kept, slurm, paths}]} as
//     docs/json/suite.schema.json describes it; `cause` is
//     compare's cause object (cause_json) on the same files, null when the
//     outputs were not compared (or compared through a fingerprint); a run
//     judged against a fingerprint baseline also has `divergence` {part,
//     from_step, to_step, records, listing}, null when no part differs;
//     `made` is made_this_time.
//   - suite_junit(report): JUnit XML, one <testsuite> per build, one
//     <testcase> per case; a DIFFERS or SLOWER run carries a <failure>, a FAILED,
//     TIMEOUT or NOT RUN run an <error>, each with the run line as its message.
//   - suite_html(report, jobs, page): one self-contained HTML page (no
//     script, no outside resource) to be written at the path `page`:
//       1. the grid: a row per build of the suite and a column per case, in
//          the suite file's order, the case names the header row's <th>
//          cells (its corner an empty <td>), each build's name the <th> that
//          opens its row. The cell of a run holds its verdict, linked to the
//          run's row in the table of runs (id "run-K", K the run's place in
//          report.result.runs), and a link "files" to its results
//          directory; its class is the verdict ("NOT RUN" as NOT-RUN, grey).
//          The cell of a build and case not picked is empty.
//       2. the legend: every verdict, every reason (reason_name) and every
//          kind of compare's cause (cause_kind_words, compare_report.h) in the
//          words of one table beside the page's renderer (suite_html.cc),
//          the only place they are put in words; a reason's row has the id
//          "reason-NAME".
//       3. the table of runs: build, case, verdict, reason (linked to its
//          legend row), why (with the cause note), what --rerun-failed did
//          (made_words, only with report.rerun_failed), time and the results
//          directory, linked.
//       4. for each run whose records differ its first divergence decoded
//          and the compare picture (draw_compare_picture, kit/plot) inline
//          as SVG (id "picture-K"), drawn on up to `jobs` threads; when a
//          picture cannot be drawn the page says why in its place (against
//          a fingerprint baseline, which holds no samples, the first
//          differing block stands there instead).
//     A link to a results directory is relative to the page's folder; with
//     an empty `page` it is an absolute file: URL.
//   - baseline_text / baseline_json: what `sstkit suite baseline` stored
//     (the text's line of a fingerprint baseline says "as a fingerprint");
//     the JSON {build, made (null when nothing was made), error, error_code,
//     runs: [{case, stored, directory, status, error, seconds,
//     peak_memory_bytes, provenance}]} as docs/json/suite-baseline.schema.json
//     describes it, each run's figures and provenance as in suite_json.
//   - markup_text(s): s escaped for XML and HTML text and attributes; bytes
//     that are not UTF-8, and control characters other than tab and line
//     feed, become U+FFFD.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "kit/suite/suite_run.h"

namespace sstwalk::kit {

inline constexpr size_t kMaxWhyLength = 300;
inline constexpr std::string_view kMadeAgain = "made again";
inline constexpr std::string_view kJudgedEarlier = "judged from earlier results";

struct SuiteReport {
  const Suite& suite;
  const SuiteRunResult& result;
  std::string_view executor;  // "local" or "slurm"
  bool rerun_failed = false;  // the suite ran with --rerun-failed
  bool collect = false;       // the report of `suite collect`
};

// The verdicts the report counts: kVerdicts, and PENDING in a collect's.
std::vector<Verdict> counted_verdicts(const SuiteReport& report);

std::string why_text(const SuiteRunEntry& entry);
std::string cause_note(const SuiteRunEntry& entry);
std::string run_line(const SuiteRunEntry& entry);
bool made_this_time(const SuiteRunEntry& entry);
std::string_view made_words(const SuiteRunEntry& entry);
std::string made_summary(const SuiteRunResult& result);
std::string suite_text(const SuiteReport& report);
nlohmann::json suite_json(const SuiteReport& report);
std::string suite_junit(const SuiteReport& report);
std::string suite_html(const SuiteReport& report, unsigned jobs, const std::string& page);

std::string baseline_text(const BaselineResult& result);
nlohmann::json baseline_json(const BaselineResult& result);

std::string markup_text(std::string_view s);

}  // namespace sstwalk::kit
