/*
 * Runs one comparison of two run directories and copies its result into the smaller form a suite
 * reports. A fault ends the copying at once and leaves the other fields at their defaults, so
 * callers must look at `fault` before they take a false `identical` for a difference.
 */
#include "kit/core/suite/compare_adapter.h"

#include <cmath>

#include "kit/core/compare/run_compare.h"
#include "kit/core/files/path_in.h"
#include "kit/core/suite/run_files.h"
#include "kit/core/values/real_values.h"

namespace sstwalk::kit {

OutputComparison compare_outputs(const std::string& baseline, const std::string& run,
                                 const std::string& inputs) {
  CompareOptions options;
  options.ref = baseline;
  options.test = run;
  options.listings = {path_in(baseline, kListingFile), path_in(run, kListingFile)};
  options.inputs = inputs;
  const CompareResult r = compare_runs(options);

  OutputComparison out;
  out.fault = r.fault;
  if (!r.fault.empty()) return out;
  // Same values in another listing layout are no difference for a suite, as
  // for compare.
  out.identical = r.within_tolerance();
  out.baseline_steps = r.ref_count;
  // Set only when the run is the side that ends early; a shorter baseline leaves it 0.
  if (r.stopped == Which::test) out.stopped_after = r.common;
  out.damaged = r.damaged_count + (r.ref_cut ? 1 : 0) + (r.test_cut ? 1 : 0);
  out.steps = r.samples.compared;
  out.divergent = r.samples.divergent.size();
  out.nan = r.samples.nan_mismatches + r.samples.nan_payloads;
  out.max_ulp = r.samples.max_ulp;
  out.cause =
      r.cause.variant ? std::string(rule_name(*r.cause.variant)) : std::string(cause_name(r.cause.kind));
  out.share = r.cause.share;
  if (!r.samples.divergent.empty()) {
    const int32_t step = r.samples.divergent.front();
    StepDivergence d;
    d.plan = plan_step(step);
    // Steps count from 1 and samples from index 0, so step 1 is read at index 0.
    d.baseline = r.ref[static_cast<size_t>(step - 1)];
    d.run = r.test[static_cast<size_t>(step - 1)];
    d.has_ulp = !std::isnan(d.baseline) && !std::isnan(d.run);
    if (d.has_ulp) d.ulp = ulp_distance(d.baseline, d.run);
    out.first = d;
  }
  if (r.listing) {
    out.listing_lines = r.listing->lines;
    // This flag chooses the unit of the count below: values when the layouts differ, lines when
    // they agree.
    out.listing_by_values = !r.listing->same_layout();
    out.listing_differing =
        out.listing_by_values ? r.listing->differing_values : r.listing->differing_lines;
    if (r.listing->first) {
      const ListingDifference& f = *r.listing->first;
      // Filled by position, so the order must follow ListingPlace's fields.
      out.listing_first = ListingPlace{f.line, f.step, f.statement, f.label, f.ref, f.test};
    }
  }
  return out;
}

}  // namespace sstwalk::kit
