#include "kit/cli/compare_report.h"

#include <charconv>
#include <cmath>
#include <sstream>

#include "kit/cli/command.h"
#include "kit/cli/json_values.h"
#include "kit/core/values/real_values.h"
#include "kit/core/plan/step_time.h"

namespace sstwalk::kit {
namespace {

using nlohmann::json;

std::string double_text(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x);
  return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

std::string real_words(float x) { return shortest_text(x) + " (" + bits_hex(x) + ")"; }

json step_json(const DecodedStep& v) {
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
          {"ref", json_real(v.ref)},
          {"ref_bits", bits_hex(v.ref)},
          {"test", json_real(v.test)},
          {"test_bits", bits_hex(v.test)},
          {"ulp", v.has_ulp ? json(v.ulp) : json(nullptr)},
          {"abs", json_double(v.abs)},
          {"rel", json_double(v.rel)}};
}

void step_lines(std::ostringstream& out, const char* which, const DecodedStep& v) {
  out << which << " divergent step " << v.step << " at " << step_time_text(v.step) << "\n";
  out << "  months MA " << v.plan.MA << ", MB " << v.plan.MB << "; slots IMESS " << v.plan.IMESS
      << ", IMESSS " << v.plan.IMESSS << "\n";
  out << "  FA " << real_words(v.plan.FA) << ", FB " << real_words(v.plan.FB) << "\n";
  out << "  REF " << real_words(v.ref) << ", TEST " << real_words(v.test) << ": ";
  if (v.has_ulp) out << v.ulp << " ulp, ";
  out << "abs " << double_text(v.abs) << ", rel " << double_text(v.rel) << "\n";
}

std::string tolerance_words(const Tolerance& t) {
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

std::string run_words(const RunView& v) {
  const DivergentRun& run = v.run;
  std::string out = std::to_string(run.first) + "-" + std::to_string(run.last) + " (" +
                    std::to_string(run.count()) + (run.count() == 1 ? " step)" : " steps)");
  if (v.begins != PlanBoundary::none) out += ", begins at " + boundary_words(v.begins);
  if (v.ends == PlanBoundary::end) {
    out += ", ends at the last step";
  } else if (v.ends != PlanBoundary::none) {
    out += ", ends before " + boundary_words(v.ends);
  }
  return out;
}

json boundary_json(PlanBoundary b) {
  return b == PlanBoundary::none ? json(nullptr) : json(boundary_name(b));
}

std::string share_words(size_t matched, size_t steps) {
  return std::to_string(matched) + " of " + std::to_string(steps) + " divergent step" +
         (steps == 1 ? "" : "s");
}

std::string listing_first_words(const ListingDifference& f) {
  std::string out = "line " + std::to_string(f.line) + " (";
  out += f.step > 0 ? "step " + std::to_string(f.step) + ", statement " + f.statement
                    : f.statement + " line";
  out += ")";
  for (size_t k = 0; k < f.fields.size(); ++k) {
    const FieldDifference& d = f.fields[k];
    out += (k == 0 ? ": " : "; ") + d.label + " REF " + d.ref + ", TEST " + d.test;
    if (!d.planned.empty()) out += " (sstwalk's step plan: " + d.planned + ")";
  }
  return out;
}

}  // namespace

int compare_status(const CompareResult& r) {
  if (!r.fault.empty()) return kExitTrouble;
  return r.within_tolerance() ? kExitFine : kExitProblem;
}

std::string cause_text(const CompareResult& r) {
  const Cause& c = r.cause;
  if (!r.fault.empty()) return "the files are not two comparable runs: " + r.fault;
  std::string out;
  switch (c.kind) {
    case CauseKind::identical:
      return "the runs are identical";
    case CauseKind::weights: {
      out = "the listings differ in the steps' dates, months or weights: the calendar or the weight "
            "logic differs";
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
        case PlanAgreement::not_known:
        case PlanAgreement::follows_both:
          break;
      }
      if (c.records_differing > 0) {
        out += "; the records differ on " + std::to_string(c.records_differing) + " steps";
      }
      return out;
    }
    case CauseKind::inputs: {
      out = c.blended_slot_differs ? "the inputs differ at (30, 30):"
                                   : "only the echoed start-time value differs: the runs read "
                                     "different tempo_init_sst.txt values";
      if (!c.slots.empty()) out += c.blended_slot_differs ? "" : "; the inputs differ at (30, 30):";
      for (const SlotDifference& s : c.slots) {
        out += " slot " + std::to_string(s.slot) + " REF " + real_words(s.ref) + ", TEST " +
               real_words(s.test) + (s.blended ? "" : " (not blended in this run)") + ";";
      }
      if (out.back() == ';') out.pop_back();
      if (c.blended_slot_differs && c.divergent > 0) {
        out += "; TEST is the exact blend of its own inputs on " +
               share_words(c.test_own_exact, c.divergent);
      }
      return out;
    }
    case CauseKind::values:
    case CauseKind::structure:
      break;
  }
  out = c.listings_compared
            ? "the listings are identical and the records differ: the blend or the inputs"
            : "the records differ (no listings compared): the blend or the inputs";
  if (c.within_tolerance) return out + "; every difference is within the tolerance";
  if (!c.recomputed) return out + " (give --inputs DIR to recompute the divergent steps)";
  const size_t steps = c.test_matches.steps;
  if (!c.variant) {
    out += ". TEST matches none of the four blend rules on REF's inputs at any divergent step: "
           "TEST's inputs probably differ";
    if (!c.test_inputs_read) out += " (give --test-inputs DIR to see which slots)";
  } else {
    const size_t k = static_cast<size_t>(*c.variant);
    out += ". TEST matches " + std::string(rule_words(*c.variant)) + " on " +
           share_words(c.test_matches.matched[k], steps);
    switch (*c.variant) {
      case BlendRule::fma_p:
      case BlendRule::fma_q: out += ": the build contracts multiply-add"; break;
      case BlendRule::dbl: out += ": the blend is computed with wider intermediates"; break;
      case BlendRule::exact: out += ": REF is the run that does not follow the exact blend"; break;
    }
  }
  if (c.ref_not_exact) {
    out += ". Note: REF is the exact blend of these inputs on only " +
           share_words(c.ref_matches.matched[0], steps) + ": are they REF's inputs?";
  }
  if (c.test_inputs_read && c.slots.empty()) out += ". The two input sets agree at (30, 30)";
  return out;
}

std::string compare_text(const CompareResult& r, size_t max_report) {
  std::ostringstream out;
  if (!r.fault.empty()) {
    out << "fault: " << r.fault << "\n";
    return out.str();
  }
  const SampleDiff& d = r.samples;
  out << "REF  " << r.ref_records << " (" << r.ref_count << " records)\n";
  out << "TEST " << r.test_records << " (" << r.test_count << " records)\n";
  out << "records: " << d.compared << " compared, " << d.differing << " differ";
  if (d.differing > 0) {
    out << " (" << d.values << " values, " << d.nan_mismatches << " NaN against a number, "
        << d.nan_payloads << " NaN payloads, " << d.signed_zeros << " signed zeros)";
  }
  out << "\n";
  if (r.tolerance.kind != ToleranceKind::none) {
    out << "tolerance " << tolerance_words(r.tolerance) << ": " << d.divergent.size()
        << " beyond it\n";
  }
  if (!d.divergent.empty()) {
    step_lines(out, "first", *r.first);
    if (d.divergent.size() > 1) step_lines(out, "last", *r.last);
    out << "divergent steps: " << d.divergent.size() << " in " << d.runs.size()
        << (d.runs.size() == 1 ? " run" : " runs");
    if (d.runs.size() > max_report) out << " (the first " << max_report << " shown)";
    out << "\n";
    for (size_t k = 0; k < r.runs.size() && k < max_report; ++k) {
      out << "  " << run_words(r.runs[k]) << "\n";
    }
  }
  if (d.max_ulp_step > 0) {
    out << "largest ulp distance " << d.max_ulp << " at step " << d.max_ulp_step
        << "; largest absolute difference " << double_text(d.max_abs) << " at step "
        << d.max_abs_step << "\n";
    out << "ulp distances:";
    for (size_t k = 0; k < kUlpClasses; ++k) {
      out << (k == 0 ? " " : ", ") << ulp_class_name(k) << ": " << d.ulp_histogram[k];
    }
    out << "\n";
  }
  out << "listing: ";
  if (!r.listing) {
    out << r.listing_note << "\n";
  } else if (r.listing->identical()) {
    out << "identical (" << r.listing->lines << " lines)\n";
  } else {
    out << r.listing->differing_lines << " of " << r.listing->lines << " lines differ, in "
        << r.listing->differing_steps << (r.listing->differing_steps == 1 ? " step" : " steps")
        << "; first at "
        << listing_first_words(*r.listing->first) << "\n";
  }
  out << "cause: " << cause_text(r) << "\n";
  return out.str();
}

json compare_json(const CompareResult& r, size_t max_report) {
  json j;
  j["identical"] = r.identical();
  j["within_tolerance"] = r.within_tolerance();
  j["tolerance"] = tolerance_json(r.tolerance);
  j["error"] = r.fault.empty() ? json(nullptr) : json(r.fault);
  if (!r.fault.empty()) {
    j["records"] = nullptr;
    j["listing"] = nullptr;
    j["cause"] = {{"kind", "structure"}, {"variant", nullptr}, {"share", 0.0},
                  {"slots", json::array()}, {"text", cause_text(r)}};
    return j;
  }
  const SampleDiff& d = r.samples;
  json records = {{"ref", r.ref_count},
                  {"test", r.test_count},
                  {"ref_file", r.ref_records},
                  {"test_file", r.test_records},
                  {"compared", d.compared},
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
  records["run_count"] = d.runs.size();
  json runs = json::array();
  for (size_t k = 0; k < r.runs.size() && k < max_report; ++k) {
    const RunView& v = r.runs[k];
    runs.push_back({{"first", v.run.first},
                    {"last", v.run.last},
                    {"count", v.run.count()},
                    {"begins_at", boundary_json(v.begins)},
                    {"ends_before", boundary_json(v.ends)}});
  }
  records["runs"] = std::move(runs);
  records["max_ulp"] = d.max_ulp_step == 0 ? json(nullptr)
                                           : json{{"step", d.max_ulp_step}, {"ulp", d.max_ulp}};
  records["max_abs"] = d.max_abs_step == 0
                           ? json(nullptr)
                           : json{{"step", d.max_abs_step}, {"value", json_double(d.max_abs)}};
  json hist = json::object();
  for (size_t k = 0; k < kUlpClasses; ++k) hist[ulp_class_name(k)] = d.ulp_histogram[k];
  records["ulp_histogram"] = std::move(hist);
  j["records"] = std::move(records);

  if (!r.listing) {
    j["listing"] = nullptr;
  } else {
    const ListingDiff& l = *r.listing;
    json first = nullptr;
    if (l.first) {
      first = {{"line", l.first->line},
               {"step", l.first->step},
               {"statement", l.first->statement},
               {"label", l.first->label},
               {"ref", l.first->ref},
               {"test", l.first->test},
               {"planned", l.first->planned}};
      json fields = json::array();
      for (const FieldDifference& fd : l.first->fields) {
        fields.push_back(
            {{"label", fd.label}, {"ref", fd.ref}, {"test", fd.test}, {"planned", fd.planned}});
      }
      first["fields"] = std::move(fields);
    }
    j["listing"] = {{"ref", r.ref_listing},        {"test", r.test_listing},
                    {"lines", l.lines},            {"differing_lines", l.differing_lines},
                    {"differing_steps", l.differing_steps}, {"first", first}};
  }

  const Cause& c = r.cause;
  json cause = {{"kind", cause_name(c.kind)},
                {"variant", c.variant ? json(rule_name(*c.variant)) : json(nullptr)},
                {"share", c.share},
                {"divergent", d.divergent.size()},
                {"text", cause_text(r)}};
  cause["matched"] = c.variant ? json(c.test_matches.matched[static_cast<size_t>(*c.variant)])
                               : json(nullptr);
  if (c.recomputed) {
    json rules = json::object();
    for (size_t k = 0; k < std::size(kBlendRules); ++k) {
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
  if (c.test_inputs_read) cause["test_own_exact"] = c.test_own_exact;
  j["cause"] = std::move(cause);
  return j;
}

}  // namespace sstwalk::kit
