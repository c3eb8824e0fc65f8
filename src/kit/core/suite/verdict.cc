/*
 * Reaches the verdict on a finished run by comparing its status, report and output files with
 * those of its baseline, and keeps the verdict's name in the run's directory. judge_run leaves the
 * decision to decide, which tries the cheap checks first and decodes the outputs only when a
 * completed run's files differ in their bytes. The file helpers turn a read failure into a plain
 * value, so a missing file becomes part of the comparison. read_verdict relies on the exact text
 * that judge_run writes.
 */
#include "kit/core/suite/verdict.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "kit/core/files/file_bytes.h"
#include "kit/core/files/path_in.h"
#include "kit/core/files/staged_file.h"
#include "kit/core/runs/run_series.h"

namespace sstwalk::kit {
namespace {

// Whether two files hold the same bytes; two missing files are the same.
bool same_bytes(const std::string& a, const std::string& b) {
  const FileBytes x = map_file(a), y = map_file(b);
  // Only absence on both sides counts as equal. One missing file, or any other error such as a
  // denied read, makes the pair differ.
  if (!x.ok() || !y.ok()) return !x.ok() && !y.ok() && x.error_number == ENOENT && y.error_number == ENOENT;
  return x.bytes().size() == y.bytes().size() &&
         (x.bytes().empty() || std::memcmp(x.bytes().data(), y.bytes().data(), x.bytes().size()) == 0);
}

// Returns "" for a file that cannot be read, which read_verdict then matches to no verdict.
std::string text_of(const std::string& path) {
  const FileBytes f = map_file(path);
  if (!f.ok()) return "";
  return std::string(reinterpret_cast<const char*>(f.bytes().data()), f.bytes().size());
}

// `begin` may equal the text's size, which gives "", but must not exceed it, or substr throws.
std::string line_at(const std::string& text, size_t begin) {
  const size_t end = text.find('\n', begin);
  return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// The headline of a failure report: its first "RTERR-F" line, else its first line.
std::string headline(const std::string& report) {
  const size_t at = report.find("RTERR-F");
  if (at != std::string::npos && (at == 0 || report[at - 1] == '\n')) return line_at(report, at);
  return line_at(report, 0);
}

// The first differing line of two texts (from 1), and each side's text of it.
void first_differing_line(const std::string& a, const std::string& b, RunVerdict& v) {
  size_t k = 0, line_start = 0;
  int64_t line = 1;
  while (k < a.size() && k < b.size() && a[k] == b[k]) {
    if (a[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
    ++k;
  }
  v.report_line_number = line;
  v.baseline_report_text = line_at(a, line_start);
  v.report_text = line_at(b, line_start);
}

RunVerdict decide(const RunOrder& order, const RunOutcome& o, const BaselineInfo& base) {
  RunVerdict v;
  v.status = o.status;
  v.signal = o.signal;
  v.timeout = order.timeout;
  // Read ahead of the checks so that timeouts and failed runs carry their headline too.
  const std::string report = text_of(path_in(order.directory, kReportFile));
  v.report_line = headline(report);
  // Returns a copy of v, so every other field has to be filled in before the call.
  auto set = [&v](Verdict verdict, Reason reason) {
    v.verdict = verdict;
    v.reason = reason;
    return v;
  };
  // Tested before o.error, because a timed-out run may carry an error text too and would otherwise
  // be reported as not_run.
  if (o.timed_out) {
    v.detail = o.error;  // a batch system's time limit says so here
    return set(Verdict::timeout, Reason::timeout);
  }
  if (!o.ran || !o.error.empty()) {
    v.detail = o.error;
    return set(Verdict::failed, Reason::not_run);
  }
  if (!base.present) {
    v.detail = base.directory;
    return set(Verdict::failed, Reason::no_baseline);
  }
  const std::string base_report = text_of(path_in(base.directory, kReportFile));
  v.baseline_status = base.outcome.status;
  v.baseline_report_line = headline(base_report);
  // A signal is a failure whatever the baseline did. With baseline status 0, a run ending in 127
  // is FAILED; with baseline status 127, a run ending in 0 is DIFFERS and one ending in 1 is
  // FAILED.
  if (o.signal != 0 || o.status != base.outcome.status) {
    return o.status == 0 && o.signal == 0 ? set(Verdict::differs, Reason::status)
                                          : set(Verdict::failed, Reason::run_failed);
  }
  if (report != base_report) {
    first_differing_line(base_report, report, v);
    return set(Verdict::differs, Reason::report);
  }
  const std::string records = run_record_path(order.directory);
  const std::string base_records = run_record_path(base.directory);
  const std::string listing = path_in(order.directory, kListingFile);
  const std::string base_listing = path_in(base.directory, kListingFile);
  const bool same = same_bytes(base_records, records) && same_bytes(base_listing, listing);
  // The statuses are equal from here on, so a non-zero one means that the baseline failed in the
  // same way.
  if (o.status != 0) {
    if (same) return set(Verdict::ok, Reason::none);
    // Names one file only: the listing whenever it differs, the record file when the listing is
    // the same.
    v.detail = same_bytes(base_listing, listing) ? std::filesystem::path(records).filename().string()
                                                 : std::string(kListingFile);
    return set(Verdict::differs, Reason::partial_output);
  }
  if (same) return set(Verdict::ok, Reason::none);
  v.outputs = compare_outputs(base.directory, order.directory, order.inputs);
  const OutputComparison& c = *v.outputs;
  if (!c.fault.empty()) {
    v.detail = c.fault;
    return set(Verdict::differs, Reason::structure);
  }
  // Files that differ in bytes can still compare as identical once decoded, and such a run is OK.
  if (c.identical) return set(Verdict::ok, Reason::none);
  // A difference in the records takes precedence; the listing is given as the reason only when all
  // three counts are zero.
  const bool in_records = c.divergent > 0 || c.stopped_after > 0 || c.damaged > 0;
  return set(Verdict::differs, in_records ? Reason::records : Reason::listing);
}

}  // namespace

// These names are also the content of the verdict file, so after a change of spelling read_verdict
// no longer recognises files written earlier.
std::string_view verdict_name(Verdict verdict) {
  switch (verdict) {
    case Verdict::ok:
      return "OK";
    case Verdict::differs:
      return "DIFFERS";
    case Verdict::failed:
      return "FAILED";
    case Verdict::timeout:
      break;
  }
  return "TIMEOUT";
}

std::string_view reason_name(Reason reason) {
  switch (reason) {
    case Reason::none:
      return "none";
    case Reason::timeout:
      return "timeout";
    case Reason::not_run:
      return "not_run";
    case Reason::no_baseline:
      return "no_baseline";
    case Reason::run_failed:
      return "run_failed";
    case Reason::status:
      return "status";
    case Reason::report:
      return "report";
    case Reason::records:
      return "records";
    case Reason::listing:
      return "listing";
    case Reason::structure:
      return "structure";
    case Reason::partial_output:
      break;
  }
  return "partial_output";
}

RunVerdict judge_run(const RunOrder& order, const RunOutcome& outcome, const BaselineInfo& baseline) {
  RunVerdict v = decide(order, outcome, baseline);
  std::error_code ec;
  // The directory is not created here; without one the verdict is only returned. Passing `ec`
  // keeps a failed lookup from throwing.
  if (std::filesystem::is_directory(order.directory, ec)) {
    write_file_replacing(path_in(order.directory, kVerdictFile), std::string(verdict_name(v.verdict)) + "\n");
  }
  return v;
}

std::optional<Verdict> read_verdict(const std::string& directory) {
  const std::string text = text_of(path_in(directory, kVerdictFile));
  for (Verdict v : kVerdicts) {
    // The newline is part of the match: "FAILED" without it gives nullopt, and run_suite then
    // makes the run again under rerun_failed.
    if (text == std::string(verdict_name(v)) + "\n") return v;
  }
  return std::nullopt;
}

}  // namespace sstwalk::kit
