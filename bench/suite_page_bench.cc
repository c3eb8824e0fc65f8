// Writes the HTML page (suite_html) of a suite of 20 builds on 24 cases, 480
// runs, made up around one real pair of runs, for bench/suite-page.sh to
// open in a browser. Prints how long the page took to make and its size.
//
//   suite-page-bench BASELINE RUN INPUTS PAGE [DIFFERING]
//
// BASELINE and RUN are two run directories (listing.txt, report.txt,
// fort.16, both of status 0) whose records differ, INPUTS the inputs they
// were made from. The first build's runs are OK; the next DIFFERING builds
// (default 1) differ in their records on every case, each judged for real
// on BASELINE and RUN, so that each is decoded and pictured on the page as a
// real one is; the other builds' runs are a mix of every verdict, their
// reasons and whys made up, pointing at results directories that need not
// exist.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "kit/cli/suite_report.h"
#include "kit/core/files/staged_file.h"
#include "kit/suite/suite_run.h"

namespace {

using namespace sstwalk::kit;

constexpr int kBuilds = 20;
constexpr int kCases = 24;

// Case names of the lengths a suite has: "example", "cut-slot03", ...
std::string case_name(int c) {
  static const char* const kStems[] = {"example",        "cut-slot",   "leap-year-",
                                       "no-start-time-", "nan-field-", "big-endian-"};
  char name[64];
  if (c == 0) return "example";
  std::snprintf(name, sizeof name, "%s%02d", kStems[1 + c % 5], c);
  return name;
}

// A run of a made-up verdict: the k-th of the mix.
RunVerdict made_up(int k, const std::string& baseline) {
  RunVerdict v;
  v.status = 0;
  v.baseline_status = 0;
  switch (k % 16) {
    case 0:
      v.verdict = Verdict::failed;
      v.reason = Reason::run_failed;
      v.status = 127;
      v.report_line = "RTERR-F-217/unformatted read/unit=43/attempt to read past end of file.";
      break;
    case 1:
      v.verdict = Verdict::timeout;
      v.reason = Reason::timeout;
      v.timeout = 600;
      break;
    case 2:
      v.verdict = Verdict::not_run;
      v.reason = Reason::not_run;
      v.detail = "stopped";
      break;
    case 3:
      v.verdict = Verdict::differs;
      v.reason = Reason::report;
      v.report_line_number = 2;
      v.report_text = " File name = monthly_sst05.bin    unformatted, sequential access   record = 1";
      v.baseline_report_text =
          " File name = monthly_sst07.bin    unformatted, sequential access   record = 1";
      break;
    case 4:
      v.verdict = Verdict::differs;
      v.reason = Reason::status;
      v.baseline_status = 127;
      break;
    case 5:
      v.verdict = Verdict::failed;
      v.reason = Reason::no_baseline;
      v.detail = baseline;
      break;
    case 6:
      v.verdict = Verdict::failed;
      v.reason = Reason::run_failed;
      v.signal = 11;
      break;
    default:
      break;
  }
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::cerr << "usage: suite-page-bench BASELINE RUN INPUTS PAGE [DIFFERING]\n";
    return 2;
  }
  const std::string base_dir = argv[1], run_dir = argv[2], inputs = argv[3], page = argv[4];
  const int differing = argc == 6 ? std::atoi(argv[5]) : 1;

  Suite suite;
  suite.name = "480 runs";
  suite.file = "suite.toml";
  for (int b = 0; b < kBuilds; ++b) {
    char name[32];
    std::snprintf(name, sizeof name, b == 0 ? "reference" : "build-%02d", b);
    SuiteBuild build;
    build.name = name;
    suite.builds.push_back(build);
  }
  for (int c = 0; c < kCases; ++c) {
    SuiteCase kase;
    kase.name = case_name(c);
    kase.inputs = inputs;
    suite.cases.push_back(kase);
  }

  // The real comparison every differing run shows.
  RunOrder order;
  order.build = "build";
  order.kase = "example";
  order.inputs = inputs;
  order.directory = run_dir;
  RunOutcome outcome;
  outcome.ran = true;
  outcome.status = 0;
  outcome.seconds = 1.5;
  BaselineInfo info;
  info.present = true;
  info.directory = base_dir;
  info.outcome = outcome;
  const RunVerdict records = judge_run(order, outcome, info);
  if (records.reason != Reason::records) {
    std::cerr << "suite-page-bench: " << run_dir << " does not differ from " << base_dir
              << " in its records\n";
    return 1;
  }

  SuiteRunResult result;
  for (int b = 0; b < kBuilds; ++b) {
    for (int c = 0; c < kCases; ++c) {
      SuiteRunEntry e;
      e.order.build = suite.builds[b].name;
      e.order.kase = suite.cases[c].name;
      e.order.inputs = inputs;
      e.outcome = outcome;
      e.baseline = base_dir;
      if (b >= 1 && b <= differing) {
        e.order.directory = run_dir;
        e.verdict = records;
      } else {
        e.order.directory = "results/" + e.order.build + "/" + e.order.kase;
        e.verdict = b == 0 ? RunVerdict{} : made_up(b * 7 + c * 3, base_dir);
        e.outcome.skipped = e.verdict.verdict == Verdict::not_run;
      }
      result.runs.push_back(std::move(e));
    }
  }
  result.seconds = 60;

  const auto start = std::chrono::steady_clock::now();
  const std::string html = suite_html({suite, result, "local", false}, processor_count(), page);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (const std::string why = write_file_replacing(page, html); !why.empty()) {
    std::cerr << "suite-page-bench: " << why << "\n";
    return 1;
  }
  std::printf("%zu runs, %d pictured, %zu bytes, made in %.3f s\n", result.runs.size(), differing * kCases,
              html.size(), seconds);
  return 0;
}
