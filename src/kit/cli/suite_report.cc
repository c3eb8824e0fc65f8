/*
 * Turns the results of a suite run or of a baseline making into plain text, JSON and JUnit XML.
 * The wording hangs on why_text, which puts the reason of a verdict into one phrase: run_line sets
 * it behind build, case and verdict, the text report prints those lines, JUnit takes them as
 * messages, and the JSON gives the phrase beside the numbers. tally counts the verdicts for the
 * three suite reports, so their totals agree. markup_text makes text fit for markup and serves the
 * HTML page too. The functions keep no state between calls.
 */
#include "kit/cli/suite_report.h"

#include <signal.h>
#include <string.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "kit/cli/json_values.h"
#include "kit/core/files/path_in.h"
#include "kit/core/runs/run_series.h"

namespace sstwalk::kit {
namespace {

using nlohmann::json;

std::string fixed(double x, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, x);
  return text;
}

// Whole seconds are written without decimals: 30.0 gives 30, while 2.54 gives 2.5.
std::string seconds_text(double s) {
  if (s == static_cast<double>(static_cast<long long>(s))) return std::to_string(static_cast<long long>(s));
  return fixed(s, 1);
}

// Joins up to three parts: where the run stops, damaged records, and divergence with its cause.
// With stopped_after 10, baseline_steps 24, damaged 1, divergent 3, steps 10 and max_ulp 2 the
// text begins: the run stops after step 10 of 24, 1 damaged record; 3 of 10 steps, at most 2 ulp.
std::string records_why(const OutputComparison& c) {
  std::string out;
  if (c.stopped_after > 0) {
    out += "the run stops after step " + std::to_string(c.stopped_after) + " of " +
           std::to_string(c.baseline_steps);
  }
  if (c.damaged > 0) {
    out += (out.empty() ? "" : ", ") + std::to_string(c.damaged) +
           (c.damaged == 1 ? " damaged record" : " damaged records");
  }
  if (c.divergent == 0) return out;
  if (!out.empty()) out += "; ";
  out += std::to_string(c.divergent) + " of " + std::to_string(c.steps) + " steps";
  if (c.max_ulp > 0) out += ", at most " + std::to_string(c.max_ulp) + " ulp";
  if (c.nan > 0) out += ", " + std::to_string(c.nan) + " with NaN";
  out += ", cause " + c.cause;
  if (c.first) out += " from step " + std::to_string(c.first->plan.NTSD);
  return out;
}

std::string listing_why(const OutputComparison& c) {
  std::string out = c.listing_by_values
                        ? "the listing's values differ on " + std::to_string(c.listing_differing) +
                              " values (another layout)"
                        : "the listing differs on " + std::to_string(c.listing_differing) + " of " +
                              std::to_string(c.listing_lines) + " lines";
  if (!c.listing_first) return out;
  const ListingPlace& f = *c.listing_first;
  out += ", first at line " + std::to_string(f.line) + " (";
  // A step of 0 or less marks a place outside the steps, which is named by its statement alone.
  out += f.step > 0 ? "step " + std::to_string(f.step) + ", statement " + f.statement : f.statement + " line";
  out += ")";
  if (!f.label.empty()) out += ": " + f.label + " " + f.run + " where the baseline has " + f.baseline;
  return out + ", cause " + c.cause;
}

std::string signal_words(int signal) {
  // sigdescr_np is a glibc function that returns null for a number it does not know, and a null
  // must not reach std::string. Signal 11 gives: killed by signal 11 (Segmentation fault).
  const char* name = sigdescr_np(signal);
  return "killed by signal " + std::to_string(signal) +
         (name != nullptr ? " (" + std::string(name) + ")" : "");
}

json paths_json(const SuiteRunEntry& e) {
  const std::string& d = e.order.directory;
  return {{"directory", d},
          {"listing", path_in(d, kListingFile)},
          {"report", path_in(d, kReportFile)},
          {"records", run_record_path(d)},
          {"outcome", path_in(d, kOutcomeFile)},
          {"baseline", e.baseline}};
}

json cause_json(const SuiteRunEntry& e) {
  const RunVerdict& v = e.verdict;
  json cause = {{"reason", reason_name(v.reason)}, {"text", why_text(e)}};
  const OutputComparison* c = v.outputs ? &*v.outputs : nullptr;
  // The numbers mean something only when the outputs were compared without a fault. Otherwise the
  // keys are still written, as null, so that a reader of the JSON finds the same keys in each run.
  const bool compared = c != nullptr && c->fault.empty();
  cause["kind"] = compared ? json(c->cause) : json(nullptr);
  cause["share"] = compared ? json(c->share) : json(nullptr);
  cause["steps"] = compared ? json(c->steps) : json(nullptr);
  cause["divergent"] = compared ? json(c->divergent) : json(nullptr);
  cause["max_ulp"] = compared ? json(c->max_ulp) : json(nullptr);
  cause["first_step"] = compared && c->first ? json(c->first->plan.NTSD) : json(nullptr);
  return cause;
}

// A count of the verdicts over some runs.
std::map<Verdict, size_t> tally(const SuiteRunResult& r, std::string_view build = {}) {
  std::map<Verdict, size_t> n;
  // Each verdict gets an entry, even at 0, because callers read the map with at(), which throws
  // for a missing key, and the JSON lists zero counts as well.
  for (Verdict v : kVerdicts) n[v] = 0;
  for (const SuiteRunEntry& e : r.runs) {
    if (build.empty() || e.order.build == build) ++n[e.verdict.verdict];
  }
  return n;
}

}  // namespace

// The result can stand in element text and in quoted attributes, in HTML and in XML. Control
// characters and malformed UTF-8 are replaced, since a single bad byte, say from a run's failure
// report, would make an XML parser refuse the whole JUnit file.
std::string markup_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  constexpr const char* kReplacement = "\xEF\xBF\xBD";
  for (size_t k = 0; k < s.size();) {
    const auto c = static_cast<unsigned char>(s[k]);
    if (c < 0x80) {
      switch (c) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
        case '\'':
          out += "&#39;";
          break;
        default:
          // XML 1.0 cannot hold most control characters even when escaped, so they are replaced;
          // tab and newline stay. Carriage return and DEL are replaced too.
          out += (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F ? kReplacement
                                                                   : std::string(1, static_cast<char>(c));
      }
      ++k;
      continue;
    }
    // A well-formed UTF-8 sequence passes as it is.
    const size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    // The length is 3 for lead bytes above 0xF4 as well, which the last test turns away; 0x80 to
    // 0xC1 get 0. The bound is tested before the loop reads the bytes that follow.
    bool ok = length > 0 && k + length <= s.size() && c <= 0xF4;
    for (size_t j = 1; ok && j < length; ++j) ok = (static_cast<unsigned char>(s[k + j]) & 0xC0) == 0x80;
    if (ok && length == 3) {
      const auto c1 = static_cast<unsigned char>(s[k + 1]);
      // 0xE0 with a second byte below 0xA0 is an overlong form, and 0xED with one from 0xA0 on
      // encodes a UTF-16 surrogate; both are malformed.
      ok = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);
    }
    if (ok && length == 4) {
      const auto c1 = static_cast<unsigned char>(s[k + 1]);
      // Likewise 0xF0 with a second byte below 0x90 is overlong, and 0xF4 with one from 0x90 on
      // lies above U+10FFFF.
      ok = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
    }
    if (ok) {
      out.append(s.substr(k, length));
      k += length;
    } else {
      // Only this one byte is given up and the next is judged afresh: the bytes E2 28 A1 give a
      // replacement, an opening parenthesis and another replacement.
      out += kReplacement;
      ++k;
    }
  }
  return out;
}

std::string why_text(const SuiteRunEntry& e) {
  const RunVerdict& v = e.verdict;
  switch (v.reason) {
    case Reason::none:
      return "";
    case Reason::timeout:
      return v.detail.empty() ? "no end within " + seconds_text(v.timeout) + " s" : v.detail;
    case Reason::not_run:
      return v.detail;
    case Reason::no_baseline:
      return "no baseline in " + v.detail + " (sstkit suite baseline makes one)";
    case Reason::run_failed: {
      // A process killed by a signal has no exit status of its own, so the signal is looked at
      // first.
      if (v.signal != 0) return signal_words(v.signal);
      std::string out = "status " + std::to_string(v.status);
      if (!v.report_line.empty()) out += ", " + v.report_line;
      return out;
    }
    case Reason::status: {
      std::string out = "status " + std::to_string(v.status) + " where the baseline ended with status " +
                        std::to_string(v.baseline_status);
      if (!v.baseline_report_line.empty()) out += " (" + v.baseline_report_line + ")";
      return out;
    }
    case Reason::report:
      return std::string(v.status == 0 ? "standard error" : "the failure report") + " differs at line " +
             std::to_string(v.report_line_number) + ": '" +
             v.report_text + "' where the baseline has '" + v.baseline_report_text + "'";
    case Reason::records:
      // A verdict whose reason is records or listing must have its outputs set, because they are
      // dereferenced here and below without a test.
      return records_why(*v.outputs);
    case Reason::listing:
      return listing_why(*v.outputs);
    case Reason::structure:
      return v.detail;
    case Reason::partial_output:
      return "the " + v.detail + " written before the failure differs from the baseline's";
  }
  return "";
}

std::string run_line(const SuiteRunEntry& e) {
  std::string line =
      e.order.build + " / " + e.order.kase + " ... " + std::string(verdict_name(e.verdict.verdict));
  const std::string why = why_text(e);
  if (!why.empty()) line += ": " + why;
  return line;
}

std::string suite_text(const SuiteReport& report) {
  std::ostringstream out;
  for (const SuiteRunEntry& e : report.result.runs) out << run_line(e) << "\n";
  const auto n = tally(report.result);
  out << report.result.runs.size() << (report.result.runs.size() == 1 ? " run: " : " runs: ");
  for (Verdict v : kVerdicts) out << (v == Verdict::ok ? "" : ", ") << n.at(v) << " " << verdict_name(v);
  out << " (" << fixed(report.result.seconds, 1) << " s)\n";
  if (!report.result.trouble.empty()) out << "trouble: " << report.result.trouble << "\n";
  return out.str();
}

json suite_json(const SuiteReport& report) {
  const SuiteRunResult& r = report.result;
  json counts = json::object();
  for (const auto& [v, n] : tally(r)) counts[std::string(verdict_name(v))] = n;
  json runs = json::array();
  for (const SuiteRunEntry& e : r.runs) {
    const RunOutcome& o = e.outcome;
    // status is null unless the run ended by itself: one that never ran, was killed or timed out
    // has none to give. slurm is null for a run without a task id.
    runs.push_back(
        {{"build", e.order.build},
         {"case", e.order.kase},
         {"verdict", verdict_name(e.verdict.verdict)},
         {"why", why_text(e)},
         {"cause", cause_json(e)},
         {"status", o.ran && o.signal == 0 && !o.timed_out ? json(o.status) : json(nullptr)},
         {"signal", o.signal != 0 ? json(o.signal) : json(nullptr)},
         {"seconds", o.seconds},
         {"made", e.made},
         {"slurm", e.task.id.empty() ? json(nullptr) : json{{"task", e.task.id}, {"state", e.task.state}}},
         {"paths", paths_json(e)}});
  }
  return {{"suite", report.suite.name},
          {"file", report.suite.file},
          {"executor", report.executor},
          {"seconds", r.seconds},
          {"counts", counts},
          {"error", r.trouble.empty() ? json(nullptr) : json(r.trouble)},
          {"runs", runs}};
}

// Writes one testsuite for a build and one testcase for a run; a run that differs counts as a
// failure, one that failed or timed out as an error. The time at the top is the result's own,
// while that of a build is the sum over its runs, so with runs made at once the two need not add
// up.
std::string suite_junit(const SuiteReport& report) {
  const SuiteRunResult& r = report.result;
  const auto all = tally(r);
  std::ostringstream out;
  const std::string name = report.suite.name.empty() ? report.suite.file : report.suite.name;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out << "<testsuites name=\"" << markup_text(name) << "\" tests=\"" << r.runs.size() << "\" failures=\""
      << all.at(Verdict::differs) << "\" errors=\"" << all.at(Verdict::failed) + all.at(Verdict::timeout)
      << "\" time=\"" << fixed(r.seconds, 3) << "\">\n";
  for (const SuiteBuild& b : report.suite.builds) {
    const auto n = tally(r, b.name);
    size_t tests = 0;
    double seconds = 0.0;
    for (const SuiteRunEntry& e : r.runs) {
      if (e.order.build != b.name) continue;
      ++tests;
      seconds += e.outcome.seconds;
    }
    // A build that the selection left without runs gets no element.
    if (tests == 0) continue;
    out << "  <testsuite name=\"" << markup_text(b.name) << "\" tests=\"" << tests << "\" failures=\""
        << n.at(Verdict::differs) << "\" errors=\"" << n.at(Verdict::failed) + n.at(Verdict::timeout)
        << "\" skipped=\"0\" time=\"" << fixed(seconds, 3) << "\">\n";
    for (const SuiteRunEntry& e : r.runs) {
      if (e.order.build != b.name) continue;
      out << "    <testcase name=\"" << markup_text(e.order.kase) << "\" classname=\"" << markup_text(b.name)
          << "\" time=\"" << fixed(e.outcome.seconds, 3) << "\"";
      const Verdict v = e.verdict.verdict;
      if (v == Verdict::ok) {
        out << "/>\n";
        continue;
      }
      const char* element = v == Verdict::differs ? "failure" : "error";
      out << ">\n      <" << element << " message=\"" << markup_text(run_line(e)) << "\" type=\""
          << verdict_name(v) << "\">"
          << markup_text("results in " + e.order.directory + "\nbaseline in " + e.baseline) << "</" << element
          << ">\n    </testcase>\n";
    }
    out << "  </testsuite>\n";
  }
  out << "</testsuites>\n";
  return out.str();
}

std::string baseline_text(const BaselineResult& r) {
  std::ostringstream out;
  for (const BaselineEntry& e : r.runs) {
    // An empty error is the mark of a stored baseline, here and in baseline_json.
    if (e.error.empty()) {
      out << "stored " << e.order.build << " / " << e.order.kase << " in " << e.directory << " (status "
          << e.outcome.status << ", " << fixed(e.outcome.seconds, 1) << " s)\n";
    } else {
      out << "not stored " << e.order.build << " / " << e.order.kase << ": " << e.error << "\n";
    }
  }
  if (!r.trouble.empty()) out << "trouble: " << r.trouble << "\n";
  return out.str();
}

// The build is named once at the top, and the runs give only their cases. A run that did not take
// place has a null status, so it is not mistaken for one that ended with 0.
json baseline_json(const BaselineResult& r) {
  json runs = json::array();
  for (const BaselineEntry& e : r.runs) {
    runs.push_back({{"case", e.order.kase},
                    {"stored", e.error.empty()},
                    {"directory", e.directory},
                    {"status", e.outcome.ran ? json(e.outcome.status) : json(nullptr)},
                    {"error", e.error.empty() ? json(nullptr) : json(e.error)}});
  }
  return {{"build", r.build},
          {"made", r.made},
          {"error", r.trouble.empty() ? json(nullptr) : json(r.trouble)},
          {"runs", runs}};
}

}  // namespace sstwalk::kit
