#include "kit/core/compare/run_compare.h"

#include <sys/stat.h>

#include <cmath>
#include <utility>

#include "app/step_plan.h"
#include "kit/core/files/path_in.h"
#include "kit/core/values/real_values.h"
#include "kit/core/runs/run_series.h"

namespace sstwalk::kit {
namespace {

bool is_directory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool same_bits(float a, float b) { return float_bits(a) == float_bits(b); }

void choose_listings(const CompareOptions& o, CompareResult& r) {
  if (o.listings.size() == 2) {
    r.ref_listing = o.listings[0];
    r.test_listing = o.listings[1];
    return;
  }
  const bool ref_dir = is_directory(o.ref), test_dir = is_directory(o.test);
  if (!ref_dir || !test_dir) {
    r.listing_note = "not compared (give --listing REF_LISTING TEST_LISTING)";
    return;
  }
  const std::string ref_listing = path_in(o.ref, "listing.txt");
  const std::string test_listing = path_in(o.test, "listing.txt");
  const bool ref_has = is_file(ref_listing), test_has = is_file(test_listing);
  if (ref_has && test_has) {
    r.ref_listing = ref_listing;
    r.test_listing = test_listing;
  } else if (ref_has || test_has) {
    r.listing_note = "not compared: only " + (ref_has ? ref_listing : test_listing) + " exists";
  } else {
    r.listing_note = "not compared: neither directory holds listing.txt";
  }
}

PlanAgreement plan_agreement(const ListingDiff& listing) {
  if (!listing.first || listing.first->planned.empty()) return PlanAgreement::not_known;
  const ListingDifference& f = *listing.first;
  const bool ref_planned = f.ref == f.planned;
  const bool test_planned = f.test == f.planned;
  if (ref_planned && test_planned) return PlanAgreement::follows_both;
  if (ref_planned) return PlanAgreement::test_departs;
  if (test_planned) return PlanAgreement::ref_departs;
  return PlanAgreement::neither;
}

DecodedStep decode_step(const CompareResult& r, int32_t step) {
  DecodedStep v;
  v.step = step;
  v.plan = plan_step(step);
  v.ref = r.ref[static_cast<size_t>(step - 1)];
  v.test = r.test[static_cast<size_t>(step - 1)];
  v.has_ulp = !std::isnan(v.ref) && !std::isnan(v.test);
  if (v.has_ulp) v.ulp = ulp_distance(v.ref, v.test);
  v.abs = std::fabs(static_cast<double>(v.test) - static_cast<double>(v.ref));
  v.rel = v.abs / std::fabs(static_cast<double>(v.ref));
  if (v.abs == 0.0) v.rel = 0.0;
  return v;
}

// The divergent steps decoded and their runs placed against the plan.
void describe_divergence(CompareResult& r) {
  const SampleDiff& d = r.samples;
  const auto steps = static_cast<int32_t>(r.ref_count);
  if (!d.divergent.empty()) {
    r.first = decode_step(r, d.divergent.front());
    r.last = decode_step(r, d.divergent.back());
  }
  r.runs.reserve(d.runs.size());
  for (const DivergentRun& run : d.runs) {
    r.runs.push_back({run, run_boundary(run.first, steps), run_boundary(run.last + 1, steps)});
  }
}

void find_cause(const CompareOptions& o, CompareResult& r) {
  Cause& c = r.cause;
  const bool records_differ = !r.samples.identical();
  const bool steps_differ = r.listing && r.listing->differing_steps > 0;
  const bool header_differs = r.listing && r.listing->header_differs;
  c.records_differing = r.samples.differing;
  c.divergent = r.samples.divergent.size();
  c.listings_compared = r.listing.has_value();
  c.within_tolerance = r.samples.within_tolerance();
  if (r.listing) c.plan = plan_agreement(*r.listing);
  if (steps_differ) {
    c.kind = CauseKind::weights;
  } else if (records_differ) {
    c.kind = CauseKind::values;
  } else if (header_differs) {
    c.kind = CauseKind::inputs;
  } else {
    c.kind = CauseKind::identical;
  }
  if (o.inputs.empty()) return;
  const SampleInputs ref_in = load_sample_inputs(o.inputs);
  if (!ref_in.ok()) {
    r.fault = "--inputs: " + ref_in.error;
    return;
  }
  c.recomputed = true;
  c.test_matches = match_rules(ref_in, r.samples.divergent, r.test);
  c.ref_matches = match_rules(ref_in, r.samples.divergent, r.ref);
  size_t best = 0;
  for (size_t k = 0; k < std::size(kBlendRules); ++k) {
    if (c.test_matches.matched[k] > best) {
      best = c.test_matches.matched[k];
      c.variant = kBlendRules[k];
    }
  }
  if (c.test_matches.steps > 0) {
    c.share = static_cast<double>(best) / static_cast<double>(c.test_matches.steps);
  }
  c.ref_not_exact = c.ref_matches.matched[0] != c.test_matches.steps;
  if (o.test_inputs.empty()) return;
  const SampleInputs test_in = load_sample_inputs(o.test_inputs);
  if (!test_in.ok()) {
    r.fault = "--test-inputs: " + test_in.error;
    return;
  }
  c.test_inputs_read = true;
  std::array<bool, kMonthlySlots + 1> blended{};
  for (int32_t step = 1; static_cast<size_t>(step) <= r.ref_count; ++step) {
    const StepPlan plan = plan_step(step);
    blended[static_cast<size_t>(plan.IMESS)] = true;
    blended[static_cast<size_t>(plan.IMESSS)] = true;
  }
  for (int32_t slot = 1; slot <= kMonthlySlots; ++slot) {
    const auto k = static_cast<size_t>(slot - 1);
    if (same_bits(ref_in.at_sample[k], test_in.at_sample[k])) continue;
    const bool used = blended[static_cast<size_t>(slot)];
    c.slots.push_back({slot, ref_in.at_sample[k], test_in.at_sample[k], used});
    if (used) c.blended_slot_differs = true;
  }
  c.test_own_exact = match_rules(test_in, r.samples.divergent, r.test).matched[0];
  if (c.blended_slot_differs && c.kind == CauseKind::values) c.kind = CauseKind::inputs;
}

}  // namespace

std::string_view cause_name(CauseKind kind) {
  switch (kind) {
    case CauseKind::identical: return "identical";
    case CauseKind::weights: return "weights";
    case CauseKind::values: return "values";
    case CauseKind::inputs: return "inputs";
    case CauseKind::structure: break;
  }
  return "structure";
}

PlanBoundary run_boundary(int32_t step, int32_t steps) {
  if (step <= 1) return PlanBoundary::start;
  if (step > steps) return PlanBoundary::end;
  const StepPlan before = plan_step(step - 1);
  const StepPlan now = plan_step(step);
  if (before.MA != now.MA || before.MB != now.MB) return PlanBoundary::bracket;
  if (before.IMESS_raw != now.IMESS_raw || before.IMESSS_raw != now.IMESSS_raw ||
      before.MA_raw != now.MA_raw) {
    return PlanBoundary::slot;
  }
  return PlanBoundary::none;
}

std::string_view boundary_name(PlanBoundary b) {
  switch (b) {
    case PlanBoundary::none: return "";
    case PlanBoundary::start: return "start";
    case PlanBoundary::end: return "end";
    case PlanBoundary::bracket: return "bracket";
    case PlanBoundary::slot: break;
  }
  return "slot";
}

bool CompareResult::identical() const {
  return fault.empty() && samples.identical() && (!listing || listing->identical());
}

bool CompareResult::within_tolerance() const {
  return fault.empty() && samples.within_tolerance() && (!listing || listing->identical());
}

CompareResult compare_runs(const CompareOptions& o) {
  CompareResult r;
  r.tolerance = o.tolerance;
  auto fault = [&r](std::string why) {
    r.fault = std::move(why);
    r.cause.kind = CauseKind::structure;
    return std::move(r);
  };
  RunSeries ref = load_run(o.ref);
  RunSeries test = load_run(o.test);
  r.ref_records = ref.path;
  r.test_records = test.path;
  if (!ref.ok()) return fault(ref.error);
  if (!test.ok()) return fault(test.error);
  r.ref_count = ref.samples.size();
  r.test_count = test.samples.size();
  if (r.ref_count != r.test_count) {
    return fault("the runs have different lengths: " + ref.path + " holds " +
                 std::to_string(r.ref_count) + " records, " + test.path + " " +
                 std::to_string(r.test_count));
  }
  if (r.ref_count > static_cast<size_t>(kStepCount)) {
    return fault(ref.path + " holds " + std::to_string(r.ref_count) + " records, more than the " +
                 std::to_string(kStepCount) + " steps of a run");
  }
  r.ref = std::move(ref.samples);
  r.test = std::move(test.samples);
  r.samples = compare_samples(r.ref, r.test, o.tolerance);

  choose_listings(o, r);
  if (!r.ref_listing.empty()) {
    ListingDiff d = compare_listings(r.ref_listing, r.test_listing);
    if (d.parse_error) return fault(d.error);
    if (static_cast<size_t>(d.steps) != r.ref_count) {
      return fault("the listings cover " + std::to_string(d.steps) + " steps but the record files hold " +
                   std::to_string(r.ref_count) + " records");
    }
    r.listing = std::move(d);
  }
  describe_divergence(r);
  find_cause(o, r);
  if (!r.fault.empty()) r.cause.kind = CauseKind::structure;
  return r;
}

}  // namespace sstwalk::kit
