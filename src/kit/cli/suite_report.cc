/*
 * Turns the results of a suite run, a collect or a baseline into terminal text, JSON and JUnit
 * XML, and holds the wording that the HTML page shares. For a run, why_words picks a sentence by
 * the reason of its verdict, with a helper for each kind of difference; why_text makes it one line
 * of bounded length, and cause_note gives the cause when that line had to be cut. The reports then
 * set these lines beside the counts from tally, in the order of counted_verdicts. The functions
 * read the finished result, change nothing in it and keep no state between calls.
 */
#include "kit/cli/suite_report.h"

#include <signal.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

#include "kit/cli/compare_report.h"
#include "kit/cli/json_values.h"
#include "kit/core/files/path_in.h"
#include "kit/core/files/printable.h"
#include "kit/core/plan/program_facts.h"
#include "kit/core/plan/step_time.h"
#include "kit/core/runs/run_series.h"

namespace sstwalk::kit {
namespace {

using nlohmann::json;

// snprintf bounds the text to the buffer, so a huge value is cut at 63 characters rather than
// written past the end.
std::string fixed(double x, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, x);
  return text;
}

std::string seconds_text(double s) {
  // A whole number is shown without a fraction: 60.0 gives 60, and 2.5 gives 2.5. The value must
  // fit a long long for the conversion to be defined.
  if (s == static_cast<double>(static_cast<long long>(s))) return std::to_string(static_cast<long long>(s));
  return fixed(s, 1);
}

// The short facts of a comparison, then compare's own sentence of its cause.
std::string with_cause(const std::string& facts, const OutputComparison& c) {
  return facts.empty() ? cause_text(c.result) : facts + "; cause: " + cause_text(c.result);
}

// Needs the verdict's outputs to be set. It joins the parts that apply, for example "the run stops
// after step 100 of 240, 1 damaged record; 12 of 100 steps beyond 1 ulp, at most 5 ulp, from step
// 7", and then the cause. A count of zero adds nothing, and the separators depend on whether
// something stands before them.
std::string records_why(const SuiteRunEntry& e) {
  const OutputComparison& c = *e.verdict.outputs;
  const EquivalencePolicy& policy = e.order.policy;
  std::string out;
  if (c.stopped_after > 0) {
    out += "the run stops after step " + std::to_string(c.stopped_after) + " of " +
           std::to_string(c.baseline_steps);
  }
  if (c.damaged > 0) {
    out += (out.empty() ? "" : ", ") + std::to_string(c.damaged) +
           (c.damaged == 1 ? " damaged record" : " damaged records");
  }
  if (c.divergent > 0) {
    if (!out.empty()) out += "; ";
    out += std::to_string(c.divergent) + " of " + std::to_string(c.steps) + " steps";
    // Under an ulp policy the limit is named, as the steps counted are those beyond it and not
    // those that merely differ in bits.
    if (policy.records == RecordsRule::ulp) out += " beyond " + std::to_string(policy.ulp) + " ulp";
    if (c.max_ulp > 0) out += ", at most " + std::to_string(c.max_ulp) + " ulp";
    if (c.nan > 0) out += ", " + std::to_string(c.nan) + " with NaN";
    if (c.first) out += ", from step " + std::to_string(c.first->plan.NTSD);
  }
  return with_cause(out, c);
}

// Goes from the special cases to the general one: a listing that fails the bytes policy alone,
// then a fault in a label, and last the count of differences with the first place. Needs the
// verdict's outputs to be set.
std::string listing_why(const SuiteRunEntry& e) {
  const OutputComparison& c = *e.verdict.outputs;
  if (c.within_policy) {
    // Only the bytes policy makes a listing with the baseline's values differ.
    return with_cause(
        "the listing is not the baseline's byte for byte (the policy compares listings as bytes)", c);
  }
  // The cause's own sentence says what is wrong with the label, so no facts are put before it.
  if (c.result.listing && c.result.listing->label_fault) return with_cause("", c);
  std::string out = c.listing_by_values
                        ? "the listing's values differ on " + std::to_string(c.listing_differing) +
                              " values (another layout)"
                        : "the listing differs on " + std::to_string(c.listing_differing) + " of " +
                              std::to_string(c.listing_lines) + " lines";
  if (c.listing_first) {
    const ListingPlace& f = *c.listing_first;
    out += ", first at line " + std::to_string(f.line) + " (";
    out +=
        f.step > 0 ? "step " + std::to_string(f.step) + ", statement " + f.statement : f.statement + " line";
    out += ")";
    if (!f.label.empty()) out += ": " + f.label + " " + f.run + " where the baseline has " + f.baseline;
  }
  return with_cause(out, c);
}

// What the policy let pass in an OK run whose records differ in bits.
std::string within_policy_why(const SuiteRunEntry& e) {
  const SampleDiff& d = e.verdict.outputs->result.samples;
  const size_t nan = d.nan_payloads;
  // `differing` includes the NaN samples, so they are taken off to get the steps the ulp rule let
  // pass; the subtraction is unsigned and needs `nan` to be no larger. With 5 differing, 2 of them
  // NaN, and a limit of 1, the text is "within 1 ulp and the NaN policy: 5 steps differ, 2 of them
  // NaN samples in their bits".
  const size_t others = d.differing - nan;
  std::string out = "within ";
  if (others > 0) out += std::to_string(e.order.policy.ulp) + " ulp";
  if (others > 0 && nan > 0) out += " and ";
  if (nan > 0) out += "the NaN policy";
  out += ": ";
  // With NaN samples alone the steps need no count of their own: 2 differing and 2 NaN give
  // "within the NaN policy: 2 NaN samples differ in their bits".
  if (others == 0) {
    return out + std::to_string(nan) + (nan == 1 ? " NaN sample differs" : " NaN samples differ") +
           " in their bits";
  }
  out += std::to_string(d.differing) + (d.differing == 1 ? " step differs" : " steps differ");
  if (nan > 0) out += ", " + std::to_string(nan) + " of them NaN samples in their bits";
  return out;
}

// What a fingerprint baseline could not apply of the run's policy.
std::string policy_not_applied_words(const EquivalencePolicy& p) {
  // The rules are worded in the form of settings, and both may apply: records = { ulp = 2 } and
  // nan = "any".
  std::string rules;
  if (p.records == RecordsRule::ulp) rules = "records = { ulp = " + std::to_string(p.ulp) + " }";
  // The second text is made a std::string because two character pointers cannot be added.
  if (p.nan == NanRule::any) rules += (rules.empty() ? "" : " and ") + std::string("nan = \"any\"");
  return "judged bit for bit: a fingerprint baseline cannot apply " + rules;
}

// Where a run's outputs part from the baseline's fingerprint.
std::string fingerprint_why(const SuiteRunEntry& e) {
  const RunVerdict& v = e.verdict;
  // The detail stands when there is no divergence to describe; with one, each case below replaces
  // it.
  std::string out = v.detail;
  if (v.divergence) {
    const Divergence& d = *v.divergence;
    const std::string from = std::to_string(d.from_step), to = std::to_string(d.to_step);
    switch (d.part) {
      case DivergencePart::header:
        out =
            "the listing's header differs from the baseline's fingerprint (the grid size or the echoed "
            "start-time value)";
        break;
      // For the tail, from_step is the step after the last whole one, hence the 1 taken off:
      // from_step 101 gives step 100.
      case DivergencePart::tail:
        out = "the listing differs from the baseline's fingerprint after its last whole step, step " +
              std::to_string(d.from_step - 1);
        break;
      case DivergencePart::block:
        out = d.records && d.listing ? "the records and the listing differ"
              : d.records            ? "the records differ"
                                     : "the listing differs";
        out += " from the baseline's fingerprint in steps " + from + " to " + to;
        // Times are added for steps within the program's range only. A block may reach past the
        // last step, so its end is limited to kStepCount before the time is worked out; the step
        // numbers themselves are shown as they are.
        if (d.from_step <= kStepCount) {
          out += " (" + step_time_text(d.from_step) + " to " +
                 step_time_text(std::min(d.to_step, kStepCount)) + ")";
        }
        break;
    }
  }
  if (v.policy_not_applied) out += "; " + policy_not_applied_words(e.order.policy);
  return out;
}

// No divergence becomes a JSON null. suite_json writes the key for runs judged by a fingerprint
// only, so null there means that no place of difference was recorded, and a missing key that the
// baseline is no fingerprint.
json divergence_json(const std::optional<Divergence>& d) {
  if (!d) return nullptr;
  return {{"part", d->part == DivergencePart::header ? "header"
                   : d->part == DivergencePart::tail ? "tail"
                                                     : "block"},
          {"from_step", d->from_step},
          {"to_step", d->to_step},
          {"records", d->records},
          {"listing", d->listing}};
}

json policy_json(const EquivalencePolicy& p) {
  // `records` has two shapes a reader must accept: an object such as {"ulp": 2} when a distance is
  // allowed, or the plain string "bits".
  return {{"records", p.records == RecordsRule::ulp ? json{{"ulp", p.ulp}} : json("bits")},
          {"nan", p.nan == NanRule::any ? "any" : "bits"},
          {"listing", p.listing == ListingRule::bytes ? "bytes" : "values"}};
}

std::string signal_words(int signal) {
  // sigdescr_np, a GNU function, gives null for a number it does not know, and the number then
  // stands alone. Signal 11 gives "killed by signal 11 (Segmentation fault)".
  const char* name = sigdescr_np(signal);
  return "killed by signal " + std::to_string(signal) +
         (name != nullptr ? " (" + std::string(name) + ")" : "");
}

// The paths are put together from the run's directory without a look at the disk, so a path given
// here does not mean that the file exists.
json paths_json(const SuiteRunEntry& e) {
  const std::string& d = e.order.directory;
  return {{"directory", d},
          {"listing", path_in(d, kListingFile)},
          {"report", path_in(d, kReportFile)},
          {"records", run_record_path(d)},
          {"outcome", path_in(d, kOutcomeFile)},
          {"baseline", e.baseline}};
}

// The short facts of the comparison that decided the verdict, null when
// the outputs were not compared.
json comparison_json(const SuiteRunEntry& e) {
  const OutputComparison* c = e.verdict.outputs ? &*e.verdict.outputs : nullptr;
  // A comparison with a fault has no counts to report and gives null as well, rather than zeros
  // that would read as a perfect match.
  if (c == nullptr || !c->fault.empty()) return nullptr;
  return {{"steps", c->steps},
          {"divergent", c->divergent},
          {"nan", c->nan},
          {"max_ulp", c->max_ulp},
          {"first_step", c->first ? json(c->first->plan.NTSD) : json(nullptr)}};
}

// What made a run (kit/suite/provenance.h), null when it recorded nothing.
json provenance_json(const RunProvenance& p) {
  if (!p.present) return nullptr;
  return {{"command", p.command},
          {"program", p.program},
          {"program_sha256", p.program_sha256.empty() ? json(nullptr) : json(p.program_sha256)},
          {"sstkit_version", p.sstkit_version},
          {"host", p.host},
          {"processor", p.processor},
          {"processor_flags", p.processor_flags},
          {"started", p.started}};
}

json peak_json(const RunOutcome& o) {
  return o.peak_memory_bytes ? json(*o.peak_memory_bytes) : json(nullptr);
}

// A count of the verdicts over some runs.
std::map<Verdict, size_t> tally(const SuiteRunResult& r, std::string_view build = {}) {
  std::map<Verdict, size_t> n;
  // Each verdict gets an entry, zero included, because the callers read a const map with at(),
  // which throws for a missing key. PENDING and SLOWER are set apart from kVerdicts, which
  // counted_verdicts extends by them when a report needs them. An empty `build` counts the runs of
  // the whole suite.
  for (Verdict v : kVerdicts) n[v] = 0;
  n[Verdict::pending] = 0;
  n[Verdict::slower] = 0;
  for (const SuiteRunEntry& e : r.runs) {
    if (build.empty() || e.order.build == build) ++n[e.verdict.verdict];
  }
  return n;
}

// JUnit's failures: the runs that ended but not as their baselines did, or slower.
size_t failures(const std::map<Verdict, size_t>& n) { return n.at(Verdict::differs) + n.at(Verdict::slower); }

// JUnit's errors: the runs that did not end as they should or were not made.
size_t errors(const std::map<Verdict, size_t>& n) {
  // A pending run is neither a failure nor an error; suite_junit counts it as skipped.
  return n.at(Verdict::failed) + n.at(Verdict::timeout) + n.at(Verdict::not_run);
}

}  // namespace

std::vector<Verdict> counted_verdicts(const SuiteReport& report) {
  // Fixes both which counts a report shows and their order. The texts that join them with commas
  // leave the comma out before OK and so need it to stay first.
  std::vector<Verdict> all(std::begin(kVerdicts), std::end(kVerdicts));
  // SLOWER goes into the third place, behind the first two of kVerdicts.
  if (report.result.speed_checked) all.insert(all.begin() + 2, Verdict::slower);
  if (report.collect) all.push_back(Verdict::pending);
  return all;
}

// Makes text fit for HTML and XML, in element content as well as in quoted attributes. What cannot
// stand in such a document, a control character or a byte that is not part of well-formed UTF-8,
// becomes the replacement character, so that one odd byte in a program's output cannot make the
// whole report unreadable to a parser.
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
          // XML 1.0 forbids most control characters even when escaped, so they are replaced and
          // not encoded. Tab and line feed are kept; a carriage return is replaced with the
          // others.
          out += (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F ? kReplacement
                                                                   : std::string(1, static_cast<char>(c));
      }
      ++k;
      continue;
    }
    // A well-formed UTF-8 sequence passes as it is.
    const size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    // A stray continuation byte and the leads C0 and C1 have length 0 and fail here. Leads from F5
    // on were given length 3 by the line above, and the last test turns them away. The test
    // against the size comes before the loop, so a sequence cut off at the end of the text is not
    // read past it.
    bool ok = length > 0 && k + length <= s.size() && c <= 0xF4;
    for (size_t j = 1; ok && j < length; ++j) ok = (static_cast<unsigned char>(s[k + j]) & 0xC0) == 0x80;
    if (ok && length == 3) {
      const auto c1 = static_cast<unsigned char>(s[k + 1]);
      // Turns away overlong forms, such as E0 80 80, and the surrogates D800 to DFFF, which would
      // begin with ED and a second byte from A0 on.
      ok = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);
    }
    if (ok && length == 4) {
      const auto c1 = static_cast<unsigned char>(s[k + 1]);
      // The same for four bytes: F0 with a second byte below 90 is overlong, and F4 with one from
      // 90 on lies above U+10FFFF.
      ok = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
    }
    if (ok) {
      out.append(s.substr(k, length));
      k += length;
    } else {
      out += kReplacement;
      // Skips one byte and not the supposed length, so what follows a broken lead is kept: E2
      // followed by "AB" gives the replacement character and then AB.
      ++k;
    }
  }
  return out;
}

namespace {

// Decimal megabytes: 14600000 bytes give 14.6 MB.
std::string megabytes(int64_t bytes) { return fixed(static_cast<double>(bytes) / 1e6, 1) + " MB"; }

// "1.42 x the baseline's build's time (5.10 s against 3.59 s, measured side by side)".
std::string time_words(const SpeedCheck& c) {
  std::string out = fixed(c.time_ratio(), 2) + " x the baseline's " +
                    (c.beside ? "build's time" : "recorded time") + " (" + fixed(c.seconds, 2) +
                    " s against " + fixed(c.reference_seconds, 2) + " s";
  // The parenthesis opened above is closed by each of the three endings. Without a run beside it,
  // the ending tells why the recorded time had to serve: the reference run failed, or its build is
  // not in the suite file.
  if (c.beside) return out + ", measured side by side)";
  if (c.reference_failed)
    return out + "; the run of its build '" + c.reference_build +
           "' beside it did not end as the baseline did)";
  return out + "; its build '" + c.reference_build + "' is not in the suite file)";
}

// "uses 1.31 x the baseline's peak memory (14.6 MB against 11.1 MB)".
std::string memory_words(const SpeedCheck& c) {
  // Reads the ratio and both peaks without a test, so it may be called only where the memory check
  // had both figures.
  return "uses " + fixed(*c.memory_ratio(), 2) + " x the baseline's peak memory (" +
         megabytes(*c.peak_memory_bytes) + " against " + megabytes(*c.baseline_peak_memory_bytes) + ")";
}

std::string slower_words(const SpeedCheck& c) {
  // Called for the reasons slower and more_memory alone. If the time is within bounds, memory must
  // be what decided the verdict; if both are beyond the tolerance, both are told, time first.
  if (!c.slower) return memory_words(c);
  return c.more_memory ? time_words(c) + "; " + memory_words(c) : time_words(c);
}

json speed_json(const SpeedCheck& c) {
  const std::optional<double> memory = c.memory_ratio();
  // JSON has no form for infinity or NaN, so a ratio that is not finite is given as null. Figures
  // that were not measured are null too, which keeps them apart from a measured zero.
  return {{"tolerance", c.tolerance},
          {"seconds", c.seconds},
          {"reference_seconds", c.reference_seconds},
          {"reference", c.beside ? "beside" : "recorded"},
          {"reference_build", c.reference_build},
          {"time_ratio", std::isfinite(c.time_ratio()) ? json(c.time_ratio()) : json(nullptr)},
          {"peak_memory_bytes", c.peak_memory_bytes ? json(*c.peak_memory_bytes) : json(nullptr)},
          {"baseline_peak_memory_bytes",
           c.baseline_peak_memory_bytes ? json(*c.baseline_peak_memory_bytes) : json(nullptr)},
          {"memory_ratio", memory ? json(*memory) : json(nullptr)},
          {"slower", c.slower},
          {"more_memory", c.more_memory}};
}

}  // namespace

// Gives the full sentence, not yet escaped or shortened; callers go through why_text or
// cause_note. What v.detail holds depends on the reason: a whole sentence for some, and for others
// a piece fitted into one, such as the baseline's place or the name of an output. The switch has
// no default, so a new reason without a case can still be warned of.
static std::string why_words(const SuiteRunEntry& e) {
  const RunVerdict& v = e.verdict;
  switch (v.reason) {
    case Reason::none:
      // A run that matches has nothing to explain, unless part of its policy could not be applied
      // and it was judged more strictly than the suite file asks.
      return v.policy_not_applied ? policy_not_applied_words(e.order.policy) : "";
    case Reason::timeout:
      // A detail that was recorded wins; otherwise the limit itself is named, as in "no end within
      // 60 s".
      return v.detail.empty() ? "no end within " + seconds_text(v.timeout) + " s" : v.detail;
    case Reason::not_run:
      return v.detail;
    case Reason::no_baseline:
      return "no baseline in " + v.detail + " (sstkit suite baseline makes one)";
    case Reason::run_failed: {
      // The signal is looked at first, as a killed run has no exit status of its own to report.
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
      // Line number 0 means that no line can be quoted, since the baseline holds only a digest of
      // its standard error. After status 0 the text is called standard error, as there was no
      // failure to report.
      if (v.report_line_number == 0) {
        return std::string(v.status == 0 ? "standard error" : "the failure report") +
               " differs from the baseline's, which keeps its SHA-256 alone";
      }
      return std::string(v.status == 0 ? "standard error" : "the failure report") + " differs at line " +
             std::to_string(v.report_line_number) + ": '" +
             v.report_text + "' where the baseline has '" + v.baseline_report_text + "'";
    case Reason::records:
      return v.fingerprint ? fingerprint_why(e) : records_why(e);
    case Reason::listing:
      return v.fingerprint ? fingerprint_why(e) : listing_why(e);
    case Reason::structure:
      // compare's own sentence for outputs that are not two comparable runs.
      return v.outputs ? cause_text(v.outputs->result) : v.detail;
    case Reason::partial_output:
      return "the " + v.detail + " written before the failure differs from the baseline's";
    case Reason::within_policy:
      return within_policy_why(e);
    case Reason::slower:
    case Reason::more_memory:
      // Reads v.speed without a test: a verdict with one of these two reasons must carry its speed
      // check.
      return slower_words(*v.speed);
    case Reason::pending:
      return v.detail;
  }
  return "";
}

std::string why_text(const SuiteRunEntry& e) {
  std::string why = printable(why_words(e));  // a line feed too becomes an escape: one line
  if (why.size() <= kMaxWhyLength) return why;
  // Leaves room for the three dots, so that the result is exactly kMaxWhyLength bytes long or
  // shorter.
  size_t cut = kMaxWhyLength - 3;
  // Every backslash starts an escape of 4 bytes; none is split.
  for (size_t back = 1; back <= 3; ++back) {
    // An escape that starts 1, 2 or 3 bytes before the cut would reach across it, so the cut moves
    // back to its backslash; one that starts 4 bytes before ends just at the cut and stays whole.
    // The first backslash found settles it, as escapes do not overlap.
    if (why[cut - back] == '\\') {
      cut -= back;
      break;
    }
  }
  return why.substr(0, cut) + "...";
}

std::string cause_note(const SuiteRunEntry& e) {
  // Makes the same length test as why_text, and the two must stay alike. The cause stands at the
  // end of the sentences that carry one, so it is the first thing lost in a cut; where nothing was
  // cut, a note would repeat it. The note itself is escaped but not shortened.
  if (!e.verdict.outputs || printable(why_words(e)).size() <= kMaxWhyLength) return "";
  return printable(cause_text(e.verdict.outputs->result));
}

// One wording for the terminal and for the messages in the JUnit file, so a change here shows in
// both.
std::string run_line(const SuiteRunEntry& e) {
  std::string line =
      e.order.build + " / " + e.order.kase + " ... " + std::string(verdict_name(e.verdict.verdict));
  const std::string why = why_text(e);
  // "OK within 1 ulp: ...": what the policy let pass reads on from the verdict.
  if (!why.empty()) line += (e.verdict.verdict == Verdict::ok ? " " : ": ") + why;
  return line;
}

// A run may be marked as made and yet have been skipped; that does not count as made again.
bool made_this_time(const SuiteRunEntry& e) { return e.made && !e.outcome.skipped; }

std::string_view made_words(const SuiteRunEntry& e) {
  if (made_this_time(e)) return kMadeAgain;
  // What is left are runs that were meant to be made but were skipped: they get no words, being
  // neither made again nor judged earlier.
  return e.made ? "" : kJudgedEarlier;
}

// The two counts need not add up to the number of runs, since a skipped run is in neither.
std::string made_summary(const SuiteRunResult& r) {
  size_t again = 0, earlier = 0;
  for (const SuiteRunEntry& e : r.runs) {
    again += made_this_time(e) ? 1 : 0;
    earlier += e.made ? 0 : 1;
  }
  return std::string(kMadeAgain) + ": " + std::to_string(again) + ", " + std::string(kJudgedEarlier) + ": " +
         std::to_string(earlier);
}

// Writes one line per run, with indented lines below it for what does not fit in it, then the
// totals. The trouble line comes last, and printable keeps it to one line whatever the error
// holds.
std::string suite_text(const SuiteReport& report) {
  std::ostringstream out;
  for (const SuiteRunEntry& e : report.result.runs) {
    out << run_line(e) << "\n";
    if (report.rerun_failed && !made_words(e).empty()) out << "    " << made_words(e) << "\n";
    if (const std::string note = cause_note(e); !note.empty()) out << "    cause: " << note << "\n";
  }
  if (report.rerun_failed) out << made_summary(report.result) << "\n";
  const auto n = tally(report.result);
  out << report.result.runs.size() << (report.result.runs.size() == 1 ? " run: " : " runs: ");
  for (Verdict v : counted_verdicts(report)) {
    out << (v == Verdict::ok ? "" : ", ") << n.at(v) << " " << verdict_name(v);
  }
  out << " (" << fixed(report.result.seconds, 1) << " s)\n";
  if (!report.result.error.empty()) out << "trouble: " << printable(report.result.error) << "\n";
  return out.str();
}

json suite_json(const SuiteReport& report) {
  const SuiteRunResult& r = report.result;
  json counts = json::object();
  const auto n = tally(r);
  // The keys are the verdict names as shown, zero counts included. SLOWER and PENDING appear only
  // in a report that counts them, so a reader must allow for their absence.
  for (Verdict v : counted_verdicts(report)) counts[std::string(verdict_name(v))] = n.at(v);
  json runs = json::array();
  for (const SuiteRunEntry& e : r.runs) {
    const RunOutcome& o = e.outcome;
    // The status is null unless the run ended by itself, since a run killed by a signal or stopped
    // at its limit has none to give. "why" is the shortened line, so "cause" carries the
    // comparison's cause in full whenever outputs were compared.
    runs.push_back(
        {{"build", e.order.build},
         {"case", e.order.kase},
         {"verdict", verdict_name(e.verdict.verdict)},
         {"why", why_text(e)},
         {"reason", reason_name(e.verdict.reason)},
         {"policy", policy_json(e.order.policy)},
         {"comparison", comparison_json(e)},
         {"cause", e.verdict.outputs ? cause_json(e.verdict.outputs->result) : json(nullptr)},
         {"status", o.ran && o.signal == 0 && !o.timed_out ? json(o.status) : json(nullptr)},
         {"signal", o.signal != 0 ? json(o.signal) : json(nullptr)},
         {"seconds", o.seconds},
         {"peak_memory_bytes", peak_json(o)},
         {"provenance", provenance_json(o.provenance)},
         {"made", made_this_time(e)},
         {"kept", e.small ? "small" : "whole"},
         {"slurm", e.task.id.empty() ? json(nullptr) : json{{"task", e.task.id}, {"state", e.task.state}}},
         {"paths", paths_json(e)}});
    // Only a run judged against a fingerprint baseline has a divergence to give.
    if (e.verdict.fingerprint) runs.back()["divergence"] = divergence_json(e.verdict.divergence);
    // Only a suite run that checked speed gives each run's figures.
    if (r.speed_checked)
      runs.back()["speed"] = e.verdict.speed ? speed_json(*e.verdict.speed) : json(nullptr);
  }
  return {{"suite", report.suite.name},
          {"file", report.suite.file},
          {"executor", report.executor},
          {"seconds", r.seconds},
          {"counts", counts},
          {"error", text_or_null(r.error)},
          {"error_code", text_or_null(r.error_code)},
          {"runs", runs}};
}

// Makes one testsuite per build, in the order of the suite file, and one testcase per run. The
// totals at the top come from a tally over the whole result, those of a testsuite from a tally
// over its build.
std::string suite_junit(const SuiteReport& report) {
  const SuiteRunResult& r = report.result;
  const auto all = tally(r);
  std::ostringstream out;
  const std::string name = report.suite.name.empty() ? report.suite.file : report.suite.name;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out << "<testsuites name=\"" << markup_text(name) << "\" tests=\"" << r.runs.size() << "\" failures=\""
      << failures(all) << "\" errors=\"" << errors(all) << "\" time=\"" << fixed(r.seconds, 3) << "\">\n";
  for (const SuiteBuild& b : report.suite.builds) {
    const auto n = tally(r, b.name);
    size_t tests = 0;
    double seconds = 0.0;
    for (const SuiteRunEntry& e : r.runs) {
      if (e.order.build != b.name) continue;
      ++tests;
      // Adds up the times of the single runs. The time at the top is that of the whole suite run,
      // so with runs side by side the sums may exceed it.
      seconds += e.outcome.seconds;
    }
    // A build without a run in this result is left out instead of being shown as an empty suite.
    if (tests == 0) continue;
    out << "  <testsuite name=\"" << markup_text(b.name) << "\" tests=\"" << tests << "\" failures=\""
        << failures(n) << "\" errors=\"" << errors(n) << "\" skipped=\"" << n.at(Verdict::pending)
        << "\" time=\"" << fixed(seconds, 3) << "\">\n";
    for (const SuiteRunEntry& e : r.runs) {
      if (e.order.build != b.name) continue;
      out << "    <testcase name=\"" << markup_text(e.order.kase) << "\" classname=\"" << markup_text(b.name)
          << "\" time=\"" << fixed(e.outcome.seconds, 3) << "\"";
      const Verdict v = e.verdict.verdict;
      if (v == Verdict::ok) {
        out << "/>\n";
        continue;
      }
      if (v == Verdict::pending) {  // not judged yet
        out << ">\n      <skipped message=\"" << markup_text(run_line(e)) << "\"/>\n    </testcase>\n";
        continue;
      }
      // This choice has to agree with failures() and errors(), which fill the totals: DIFFERS and
      // SLOWER are failures, and FAILED, TIMEOUT and NOT RUN are errors. A verdict moved in one
      // place alone would give totals that do not match the elements.
      const char* element = v == Verdict::differs || v == Verdict::slower ? "failure" : "error";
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
    // An empty error is the mark of a stored baseline, here and in baseline_json; the directory
    // and the outcome are shown for such an entry alone.
    if (e.error.empty()) {
      out << "stored " << e.order.build << " / " << e.order.kase << " in " << e.directory
          << (r.kind == BaselineKind::fingerprint ? " as a fingerprint" : "") << " (status "
          << e.outcome.status << ", " << fixed(e.outcome.seconds, 1) << " s)\n";
    } else {
      out << "not stored " << e.order.build << " / " << e.order.kase << ": " << printable(e.error) << "\n";
    }
  }
  if (!r.error.empty()) out << "trouble: " << printable(r.error) << "\n";
  return out.str();
}

json baseline_json(const BaselineResult& r) {
  json runs = json::array();
  for (const BaselineEntry& e : r.runs) {
    // A failed entry stays in the list with "stored" false and its error, so a reader can tell
    // which cases still lack a baseline. The status is null when no program ran, which keeps it
    // apart from a status of 0.
    runs.push_back({{"case", e.order.kase},
                    {"stored", e.error.empty()},
                    {"directory", e.directory},
                    {"status", e.outcome.ran ? json(e.outcome.status) : json(nullptr)},
                    {"seconds", e.outcome.seconds},
                    {"peak_memory_bytes", peak_json(e.outcome)},
                    {"provenance", provenance_json(e.outcome.provenance)},
                    {"error", e.error.empty() ? json(nullptr) : json(e.error)}});
  }
  return {{"build", r.build},
          {"made", text_or_null(r.made)},
          {"error", text_or_null(r.error)},
          {"error_code", text_or_null(r.error_code)},
          {"runs", runs}};
}

}  // namespace sstwalk::kit
