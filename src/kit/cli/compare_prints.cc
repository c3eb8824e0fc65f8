/*
 * Compares two sides by their block digests when at least one of them is a fingerprint file, and
 * renders the outcome as text or JSON. compare_with_prints passes fill to finish_command: fill
 * refuses options that need sample values, runs the comparison and records a side's fault as the
 * result's error. The renderers and the status function then read that one result, testing its
 * error before they use the comparison. For a comparison without a fault, both forms take their
 * conclusion from verdict.
 */
#include "kit/cli/compare_prints.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "kit/core/plan/program_facts.h"
#include "kit/cli/command.h"
#include "kit/cli/fingerprint_report.h"
#include "kit/cli/holding.h"
#include "kit/cli/json_values.h"
#include "kit/core/fingerprint/fingerprint.h"
#include "kit/core/plan/step_time.h"

namespace sstwalk::kit {
namespace {

using nlohmann::json;

// The model time of a step of the run, or null for the header's step 0 and
// the steps past the run.
json time_json(int32_t step) {
  // A block can end past kStepCount, and its end time is then null here, while divergence_words
  // clips it to the time of the last step.
  return step >= 1 && step <= kStepCount ? json(step_time_text(step)) : json(nullptr);
}

// The file named here is the record file held in the print, also when the side is a fingerprint.
// The path the user gave is a different field, which print_compare_text puts in front of these
// words.
std::string side_words(const PrintSide& s) {
  std::string out = s.from_file ? "a fingerprint of " + printable(s.print.records.file)
                                : "a run, " + printable(s.print.records.file);
  out += ": " + records_words(s.print.records);
  if (s.print.listing) {
    out += "; listing " + printable(s.print.listing->file) + ": " + listing_words(*s.print.listing);
  } else {
    out += "; no listing";
  }
  return out;
}

json side_json(const PrintSide& s) {
  return {{"path", s.path},
          {"kind", s.from_file ? "fingerprint" : "run"},
          {"records", records_json(s.print.records)},
          {"listing", listing_json(s.print.listing)}};
}

// Which parts differ in the divergent block, in words.
std::string parts_words(const Divergence& d) {
  // The case of both parts is tested first. What remains relies on at least one of the two flags
  // being set, as the listings are named whenever records is false.
  if (d.records && d.listing) return "the records and the listings differ there";
  return d.records ? "the records differ there" : "the listings differ there";
}

std::string divergence_words(const Divergence& d) {
  switch (d.part) {
    case DivergencePart::header:
      return "the listings' headers differ (the grid size or the echoed start-time value)";
    case DivergencePart::tail:
      // For a tail, from_step is the step after the last whole one: with from_step 1000 the text
      // names step 999.
      return "the listings differ in what follows their last whole step, step " +
             std::to_string(d.from_step - 1);
    case DivergencePart::block:
      break;
  }
  std::string out = "steps " + std::to_string(d.from_step) + " to " + std::to_string(d.to_step);
  // The step numbers are given as they are, but times exist just for steps up to kStepCount. A
  // block that begins past the run gets no times, and one that merely ends past it shows the last
  // step's time as its end.
  if (d.from_step <= kStepCount) {
    out += " (" + step_time_text(d.from_step) + " to " +
           step_time_text(std::min(d.to_step, kStepCount)) + ")";
  }
  return out + ": " + parts_words(d);
}

// Why a run that agrees block for block is still not identical.
std::string not_whole_words(const PrintComparison& c) {
  std::string out;
  // The loop goes over the addresses of the two sides, so that comparing s with &c.ref tells which
  // side is at hand. A copy of the sides would break that test.
  for (const auto* s : {&c.ref, &c.test}) {
    if (s->print.records.status == RecordStatus::whole) continue;
    out += std::string(out.empty() ? "" : "; ") + (s == &c.ref ? "REF" : "TEST") + " is " +
           status_words(s->print.records);
  }
  return out;
}

// Words the outcome in order of weight: a divergence first, then agreement with a side that is not
// whole, then identity. The listings are mentioned as agreeing just when they were compared, so a
// comparison of records alone does not claim more than it looked at.
std::string verdict(const PrintComparison& c) {
  if (c.divergence) {
    const Divergence& d = *c.divergence;
    std::string out = "the runs differ from ";
    out += d.part == DivergencePart::header ? std::string("the listings' header on")
           : d.part == DivergencePart::tail
               ? "after step " + std::to_string(d.from_step - 1) + ", in the listings alone"
               : "the block of steps " + std::to_string(d.from_step) + " to " +
                     std::to_string(d.to_step) + " on";
    return out + "; a fingerprint holds digests, not values: compare the runs themselves to see "
                 "which steps differ and why";
  }
  const std::string agree = c.listing_compared
                                ? "the records and the listings agree in every block"
                                : "the records agree in every block (the listings were not "
                                  "compared)";
  if (!c.whole()) return agree + ", but " + not_whole_words(c);
  return "the runs are identical: " + agree;
}

// The options given that a fingerprint cannot answer.
std::vector<std::string> options_not_for_prints(const CompareOptions& o) {
  std::vector<std::string> given;
  // The kind is tested and not the amount, so a tolerance of zero is refused too. --max-report and
  // --json are not gathered here, as they shape the report and ask nothing of the values.
  switch (o.tolerance.kind) {
    case ToleranceKind::none: break;
    case ToleranceKind::ulp: given.push_back("--ulp"); break;
    case ToleranceKind::abs: given.push_back("--abs"); break;
    case ToleranceKind::rel: given.push_back("--rel"); break;
  }
  if (!o.listings.empty()) given.push_back("--listing");
  if (!o.inputs.empty()) given.push_back("--inputs");
  if (!o.test_inputs.empty()) given.push_back("--test-inputs");
  return given;
}

// Fills the result and returns the exit status for finish_command. The options are checked before
// either side is opened, so a wrong option is reported even if a file could not be read. All
// refused options are named in one message, for example "--ulp, --inputs: ...".
int fill(const CompareOptions& o, PrintCompareResult& r) {
  const std::vector<std::string> given = options_not_for_prints(o);
  if (!given.empty()) {
    std::string names;
    for (const std::string& g : given) names += (names.empty() ? "" : ", ") + g;
    return r.refuse(kExitTrouble,
                    names + ": a fingerprint holds digests, compared bit for bit, and no values; "
                            "compare the runs themselves for " +
                        (given.size() == 1 ? "this option" : "these options"),
                    "compare.fingerprint_option");
  }
  r.comparison = holding("the samples of " + o.ref + " and " + o.test,
                         [&] { return compare_prints(o.ref, o.test); });
  if (r.comparison.fault != FingerprintFault::none) {
    r.refuse(kExitTrouble, r.comparison.error,
             "compare." + std::string(fault_name(r.comparison.fault)));
  }
  // The status returned by refuse above is not used, because print_compare_status gives 2 for any
  // result with an error. This needs the comparison's error text to be non-empty whenever its
  // fault is set; an empty one would pass for a comparison that worked.
  return print_compare_status(r);
}

}  // namespace

int print_compare_status(const PrintCompareResult& r) {
  if (!r.error.empty()) return kExitTrouble;
  return r.comparison.identical() ? kExitFine : kExitProblem;
}

std::string print_compare_text(const PrintCompareResult& r) {
  if (!r.error.empty()) return "";
  const PrintComparison& c = r.comparison;
  std::ostringstream out;
  out << "REF  " << printable(c.ref.path) << " (" << side_words(c.ref) << ")\n";
  out << "TEST " << printable(c.test.path) << " (" << side_words(c.test) << ")\n";
  out << "blocks: " << c.blocks << " of " << kBlockSteps
      << " steps, compared by their SHA-256 digests\n";
  // Lists the damaged records of each side, REF's first, with the limit applied to each side by
  // itself.
  for (const auto* s : {&c.ref, &c.test}) {
    const char* which = s == &c.ref ? "REF" : "TEST";
    for (size_t k = 0; k < s->damaged.size() && k < r.max_report; ++k) {
      const DamagedRecord& d = s->damaged[k];
      out << "  " << which << " record " << d.index << " at byte " << d.offset << ": "
          << printable(d.what) << "\n";
    }
    // The number of lines printed above, while records.damaged is the full count, which can exceed
    // the kept list. With 25 damaged, 20 kept and a limit of 10, ten lines are printed and the
    // next line says "15 more".
    const uint64_t named = std::min<uint64_t>(s->damaged.size(), r.max_report);
    if (s->print.records.damaged > named) {
      out << "  ... " << (s->print.records.damaged - named) << " more damaged in " << which << "\n";
    }
  }
  if (!c.listing_compared) out << "listing: " << c.listing_note << "\n";
  if (c.divergence) out << "divergence: " << divergence_words(*c.divergence) << "\n";
  out << "verdict: " << verdict(c) << "\n";
  return out.str();
}

// Sets the same top-level keys with and without a fault, so a reader need not test for their
// presence. After a fault the two booleans are false, damaged is an empty list and the parts drawn
// from the comparison are null.
json print_compare_json(const PrintCompareResult& r) {
  const PrintComparison& c = r.comparison;
  const bool fault = !r.error.empty();
  json j;
  j["identical"] = !fault && c.identical();
  j["error"] = text_or_null(r.error);
  j["error_code"] = text_or_null(r.error_code);
  j["block_steps"] = kBlockSteps;
  j["blocks"] = fault ? json(nullptr) : json(c.blocks);
  j["ref"] = fault ? json(nullptr) : side_json(c.ref);
  j["test"] = fault ? json(nullptr) : side_json(c.test);
  j["listing_compared"] = !fault && c.listing_compared;
  j["listing_note"] = fault ? json(nullptr) : text_or_null(c.listing_note);
  if (fault || !c.divergence) {
    j["divergence"] = nullptr;
  } else {
    const Divergence& d = *c.divergence;
    j["divergence"] = {{"part", d.part == DivergencePart::header ? "header"
                                : d.part == DivergencePart::tail ? "tail"
                                                                 : "block"},
                       {"from_step", d.from_step},
                       {"to_step", d.to_step},
                       {"from_time", time_json(d.from_step)},
                       {"to_time", time_json(d.to_step)},
                       {"records", d.records},
                       {"listing", d.listing}};
  }
  json damaged = json::array();
  uint64_t omitted = 0;
  if (!fault) {
    for (const auto* s : {&c.ref, &c.test}) {
      const char* which = s == &c.ref ? "ref" : "test";
      for (json& d : damaged_json(which, s->damaged, s->print.records.cut)) {
        damaged.push_back(std::move(d));
      }
      // Counts damaged records that were found but not kept in the list. The subtraction is
      // unsigned, so the total must not be smaller than the list. The limit of --max-report plays
      // no part in this document.
      omitted += s->print.records.damaged - s->damaged.size();
    }
  }
  j["damaged"] = std::move(damaged);
  j["damaged_omitted"] = omitted;
  j["text"] = fault ? "the files are not two comparable runs: " + r.error : verdict(c);
  return j;
}

// One fingerprint is enough: a run on the other side is then compared by its digests as well.
bool takes_fingerprint(const CompareOptions& o) {
  return looks_like_fingerprint(o.ref) || looks_like_fingerprint(o.test);
}

int compare_with_prints(const CompareOptions& o, bool json, size_t max_report) {
  PrintCompareResult r;
  // The limit travels inside the result because finish_command calls the renderers with the result
  // alone; it has to be set before that call.
  r.max_report = max_report;
  return finish_command("compare", json, r, [&] { return fill(o, r); }, print_compare_json,
                        print_compare_text);
}

}  // namespace sstwalk::kit
