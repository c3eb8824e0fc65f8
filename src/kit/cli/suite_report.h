// The reports of `sstkit suite`: each a pure rendering of one result.
//
// Contract (`report` is a suite file and the result of run_suite on it):
//   - why_text(entry): the reason of a verdict in one line, empty for OK:
//       "23039 of 132480 steps, at most 1 ulp, cause fma_p from step 1"
//       "status 127, RTERR-F-217/unformatted read/unit=43/attempt to read past end of file."
//       "no end within 600 s"
//   - run_line(entry): "BUILD / CASE ... VERDICT" and ": " + why_text when
//     there is a why.
//   - suite_text(report): one run_line per run in the suite's order, then a
//     summary line "N runs: a OK, b DIFFERS, c FAILED, d TIMEOUT (T s)", and
//     the executor's trouble, if any, on a line of its own.
//   - suite_json(report): {suite, file, executor, seconds, counts {OK,
//     DIFFERS, FAILED, TIMEOUT}, error, runs: [{build, case, verdict, why,
//     cause, status, signal, seconds, made, slurm, paths}]} as
//     docs/json/suite.schema.json describes it.
//   - suite_junit(report): JUnit XML, one <testsuite> per build, one
//     <testcase> per case; a DIFFERS run carries a <failure>, a FAILED or
//     TIMEOUT run an <error>, each with the run line as its message.
//   - suite_html(report, jobs): one self-contained HTML page (no script, no
//     outside resource): the summary table, then for each run whose records
//     differ its first divergence decoded and the compare picture
//     (draw_compare_picture, kit/plot) inline as SVG, drawn on up to `jobs`
//     threads; `error` tells why a picture could not be drawn (the page then
//     says so in its place).
//   - baseline_text / baseline_json: what `sstkit suite baseline` stored.
//   - markup_text(s): s escaped for XML and HTML text and attributes; bytes
//     that are not UTF-8, and control characters other than tab and line
//     feed, become U+FFFD.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "kit/core/suite/suite_run.h"

namespace sstwalk::kit {

struct SuiteReport {
  const Suite& suite;
  const SuiteRunResult& result;
  std::string_view executor;  // "local" or "slurm"
};

std::string why_text(const SuiteRunEntry& entry);
std::string run_line(const SuiteRunEntry& entry);
std::string suite_text(const SuiteReport& report);
nlohmann::json suite_json(const SuiteReport& report);
std::string suite_junit(const SuiteReport& report);
std::string suite_html(const SuiteReport& report, unsigned jobs);

std::string baseline_text(const BaselineResult& result);
nlohmann::json baseline_json(const BaselineResult& result);

std::string markup_text(std::string_view s);

}  // namespace sstwalk::kit
