#include "kit/core/compare/run_compare.h"

#include <sys/stat.h>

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

void find_cause(const CompareOptions& o, CompareResult& r) {
  Cause& c = r.cause;
  const bool records_differ = !r.samples.identical();
  const bool steps_differ = r.listing && r.listing->differing_steps > 0;
  const bool header_differs = r.listing && r.listing->header_differs;
  if (steps_differ) {
    c.kind = CauseKind::weights;
  } else if (records_differ) {
    c.kind = CauseKind::values;
  } else if (header_differs) {
    c.kind = CauseKind::inputs;
  } else {
    c.kind = CauseKind::identical;
  }
  if (!o.inputs.empty()) {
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
    if (!o.test_inputs.empty()) {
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
      bool read_slot_differs = false;
      for (int32_t slot = 1; slot <= kMonthlySlots; ++slot) {
        const auto k = static_cast<size_t>(slot - 1);
        if (same_bits(ref_in.at_sample[k], test_in.at_sample[k])) continue;
        const bool used = blended[static_cast<size_t>(slot)];
        c.slots.push_back({slot, ref_in.at_sample[k], test_in.at_sample[k], used});
        if (used) read_slot_differs = true;
      }
      c.test_own_exact = match_rules(test_in, r.samples.divergent, r.test).matched[0];
      if (read_slot_differs && c.kind == CauseKind::values) c.kind = CauseKind::inputs;
    }
  }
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
  find_cause(o, r);
  if (!r.fault.empty()) r.cause.kind = CauseKind::structure;
  return r;
}

}  // namespace sstwalk::kit
