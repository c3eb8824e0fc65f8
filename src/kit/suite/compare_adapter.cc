/*
 * Translates a suite's policy into comparison options, runs the kit's comparison once on the two
 * directories and condenses the result into the facts a suite reports. Data flows one way: policy
 * to options, options to `compare_runs`, its result to the flat fields of `OutputComparison`. The
 * per-step vectors live only until the first divergent step has been decoded from them, then they
 * are released.
 */
#include "kit/suite/compare_adapter.h"

#include <cmath>

#include "kit/core/compare/run_compare.h"
#include "kit/core/files/path_in.h"
#include "kit/suite/run_files.h"
#include "kit/core/values/real_values.h"

namespace sstwalk::kit {

namespace {

// The per-step series of a result emptied: a suite keeps one result per run.
void drop_series(CompareResult& r) {
  // Swapping with an empty temporary frees the storage, where `clear()` would keep the capacity
  // allocated for as long as the suite holds the result.
  for (std::vector<float>* v : {&r.ref, &r.test}) std::vector<float>().swap(*v);
  std::vector<uint8_t>().swap(r.skipped);
  std::vector<int32_t>().swap(r.samples.divergent);
  std::vector<int32_t>().swap(r.samples.nan_steps);
  std::vector<DivergentRun>().swap(r.samples.runs);
  std::vector<RunView>().swap(r.runs);
}

}  // namespace

OutputComparison compare_outputs(const std::string& baseline, const std::string& run,
                                 const std::string& inputs, const EquivalencePolicy& policy,
                                 const std::string& run_listing) {
  CompareOptions options;
  options.ref = baseline;
  options.test = run;
  options.listings = {path_in(baseline, kListingFile),
                      run_listing.empty() ? path_in(run, kListingFile) : run_listing};
  options.inputs = inputs;
  if (policy.records == RecordsRule::ulp) {
    options.tolerance.kind = ToleranceKind::ulp;
    options.tolerance.ulp = policy.ulp;
  }
  options.tolerance.any_nan = policy.nan == NanRule::any;
  options.listing_exact = true;

  OutputComparison out;
  out.result = compare_runs(options);
  // `r` refers to the result stored in `out`, so `drop_series` empties what `r` sees too; every
  // read of a series has to come before it.
  const CompareResult& r = out.result;
  out.fault = r.error;
  if (!r.error.empty()) {
    drop_series(out.result);
    return out;
  }
  // Same values in another listing layout are no difference for a suite, as
  // for compare.
  out.within_policy = r.within_tolerance();
  out.baseline_steps = r.ref_count;
  if (r.stopped == Which::test) out.stopped_after = r.common;
  // A cut file counts as one more damaged record: 2 damaged records and a cut run give 3.
  out.damaged = r.damaged_count + (r.ref_cut ? 1 : 0) + (r.test_cut ? 1 : 0);
  out.steps = r.samples.compared;
  out.divergent = r.samples.divergent.size();
  out.nan = r.samples.nan_mismatches + r.samples.nan_payloads;
  out.max_ulp = r.samples.max_ulp;
  if (!r.samples.divergent.empty()) {
    const int32_t step = r.samples.divergent.front();
    StepDivergence d;
    d.plan = plan_step(step);
    // Steps count from 1 and the series from 0, so step 1 is read at index 0.
    d.baseline = r.ref[static_cast<size_t>(step - 1)];
    d.run = r.test[static_cast<size_t>(step - 1)];
    // A NaN has no ulp distance, so `ulp` stays 0 and `has_ulp` tells that apart from a real
    // distance.
    d.has_ulp = !std::isnan(d.baseline) && !std::isnan(d.run);
    if (d.has_ulp) d.ulp = ulp_distance(d.baseline, d.run);
    out.first = d;
  }
  if (r.listing) {
    out.listing_lines = r.listing->lines;
    out.listing_by_values = !r.listing->same_layout();
    out.listing_differing =
        out.listing_by_values ? r.listing->differing_values : r.listing->differing_lines;
    if (r.listing->first) {
      const ListingDifference& f = *r.listing->first;
      out.listing_first = ListingPlace{f.line, f.step, f.statement, f.label, f.ref, f.test};
    }
  }
  drop_series(out.result);
  return out;
}

}  // namespace sstwalk::kit
