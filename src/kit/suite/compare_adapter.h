// Two complete runs compared with the kit's own comparison, reduced to the
// facts a suite reports.
//
// This is the only place where the suite builds the comparison's options
// (kit/core/compare/run_compare.h): compare_outputs calls compare_runs as
// `sstkit compare BASELINE RUN --inputs INPUTS` does, keeps its result
// (`result`) without the per-step series, so that the suite names the cause
// with compare's own cause (the kind, the blend rule or the tie, its
// sentence), and copies the short facts a suite line gives.
//
// Contract of compare_outputs(baseline, run, inputs, policy):
//   - `baseline` (REF) and `run` (TEST) are directories holding a run's
//     record file and kListingFile (kit/suite/run_files.h); both are
//     compared, the records bit for bit, or within `policy.ulp` ulp with
//     RecordsRule::ulp, two NaNs of any bits matching with NanRule::any (the
//     comparison's Tolerance, kit/core/compare/sample_diff.h); the listings
//     value by value, never under the tolerance. ListingRule::bytes is the
//     verdict's to apply (kit/suite/verdict.h): it compares the files.
//   - `within_policy`: nothing differs beyond what the policy lets pass (the
//     records within it, no damaged or missing record, the listings' values
//     the same, maybe in another layout).
//   - `inputs` (may be empty) is the baseline's inputs directory: with it the
//     divergent steps are recomputed under the blend rules.
//   - `run_listing`, when given, is the file read as the run's listing in
//     place of its kListingFile (a run kept small has none; a file of the
//     same bytes stands in for it).
//   - `result` is compare_runs' result with its per-step series emptied
//     (samples, skipped steps, divergent steps and runs, NaN steps): its
//     cause, listing comparison, damage and stop remain, which is what the
//     cause's sentence and JSON read.
//   - A structural fault of either side (a missing, cut or misframed record
//     file, a listing not laid out as sstwalk's, different lengths) sets
//     `fault` to the comparison's sentence; nothing else but `result` (whose
//     cause is then `structure`) is filled.
//   - `first` is the first divergent step decoded (its step plan, both
//     samples, their ulp distance), empty when the records agree;
//     `listing_first` the first differing listing line, when one differs.
//
// Example: the example inputs' baseline against a run of a build that
//   contracts multiply-add: within_policy false, steps 132480, divergent
//   23039, max_ulp 1, result.cause.kind values with variant fma_p, first->step
//   1; with policy.records ulp and policy.ulp 1, within_policy true.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/step_plan.h"
#include "kit/core/compare/run_compare.h"
#include "kit/suite/suite_file.h"

namespace sstwalk::kit {

struct StepDivergence {
  StepPlan plan;  // plan.NTSD is the step
  float baseline = 0.0f, run = 0.0f;
  bool has_ulp = false;  // false when either is NaN
  uint64_t ulp = 0;
};

struct ListingPlace {
  int64_t line = 0;
  int32_t step = 0;       // 0 for the two header lines
  std::string statement;  // "grid size", "echo", "95", ...
  std::string label, baseline, run;
};

struct OutputComparison {
  bool within_policy = false;
  std::string fault;
  size_t steps = 0;      // records compared
  size_t divergent = 0;  // steps whose samples differ
  size_t nan = 0;        // of them, NaN against a number or two NaN payloads
  uint64_t max_ulp = 0;
  std::optional<StepDivergence> first;
  int64_t listing_lines = 0, listing_differing = 0;
  bool listing_by_values = false;  // the listings are in different layouts: values, not lines, counted
  uint64_t stopped_after = 0;      // the run stops after this step (0: it does not stop early)
  uint64_t baseline_steps = 0;
  uint64_t damaged = 0;            // damaged or cut records in either file
  std::optional<ListingPlace> listing_first;
  CompareResult result;  // without its per-step series
};

OutputComparison compare_outputs(const std::string& baseline, const std::string& run,
                                 const std::string& inputs, const EquivalencePolicy& policy = {},
                                 const std::string& run_listing = "");

}  // namespace sstwalk::kit
