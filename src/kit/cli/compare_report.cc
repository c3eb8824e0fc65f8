/*
 * Turns a finished CompareResult into the text report, the JSON document, the exit status and a
 * sentence on the likely cause. Nothing here compares samples or reads a run; the functions format
 * what the result holds. compare_text has its parts append to one stream in a fixed order,
 * compare_json assembles the matching sections, and both take the cause from cause_text, which
 * picks a sentence builder by the kind of cause. A result with an error gives an empty text,
 * status 2, and a document with null for its counts, records and listing.
 */
#include "kit/cli/compare_report.h"

#include <charconv>
#include <cmath>
#include <sstream>

#include "kit/cli/command.h"
#include "kit/cli/json_values.h"
#include "kit/core/plan/step_time.h"
#include "kit/core/values/real_values.h"

namespace sstwalk::kit {
namespace {

using nlohmann::json;

// Entries of the JSON lists that grow with a comparison (runs of divergent
// steps); the document says how many it leaves out.
constexpr size_t kJsonListLimit = 1000;

// Gives the shortest decimal text that reads back as the same double, so 0.1 prints as "0.1". NaN
// and the infinities are spelled out first, so that a NaN's sign does not show and the words are
// the same on each platform.
std::string double_text(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308, so
  // the buffer suffices. to_chars writes no terminating zero, which is why the string is built
  // from the pair buf and end.
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x);
  return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

// The bits stand beside the decimal text because runs are compared bit for bit: two NaNs with
// different payloads have no digits that would tell them apart.
std::string real_words(float x) { return shortest_text(x) + " (" + bits_hex(x) + ")"; }

std::string steps_words(size_t n) { return std::to_string(n) + (n == 1 ? " step" : " steps"); }

// A decoded step may hold a sample of one run alone, as the step after the shorter run's end does.
// The two lambdas turn an absent sample into null, and abs and rel are given just when both
// samples are there, while ulp follows its own flag. The bit strings keep the exact value, which a
// JSON number cannot do for NaN or infinity.
json step_json(const DecodedStep& v) {
  auto sample = [](bool present, float x) { return present ? json_real(x) : json(nullptr); };
  auto bits = [](bool present, float x) { return present ? json(bits_hex(x)) : json(nullptr); };
  return {{"step", v.step},
          {"time", step_time_text(v.step)},
          {"MA", v.plan.MA},
          {"MB", v.plan.MB},
          {"IMESS", v.plan.IMESS},
          {"IMESSS", v.plan.IMESSS},
          {"FA", json_real(v.plan.FA)},
          {"FB", json_real(v.plan.FB)},
          {"FA_bits", bits_hex(v.plan.FA)},
          {"FB_bits", bits_hex(v.plan.FB)},
          {"ref", sample(v.has_ref, v.ref)},
          {"ref_bits", bits(v.has_ref, v.ref)},
          {"test", sample(v.has_test, v.test)},
          {"test_bits", bits(v.has_test, v.test)},
          {"ulp", v.has_ulp ? json(v.ulp) : json(nullptr)},
          {"abs", v.has_ref && v.has_test ? json_double(v.abs) : json(nullptr)},
          {"rel", v.has_ref && v.has_test ? json_double(v.rel) : json(nullptr)}};
}

void plan_lines(std::ostringstream& out, const DecodedStep& v) {
  out << "  months MA " << v.plan.MA << ", MB " << v.plan.MB << "; slots IMESS " << v.plan.IMESS
      << ", IMESSS " << v.plan.IMESSS << "\n";
  out << "  FA " << real_words(v.plan.FA) << ", FB " << real_words(v.plan.FB) << "\n";
}

// Prints both samples without asking whether they are present, so it is meant for steps that both
// runs hold. The ulp distance is left out when the pair has none, and abs and rel then follow the
// colon directly.
void step_lines(std::ostringstream& out, const char* which, const DecodedStep& v) {
  out << which << " divergent step " << v.step << " at " << step_time_text(v.step) << "\n";
  plan_lines(out, v);
  out << "  REF " << real_words(v.ref) << ", TEST " << real_words(v.test) << ": ";
  if (v.has_ulp) out << v.ulp << " ulp, ";
  out << "abs " << double_text(v.abs) << ", rel " << double_text(v.rel) << "\n";
}

std::string tolerance_words(const Tolerance& t) {
  // The switch has no default label, so a compiler that checks enum switches can point at a kind
  // added later. The return after it is reached for a value outside the enum.
  switch (t.kind) {
    case ToleranceKind::none: return "";
    case ToleranceKind::ulp: return "--ulp " + std::to_string(t.ulp);
    case ToleranceKind::abs: return "--abs " + double_text(t.value);
    case ToleranceKind::rel: return "--rel " + double_text(t.value);
  }
  return "";
}

json tolerance_json(const Tolerance& t) {
  switch (t.kind) {
    case ToleranceKind::none: return nullptr;
    case ToleranceKind::ulp: return {{"kind", "ulp"}, {"value", t.ulp}};
    case ToleranceKind::abs: return {{"kind", "abs"}, {"value", t.value}};
    case ToleranceKind::rel: return {{"kind", "rel"}, {"value", t.value}};
  }
  return nullptr;
}

std::string boundary_words(PlanBoundary b) {
  switch (b) {
    case PlanBoundary::none: return "";
    case PlanBoundary::start: return "the first step";
    case PlanBoundary::end: return "the last step";
    case PlanBoundary::bracket: return "a bracket change";
    case PlanBoundary::slot: break;
  }
  return "a slot change";
}

// Describes one run of neighbouring divergent steps. With first 7, last 9 and count 3 it starts
// "7-9 (3 steps, TIME to TIME)"; a run of one step gives its number twice and a single time.
std::string run_words(const RunView& v) {
  const DivergentRun& run = v.run;
  std::string out = std::to_string(run.first) + "-" + std::to_string(run.last) + " (" +
                    steps_words(static_cast<size_t>(run.count())) + ", " +
                    step_time_text(run.first) +
                    (run.count() > 1 ? " to " + step_time_text(run.last) : std::string()) + ")";
  if (v.begins != PlanBoundary::none) out += ", begins at " + boundary_words(v.begins);
  // The end of the plan is a property of the run's last step, hence "at". Another boundary lies
  // between the run and the step that follows it, hence "before".
  if (v.ends == PlanBoundary::end) {
    out += ", ends at the last step";
  } else if (v.ends != PlanBoundary::none) {
    out += ", ends before " + boundary_words(v.ends);
  }
  if (v.isolated) out += "; stands alone";
  return out;
}

json boundary_json(PlanBoundary b) {
  return b == PlanBoundary::none ? json(nullptr) : json(boundary_name(b));
}

// The plural follows the total and not the matches: "0 of 1 divergent step", "1 of 5 divergent
// steps".
std::string share_words(size_t matched, size_t steps) {
  return std::to_string(matched) + " of " + std::to_string(steps) + " divergent step" +
         (steps == 1 ? "" : "s");
}

// Names the place of the first listing difference and then each field that differs there, joined
// by semicolons. A step of 0 marks a line outside the steps, which is named by its statement
// alone. The planned value is added just where there is one.
std::string listing_first_words(const ListingDifference& f) {
  std::string out = "line " + std::to_string(f.line) + " (";
  out += f.step > 0 ? "step " + std::to_string(f.step) + ", statement " + f.statement
                    : f.statement + " line";
  out += ")";
  for (size_t k = 0; k < f.fields.size(); ++k) {
    const FieldDifference& d = f.fields[k];
    out += (k == 0 ? ": " : "; ") + d.label + " REF " + printable(d.ref) + ", TEST " +
           printable(d.test);
    if (!d.planned.empty()) out += " (sstwalk's step plan: " + d.planned + ")";
  }
  return out;
}

std::string layout_words(bool own) { return own ? "sstwalk's layout" : "another layout"; }

// Where a run stops, in words: "TEST stops after step 999 (2007-11-16 00:58:30)".
std::string stop_words(const CompareResult& r) {
  // Needs r.stopped to be ref or test. For none, the shorter run would take none's name and the
  // rest would be filled from REF's count, so the callers test for it first.
  const std::string shorter(which_name(r.stopped));
  const std::string longer(which_name(r.stopped == Which::ref ? Which::test : Which::ref));
  // Record n holds step n, so the longer run's record count is also the number of its last step.
  // stop_step is empty when the shorter run has no step to show, and the text then reads "stops
  // after no step".
  const size_t longer_count = r.stopped == Which::ref ? r.test_count : r.ref_count;
  std::string out = shorter + " stops after " +
                    (r.stop_step ? "step " + std::to_string(r.stop_step->step) + " (" +
                                       step_time_text(r.stop_step->step) + ")"
                                 : std::string("no step"));
  out += "; " + longer + " goes on to step " + std::to_string(longer_count);
  return out;
}

std::string damage_words(const DamagedRun& d) {
  return std::string(which_name(d.file)) + " record " + std::to_string(d.record.index) +
         " at byte " + std::to_string(d.record.offset) + ": " + d.record.what;
}

std::string cut_words(Which which, const CutRecord& c) {
  return std::string(which_name(which)) + " record " + std::to_string(c.index) + " at byte " +
         std::to_string(c.offset) + ": the file ends " + std::to_string(c.present) +
         " of 12 bytes into it";
}

// How the listing's stop stands against the record file's, for one run.
std::string listing_stop_words(const char* which, const ListingStop& s) {
  // When the two stops agree, one number serves for both files; otherwise each count is given,
  // since either file can be the shorter one.
  if (s.same()) {
    return std::string(which) + "'s record file and listing both hold " +
           steps_words(s.records);
  }
  return std::string(which) + "'s listing holds " +
         steps_words(static_cast<size_t>(s.listing_steps)) + ", its record file " +
         std::to_string(s.records) + " records";
}

// The cause's sentence, one function per kind of cause.

std::string identical_cause(const CompareResult& r) {
  std::string out = "the runs are identical";
  if (r.listing && r.listing->layout_only) {
    out += "; the listings hold the same values in " +
           std::string(r.listing->same_layout() ? "other texts" : "another layout");
  }
  return out;
}

// Explains listings that print different dates, months, weights or statements. A label fault
// replaces the general opening because it names the listing, step and statement. The plan's
// verdict follows, and the count of differing records comes last, as an effect of the weights and
// not a cause of its own.
std::string weights_cause(const CompareResult& r) {
  const Cause& c = r.cause;
  std::string out;
  if (r.listing && r.listing->label_fault) {
    const LabelFault& f = *r.listing->label_fault;
    out = "the listings do not print the same statements: " +
          std::string(f.in_test ? "TEST's" : "REF's") + " listing, step " +
          std::to_string(f.step) + ", statement " + f.statement + ": " + f.what;
  } else {
    out = "the listings differ in the steps' dates, months or weights: the calendar or the "
          "weight logic differs";
  }
  switch (c.plan) {
    case PlanAgreement::test_departs:
      out += "; TEST's listing departs from sstwalk's step plan";
      break;
    case PlanAgreement::ref_departs:
      out += "; REF's listing departs from sstwalk's step plan, TEST's follows it";
      break;
    case PlanAgreement::neither:
      out += "; neither listing follows sstwalk's step plan there";
      break;
    // No clause is added for these two: with no known plan there is nothing to hold the listings
    // against, and if both follow it the plan blames neither.
    case PlanAgreement::not_known:
    case PlanAgreement::follows_both:
      break;
  }
  if (c.records_differing > 0) {
    out += "; the records differ on " + std::to_string(c.records_differing) + " steps";
  }
  return out;
}

// Builds one of two openings. If a blended slot differs, the slots follow its colon directly. If
// not, the echoed start-time value is the finding, and slots that differ without being blended are
// added as a second clause.
std::string inputs_cause(const Cause& c) {
  std::string out = c.blended_slot_differs ? "the inputs differ at (30, 30):"
                                           : "only the echoed start-time value differs: the runs "
                                             "read different tempo_init_sst.txt values";
  if (!c.slots.empty()) out += c.blended_slot_differs ? "" : "; the inputs differ at (30, 30):";
  for (const SlotDifference& s : c.slots) {
    out += " slot " + std::to_string(s.slot) + " REF " + real_words(s.ref) + ", TEST " +
           real_words(s.test) + (s.blended ? "" : " (not blended in this run)") + ";";
  }
  // Each slot adds its own semicolon, and the last one is dropped so that the next clause can
  // bring its separator. With two slots the text ends "TEST b;" before this line and "TEST b"
  // after it. The opening is never empty, so back() has a character to read.
  if (out.back() == ';') out.pop_back();
  if (c.blended_slot_differs && c.divergent > 0) {
    out += "; TEST is the exact blend of its own inputs on " +
           share_words(c.test_own_exact, c.divergent);
  }
  return out;
}

std::string nan_bits_cause(const Cause& c) {
  return "the processors' NaN rules differ: " + std::to_string(c.nan_samples) +
         (c.nan_samples == 1 ? " NaN sample" : " NaN samples") + ", no other value";
}

std::string isolated_cause(const Cause& c) {
  return "the records differ on " + steps_words(c.divergent) +
         (c.divergent == 1 ? " that stands alone" : " that stand alone") +
         ": steps with the same slots and weights next to them agree, "
         "which no build and no input can make. TEST's record file was changed after the "
         "run, or the machine corrupted it there";
}

// Composes the cause from up to three parts: damaged records with the first one described, a cut
// last record in either file, and the point where the shorter run stops. The opening ends in a
// colon and a space, and the parts are joined to it in that order.
std::string damaged_cause(const CompareResult& r) {
  std::string out = "the whole records agree; the record files are damaged: ";
  if (!r.damaged.empty()) {
    out += std::to_string(r.damaged_count) +
           (r.damaged_count == 1 ? " damaged record (" : " damaged records (the first ") +
           damage_words(r.damaged.front()) + ")";
  }
  for (const auto& [which, cut] : {std::pair{Which::ref, r.ref_cut}, std::pair{Which::test, r.test_cut}}) {
    if (!cut) continue;
    // The text ends in a space just when no part has followed the opening yet, so the first part
    // gets no semicolon. If REF's last record is cut and no other is damaged, this yields "are
    // damaged: REF record ...".
    out += (out.back() == ' ' ? "" : "; ") + cut_words(which, *cut) +
           " (the run was stopped while writing it)";
  }
  if (r.stopped != Which::none) out += "; " + stop_words(r);
  return out;
}

std::string stopped_cause(const CompareResult& r) {
  // Record files of different length take precedence. If they stop together, the cause lies in the
  // listings, and the stops of both runs are written out.
  if (r.stopped != Which::none) {
    return "the runs agree on every step both hold, and " + stop_words(r) +
           ": the shorter run ended early";
  }
  return "the records agree, and the listings stop at different steps: " +
         listing_stop_words("REF", r.ref_stop) + "; " + listing_stop_words("TEST", r.test_stop);
}

// What the listings say of records that differ in values.
std::string values_listing_words(const Cause& c) {
  // Says how far the listings can rule out the weights as the cause. The order matters: without
  // listings nothing is known of the weights, and with texts of few digits a small weight
  // difference stays possible. The last sentence, which leaves just the blend and the inputs,
  // holds when neither limit applies.
  if (!c.listings_compared) {
    return "the records differ (no listings compared): the blend or the inputs";
  }
  if (c.listing_digits > 0) {
    return "the listings hold the same values to their texts' resolution (" +
           std::to_string(c.listing_digits) +
           " significant digits: a weight difference below it cannot be seen) and the records "
           "differ: the blend, the inputs, or weights below the listing's resolution";
  }
  return "the listings are identical and the records differ: the blend or the inputs";
}

// Which blend rule TEST follows on the divergent steps recomputed from the
// inputs: ". TEST matches ...", with the note on REF when it is not exact.
std::string blend_rule_words(const Cause& c) {
  // The number of divergent steps that were recomputed for TEST, used as the total in the shares
  // below; it is a field of its own beside c.divergent.
  const size_t steps = c.test_matches.steps;
  std::string out;
  // Three cases follow. Several candidates mean a tie, which is reported as such and not settled;
  // no variant means no rule matched; otherwise a single rule explains TEST. The tie is tested
  // first, so its wording does not depend on whether variant is set.
  if (c.candidates.size() > 1) {
    out += ". TEST matches ";
    for (size_t k = 0; k < c.candidates.size(); ++k) {
      // Joins the names as a sentence would: two rules give "A and B", three give "A, B and C".
      out += (k == 0 ? "" : k + 1 == c.candidates.size() ? " and " : ", ") +
             std::string(rule_words(c.candidates[k]));
    }
    out += " equally, on " + share_words(c.matched, steps);
    // Rules can tie because they amount to one computation on these inputs, or because different
    // computations match equally often. The wording keeps the two apart, as more divergent steps
    // could separate rules in the second case but not in the first.
    if (c.distinct_computations == 1) {
      out += "; on these inputs they are one computation, so they cannot be told apart";
    } else {
      out += "; on these inputs they are " + std::to_string(c.distinct_computations) +
             " different computations, and the records match each as often, so they cannot be "
             "told apart";
    }
    if (c.test_inputs_read && c.slots.empty()) out += ". The two input sets agree at (30, 30)";
  } else if (!c.variant) {
    out += ". TEST matches none of the four blend rules on REF's inputs at any divergent step";
    // TEST's inputs were read and no slot differs, so different inputs at the sample point are
    // ruled out as the reason. Without that evidence, the branch below calls them the probable
    // reason and names the option that would show it.
    if (c.test_inputs_read && c.slots.empty()) {
      out += ", and the two input sets agree at (30, 30): TEST was not made from these inputs "
             "by any blend sstkit knows";
    } else {
      out += ": TEST's inputs probably differ";
      if (!c.test_inputs_read) out += " (give --test-inputs DIR to see which slots)";
    }
  } else {
    out += ". TEST matches " + std::string(rule_words(*c.variant)) + " on " +
           share_words(c.matched, steps);
    switch (*c.variant) {
      case BlendRule::fma_p:
      case BlendRule::fma_q: out += ": the build contracts multiply-add"; break;
      case BlendRule::dbl: out += ": the blend is computed with wider intermediates"; break;
      // The records differ and TEST follows the exact rule, so the departure is on REF's side.
      case BlendRule::exact: out += ": REF is the run that does not follow the exact blend"; break;
    }
    if (c.test_inputs_read && c.slots.empty()) out += ". The two input sets agree at (30, 30)";
  }
  if (c.ref_not_exact) {
    // The matched counts are stored in the order of kBlendRules, as cause_json reads them, so
    // entry 0 has to be the exact rule. Reordering that table would make this note quote another
    // rule's count.
    out += ". Note: REF is the exact blend of these inputs on only " +
           share_words(c.ref_matches.matched[0], steps) + ": are they REF's inputs?";
  }
  return out;
}

// Adds to the listings' evidence as much as is known and stops early where more would not help. A
// difference within the tolerance needs no explanation, and without recomputed steps there is no
// rule to name, so the user is pointed to --inputs.
std::string values_cause(const Cause& c) {
  std::string out = values_listing_words(c);
  if (c.within_tolerance) return out + "; every difference is within the tolerance";
  if (c.isolated_steps > 0) {
    out += "; " + steps_words(c.isolated_steps) + " of them stand alone (changed after the run?)";
  }
  if (!c.recomputed) return out + " (give --inputs DIR to recompute the divergent steps)";
  return out + blend_rule_words(c);
}

// The text report, one function per part.

void records_lines(std::ostringstream& out, const CompareResult& r) {
  const SampleDiff& d = r.samples;
  out << "REF  " << r.ref_records << " (" << r.ref_count << " records)\n";
  out << "TEST " << r.test_records << " (" << r.test_count << " records)\n";
  out << "records: " << d.compared << " compared, " << d.differing << " differ";
  if (d.differing > 0) {
    out << " (" << d.values << " values, " << d.nan_mismatches << " NaN against a number, "
        << d.nan_payloads << " NaN payloads, " << d.signed_zeros << " signed zeros)";
  }
  out << "\n";
}

void length_lines(std::ostringstream& out, const CompareResult& r) {
  if (r.stopped == Which::none) return;
  out << "lengths differ: " << stop_words(r) << "\n";
  if (r.stop_step) {
    out << "  last common step " << r.stop_step->step << " at "
        << step_time_text(r.stop_step->step) << "\n";
    plan_lines(out, *r.stop_step);
  }
  if (r.next_step) {
    const DecodedStep& n = *r.next_step;
    // This step lies past the end of the shorter run, so just one of its samples is present, and
    // has_ref tells which one to print.
    out << "  then step " << n.step << " at " << step_time_text(n.step) << " in "
        << which_name(r.stopped == Which::ref ? Which::test : Which::ref) << ": "
        << real_words(n.has_ref ? n.ref : n.test) << ", slots IMESS " << n.plan.IMESS
        << ", IMESSS " << n.plan.IMESSS << "\n";
  }
}

void damage_lines(std::ostringstream& out, const CompareResult& r, size_t max_report) {
  if (r.damaged_count == 0 && !r.ref_cut && !r.test_cut) return;
  // A cut last record is damaged too, but it is no common step: it is
  // counted here and not among the skipped steps.
  const uint64_t cut = (r.ref_cut ? 1 : 0) + (r.test_cut ? 1 : 0);
  // Three damaged records and a cut end in TEST give "damaged: 4 records not compared (1 cut
  // short, ...". The skipped common steps come from samples.skipped, because a damaged record
  // beyond the shorter run's end is no common step.
  const uint64_t damaged = r.damaged_count + cut;
  out << "damaged: " << damaged << (damaged == 1 ? " record" : " records") << " not compared (";
  if (cut > 0) out << cut << " cut short, ";
  out << r.samples.skipped << " of the common steps skipped)\n";
  for (size_t k = 0; k < r.damaged.size() && k < max_report; ++k) {
    out << "  " << damage_words(r.damaged[k]) << "\n";
  }
  if (r.damaged.size() > max_report) {
    out << "  ... " << (r.damaged_count - max_report) << " more\n";
  }
  if (r.ref_cut) out << "  " << cut_words(Which::ref, *r.ref_cut) << "\n";
  if (r.test_cut) out << "  " << cut_words(Which::test, *r.test_cut) << "\n";
}

// The tolerance, the first and last divergent steps and the runs of them.
void divergence_lines(std::ostringstream& out, const CompareResult& r, size_t max_report) {
  // With a tolerance, the line naming it is printed even if no step lies beyond it, so the reader
  // sees that it was applied. The early return comes after that line for this reason.
  const SampleDiff& d = r.samples;
  if (r.tolerance.kind != ToleranceKind::none) {
    out << "tolerance " << tolerance_words(r.tolerance) << ": " << d.divergent.size()
        << " beyond it\n";
  }
  if (d.divergent.empty()) return;
  // first and last are read without a test: the result must hold both whenever the divergent list
  // is not empty. A single divergent step is printed once, as the first.
  step_lines(out, "first", *r.first);
  if (d.divergent.size() > 1) step_lines(out, "last", *r.last);
  // Two counts meet here: the steps, and the runs into which neighbouring steps are gathered. The
  // limit applies to the runs, so one long run takes one line however many steps it spans.
  out << "divergent steps: " << d.divergent.size() << " in " << r.runs.size()
      << (r.runs.size() == 1 ? " run" : " runs");
  if (r.runs.size() > max_report) out << " (the first " << max_report << " shown)";
  out << "\n";
  for (size_t k = 0; k < r.runs.size() && k < max_report; ++k) {
    out << "  " << run_words(r.runs[k]) << "\n";
  }
}

void ulp_lines(std::ostringstream& out, const SampleDiff& d) {
  // Steps count from 1, so step 0 means that no pair had an ulp distance. The largest absolute
  // difference and the histogram are then left out as well.
  if (d.max_ulp_step == 0) return;
  out << "largest ulp distance " << d.max_ulp << " at step " << d.max_ulp_step
      << "; largest absolute difference " << double_text(d.max_abs) << " at step "
      << d.max_abs_step << "\n";
  out << "ulp distances:";
  for (size_t k = 0; k < kUlpClasses; ++k) {
    out << (k == 0 ? " " : ", ") << ulp_class_name(k) << ": " << d.ulp_histogram[k];
  }
  out << "\n";
}

void listing_lines(std::ostringstream& out, const CompareResult& r) {
  out << "listing: ";
  if (!r.listing) {
    out << r.listing_note << "\n";
    return;
  }
  const ListingDiff& l = *r.listing;
  // The order of these tests decides the wording. A label fault comes first, because values under
  // different statements do not pair up. Identical texts come next, then equal values in other
  // texts, and the two last branches differ in whether lines can be counted.
  if (l.label_fault) {
    out << "the statements differ at step " << l.label_fault->step << ", statement "
        << l.label_fault->statement << " of " << (l.label_fault->in_test ? "TEST's" : "REF's")
        << " listing: " << l.label_fault->what << "\n";
  } else if (l.identical()) {
    out << "identical (" << l.lines << " lines)\n";
  } else if (l.differing_values == 0) {
    out << "same values";
    if (!l.same_layout()) {
      out << ", other layout (REF in " << layout_words(l.ref_own_layout) << ", TEST in "
          << layout_words(l.test_own_layout) << ")";
    } else if (l.tolerated_values > 0) {
      out << " within the tolerance (" << l.tolerated_values << " values differ within it)";
    }
    out << ", over " << steps_words(static_cast<size_t>(l.steps));
    // Equal values prove no more than the coarser text shows: with 5 significant digits, a
    // difference in the seventh would pass as equal.
    if (l.coarser_digits > 0) {
      out << "; the coarser texts show " << l.coarser_digits
          << " significant digits, and a difference below that cannot be seen";
    }
    out << "\n";
  } else if (l.same_layout()) {
    // This branch and the next one read l.first without a test, so the comparison must set it
    // whenever a value differs. Lines are counted here because both texts share a layout; with
    // different layouts the count is of values.
    out << l.differing_lines << " of " << l.lines << " lines differ, in "
        << steps_words(static_cast<size_t>(l.differing_steps)) << "; first at "
        << listing_first_words(*l.first) << "\n";
  } else {
    out << l.differing_values << " values differ, in "
        << steps_words(static_cast<size_t>(l.differing_steps)) << " (REF in "
        << layout_words(l.ref_own_layout) << ", TEST in " << layout_words(l.test_own_layout)
        << "); first at " << listing_first_words(*l.first) << "\n";
  }
  // One disagreement is enough for this line: the listings hold different numbers of steps, or a
  // run's listing and record file do not stop together. It stands apart from the branches above,
  // since even equal values can come with different stops.
  if (l.ref_steps != l.test_steps || !r.ref_stop.same() || !r.test_stop.same()) {
    out << "  " << listing_stop_words("REF", r.ref_stop) << "; "
        << listing_stop_words("TEST", r.test_stop) << "\n";
  }
}

// The JSON document, one function per part.

json stopped_json(const CompareResult& r) {
  // Called when one run is shorter, so "test" stands for the one other case. A shorter run without
  // any step gives after_step 0 with time and last null.
  return {{"which", r.stopped == Which::ref ? "ref" : "test"},
          {"after_step", r.stop_step ? r.stop_step->step : 0},
          {"time", r.stop_step ? json(step_time_text(r.stop_step->step)) : json(nullptr)},
          {"last", r.stop_step ? step_json(*r.stop_step) : json(nullptr)},
          {"next", r.next_step ? step_json(*r.next_step) : json(nullptr)}};
}

json damaged_json(const CompareResult& r) {
  json damaged = json::array();
  for (const DamagedRun& d : r.damaged) {
    damaged.push_back({{"file", d.file == Which::ref ? "ref" : "test"},
                       {"index", d.record.index},
                       {"offset", d.record.offset},
                       {"what", d.record.what}});
  }
  // Cut last records are appended behind the damaged ones, in the same form. They are not part of
  // damaged_count, so the document's damaged_omitted, which is that count less the size of
  // r.damaged, is not changed by them.
  for (const auto& [which, cut] : {std::pair{Which::ref, r.ref_cut}, std::pair{Which::test, r.test_cut}}) {
    if (!cut) continue;
    damaged.push_back({{"file", which == Which::ref ? "ref" : "test"},
                       {"index", cut->index},
                       {"offset", cut->offset},
                       {"what", "the file ends " + std::to_string(cut->present) +
                                    " of 12 bytes into it (an incomplete run)"}});
  }
  return damaged;
}

json runs_json(const std::vector<RunView>& views) {
  json runs = json::array();
  for (size_t k = 0; k < views.size() && k < kJsonListLimit; ++k) {
    const RunView& v = views[k];
    runs.push_back({{"first", v.run.first},
                    {"last", v.run.last},
                    {"count", v.run.count()},
                    {"first_time", step_time_text(v.run.first)},
                    {"last_time", step_time_text(v.run.last)},
                    {"begins_at", boundary_json(v.begins)},
                    {"ends_before", boundary_json(v.ends)},
                    {"isolated", v.isolated}});
  }
  return runs;
}

json records_json(const CompareResult& r) {
  const SampleDiff& d = r.samples;
  json records = {{"ref", r.ref_count},
                  {"test", r.test_count},
                  {"ref_file", r.ref_records},
                  {"test_file", r.test_records},
                  {"compared", d.compared},
                  {"skipped", d.skipped},
                  {"differing", d.differing},
                  {"divergent", d.divergent.size()},
                  {"kinds",
                   {{"values", d.values},
                    {"nan_mismatch", d.nan_mismatches},
                    {"nan_payload", d.nan_payloads},
                    {"signed_zero", d.signed_zeros}}},
                  {"nan_mismatch", d.nan_mismatches}};
  records["first"] = r.first ? step_json(*r.first) : json(nullptr);
  records["last"] = r.last ? step_json(*r.last) : json(nullptr);
  records["run_count"] = r.runs.size();
  records["runs"] = runs_json(r.runs);
  // The total of run_count stays exact when the list is shortened: 1500 runs give 1000 entries and
  // 500 omitted. The minimum keeps the unsigned subtraction from wrapping for short lists.
  records["runs_omitted"] = r.runs.size() - std::min(r.runs.size(), kJsonListLimit);
  // As in the text report, step 0 stands for no such pair and becomes null. The two maxima are
  // tested separately, because they can fall on different steps.
  records["max_ulp"] = d.max_ulp_step == 0 ? json(nullptr)
                                           : json{{"step", d.max_ulp_step}, {"ulp", d.max_ulp}};
  records["max_abs"] = d.max_abs_step == 0
                           ? json(nullptr)
                           : json{{"step", d.max_abs_step}, {"value", json_double(d.max_abs)}};
  // nlohmann's json keeps the keys of an object sorted, so the classes come out in the order of
  // their names and not of k. A reader has to look them up by name.
  json hist = json::object();
  for (size_t k = 0; k < kUlpClasses; ++k) hist[ulp_class_name(k)] = d.ulp_histogram[k];
  records["ulp_histogram"] = std::move(hist);
  return records;
}

// The first differing line as a whole, with its differing fields in a list of their own. The texts
// taken from the listings pass through printable, since a listing may hold arbitrary bytes and
// nlohmann's dump throws on invalid UTF-8 by default.
json listing_first_json(const ListingDifference& f) {
  json first = {{"line", f.line},
                {"test_line", f.test_line},
                {"step", f.step},
                {"statement", f.statement},
                {"label", f.label},
                {"ref", printable(f.ref)},
                {"test", printable(f.test)},
                {"planned", f.planned}};
  json fields = json::array();
  for (const FieldDifference& fd : f.fields) {
    fields.push_back({{"label", fd.label},
                      {"ref", printable(fd.ref)},
                      {"test", printable(fd.test)},
                      {"planned", fd.planned}});
  }
  first["fields"] = std::move(fields);
  return first;
}

// Describes the comparison of the two listings. differing_lines is null when the layouts differ,
// because the lines then do not correspond one to one, while differing_values holds in either
// case. A coarser_digits of 0 means that no limit applies and becomes null.
json listing_json(const CompareResult& r, const ListingDiff& l) {
  json label_fault = nullptr;
  if (l.label_fault) {
    label_fault = {{"file", l.label_fault->in_test ? "test" : "ref"},
                   {"step", l.label_fault->step},
                   {"statement", l.label_fault->statement},
                   {"what", l.label_fault->what}};
  }
  return {{"ref", r.ref_listing},
          {"test", r.test_listing},
          {"ref_layout", l.ref_own_layout ? "sstwalk" : "other"},
          {"test_layout", l.test_own_layout ? "sstwalk" : "other"},
          {"lines", l.lines},
          {"steps", l.steps},
          {"ref_steps", l.ref_steps},
          {"test_steps", l.test_steps},
          {"ref_records_same_stop", r.ref_stop.same()},
          {"test_records_same_stop", r.test_stop.same()},
          {"differing_lines", l.same_layout() ? json(l.differing_lines) : json(nullptr)},
          {"differing_values", l.differing_values},
          {"tolerated_values", l.tolerated_values},
          {"differing_steps", l.differing_steps},
          {"same_values", l.same_values()},
          {"layout_only", l.layout_only},
          {"coarser_digits", l.coarser_digits == 0 ? json(nullptr) : json(l.coarser_digits)},
          {"label_fault", label_fault},
          {"first", l.first ? listing_first_json(*l.first) : json(nullptr)}};
}

}  // namespace

// An error outranks the comparison and gives 2. Otherwise within_tolerance() decides alone, with
// no separate test of identity, so it has to hold for identical runs and for runs compared without
// a tolerance too.
int compare_status(const CompareResult& r) {
  if (!r.error.empty()) return kExitTrouble;
  return r.within_tolerance() ? kExitFine : kExitProblem;
}

// Explains a kind of cause in general terms, without a result at hand; cause_text is the
// counterpart that speaks of one comparison with its steps and values. A new kind needs a case in
// both.
std::string_view cause_kind_words(CauseKind kind) {
  switch (kind) {
    case CauseKind::identical:
      return "the runs are identical: every record and every listing value agree";
    case CauseKind::weights:
      return "the listings print other weights, dates or statements: the calendar or the "
             "weight logic differs, whatever the blend does";
    case CauseKind::nan_bits:
      return "only NaN samples differ, in their bits: the processors' NaN rules differ";
    case CauseKind::values:
      return "the listings agree and the blended values differ; recomputed from the inputs, "
             "the divergent steps name the blend rule (double precision, a fused "
             "multiply-add, another order) that explains them, or say that two rules "
             "cannot be told apart";
    case CauseKind::inputs:
      return "the runs read other monthly inputs: a slot they blend differs at the sample "
             "point";
    case CauseKind::isolated:
      return "a few steps differ alone among agreeing neighbours, which no build or input "
             "makes: a record file changed after the run";
    case CauseKind::damaged:
      return "the records that are whole agree; some record markers are damaged or a file "
             "is cut inside a record";
    case CauseKind::stopped:
      return "the runs agree on every step both hold, and one stops early";
    case CauseKind::structure:
      return "the files cannot be compared as two runs: a record file is missing, empty or "
             "not a run's";
  }
  return "";
}

std::string cause_text(const CompareResult& r) {
  if (!r.error.empty()) return "the files are not two comparable runs: " + r.error;
  const Cause& c = r.cause;
  // Builders that need the listing, the counts or the stops take the whole result, the others just
  // the cause. The kind values leaves the switch and is worded by the return below it.
  switch (c.kind) {
    case CauseKind::identical: return identical_cause(r);
    case CauseKind::weights: return weights_cause(r);
    case CauseKind::inputs: return inputs_cause(c);
    case CauseKind::nan_bits: return nan_bits_cause(c);
    case CauseKind::isolated: return isolated_cause(c);
    case CauseKind::damaged: return damaged_cause(r);
    case CauseKind::stopped: return stopped_cause(r);
    case CauseKind::values:
    case CauseKind::structure:
      break;
  }
  return values_cause(c);
}

std::string compare_text(const CompareResult& r, size_t max_report) {
  // A fault says nothing here: the command's error line says it.
  if (!r.error.empty()) return "";
  std::ostringstream out;
  // The order goes from the files to the findings: counts, lengths and damage first, then the
  // divergent steps, the listings and the cause. The parts after the first and before the cause
  // may add little or nothing, so two identical runs give a short report.
  records_lines(out, r);
  length_lines(out, r);
  damage_lines(out, r, max_report);
  divergence_lines(out, r, max_report);
  ulp_lines(out, r.samples);
  listing_lines(out, r);
  out << "cause: " << cause_text(r) << "\n";
  return out.str();
}

// The cause as fields for programs, with the sentence of cause_text under "text". Null marks what
// was not determined and 0 what was counted and not found: without candidates matched is null, and
// test_own_exact is null unless TEST's inputs were read.
json cause_json(const CompareResult& r) {
  const bool fault = !r.error.empty();
  const Cause& c = r.cause;
  json cause = {{"kind", cause_name(c.kind)},
                {"variant", c.variant ? json(rule_name(*c.variant)) : json(nullptr)},
                {"share", c.share},
                {"divergent", fault ? json(nullptr) : json(c.divergent)},
                {"isolated_steps", fault ? json(nullptr) : json(c.isolated_steps)},
                {"text", cause_text(r)}};
  cause["matched"] = c.candidates.empty() ? json(nullptr) : json(c.matched);
  json candidates = json::array();
  for (const BlendRule rule : c.candidates) candidates.push_back(rule_name(rule));
  cause["candidates"] = std::move(candidates);
  cause["distinct_computations"] =
      c.candidates.empty() ? json(nullptr) : json(c.distinct_computations);
  if (c.recomputed) {
    json rules = json::object();
    for (size_t k = 0; k < std::size(kBlendRules); ++k) {
      // One index runs through kBlendRules and both matched arrays, so the three must keep the
      // same order and length. Each rule's entry shows how many steps it explains in TEST and in
      // REF, including the rules that were not chosen.
      rules[std::string(rule_name(kBlendRules[k]))] = {{"test", c.test_matches.matched[k]},
                                                        {"ref", c.ref_matches.matched[k]}};
    }
    cause["rules"] = std::move(rules);
  } else {
    cause["rules"] = nullptr;
  }
  json slots = json::array();
  for (const SlotDifference& s : c.slots) {
    slots.push_back({{"slot", s.slot},
                     {"ref", json_real(s.ref)},
                     {"test", json_real(s.test)},
                     {"ref_bits", bits_hex(s.ref)},
                     {"test_bits", bits_hex(s.test)},
                     {"blended", s.blended}});
  }
  cause["slots"] = std::move(slots);
  cause["test_own_exact"] = c.test_inputs_read ? json(c.test_own_exact) : json(nullptr);
  return cause;
}

// Builds the whole document from the result, with null in the sections that a fault leaves without
// meaning. The lists do not follow --max-report: the runs of divergent steps have their own limit,
// kJsonListLimit, so that option shortens the text report and not this document.
json compare_json(const CompareResult& r, size_t /*max_report*/) {
  const bool fault = !r.error.empty();
  json j;
  j["identical"] = r.identical();
  j["within_tolerance"] = r.within_tolerance();
  j["tolerance"] = tolerance_json(r.tolerance);
  j["error"] = text_or_null(r.error);
  j["error_code"] = fault ? json(r.error_code) : json(nullptr);
  j["ref_records"] = fault ? json(nullptr) : json(r.ref_count);
  j["test_records"] = fault ? json(nullptr) : json(r.test_count);
  j["common_records"] = fault ? json(nullptr) : json(r.common);
  j["stopped"] = r.stopped == Which::none || fault ? json(nullptr) : stopped_json(r);
  j["damaged"] = damaged_json(r);
  j["damaged_omitted"] = r.damaged_count - r.damaged.size();
  j["records"] = fault ? json(nullptr) : records_json(r);
  j["listing"] = !r.listing || fault ? json(nullptr) : listing_json(r, *r.listing);
  j["cause"] = cause_json(r);
  return j;
}

}  // namespace sstwalk::kit
