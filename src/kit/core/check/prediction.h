// The pieces the three parts of the pre-flight check share: how sstwalk's
// OPEN would end on a path, the report of a failing statement made by
// sstwalk's own formatter, and the prediction being built, in sstwalk's order.
//
// Contract:
//   - predict_open(path): what sstwalk's OPEN (status UNKNOWN, action
//     READWRITE) does on `path`: an existing file is opened for reading and
//     writing, failing that for reading only; a missing one is created empty,
//     which needs a directory that can be written and searched. A symbolic
//     link is followed as the open follows it: a loop fails (ELOOP), a link
//     whose target is missing creates the target, in the target's directory.
//     `error` is the error number the OPEN fails with (0 when it succeeds),
//     with the process's effective ids; `link` says the path is a link that
//     leads to no file. `pseudo` says the file (or the directory it would be
//     created in) lies on a file system whose files do not behave as files
//     (/proc, /sys and their kin). Nothing is opened for writing or created.
//   - report_of(unit, statement, line, code, connection, file_text): the
//     report sstwalk prints when that statement fails, byte for byte
//     (format_failure_report of the I/O layer, source "sstwalk").
//   - Prediction: the findings in order; the first fail() or fail_unknown()
//     is sstwalk's failure, later ones only add findings.
//   - check_monthly, check_start_time and check_unit16 are the three parts,
//     in the order sstwalk meets their files.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "io/failure_report.h"
#include "kit/core/check/preflight.h"

namespace sstwalk::kit {

struct OpenPrediction {
  int error = 0;  // the OPEN fails with this error number
  bool exists = false;
  bool read_only = false;
  bool link = false;    // a symbolic link that leads to no file
  bool pseudo = false;  // on /proc, /sys or the like
  struct stat st {};
};

OpenPrediction predict_open(const std::string& path);

std::string report_of(int32_t unit, const char* statement, int32_t line, int32_t code,
                      const ReportedUnit* connection, const std::string* file_text);

// Shell words for a file name in a fix command ('it''s' quoted as 'it'\''s').
std::string shell_word(const std::string& word);

// The system's words for an error number.
std::string error_words(int number);

struct Prediction {
  Preflight out;
  bool failed = false;
  bool unknown = false;  // whether sstwalk completes cannot be foreseen

  void fail(std::string report, ReportFacts facts) {
    if (failed || unknown) return;
    failed = true;
    out.report = std::move(report);
    out.facts = std::move(facts);
  }
  void fail_unknown() {
    if (failed || unknown) return;
    failed = true;
  }
  // From here on sstwalk's end cannot be foreseen (unless it already failed).
  void cannot_tell(std::string reason) {
    if (failed || unknown) return;
    unknown = true;
    out.unknown_reason = std::move(reason);
  }
  Finding& error(std::string code, std::string file, std::string what, std::string fix) {
    out.findings.push_back({std::move(code), std::move(file), true, std::move(what), std::move(fix), {}});
    return out.findings.back();
  }
  Finding& warning(std::string code, std::string file, std::string what, std::string fix) {
    out.findings.push_back({std::move(code), std::move(file), false, std::move(what), std::move(fix), {}});
    return out.findings.back();
  }
};

// The report of a failing statement and its facts, in one: what fail() takes.
struct PredictedReport {
  std::string text;
  ReportFacts facts;
};
PredictedReport predicted_report(int32_t unit, const char* statement, int32_t line, int32_t code,
                                 const ReportedUnit* connection, const std::string* file_text);

void check_monthly(Prediction& p, const std::string& directory);
void check_start_time(Prediction& p, const std::string& directory);
void check_unit16(Prediction& p, const std::string& directory, const char* for016);

}  // namespace sstwalk::kit
