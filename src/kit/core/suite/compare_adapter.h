// Two complete runs compared with the kit's own comparison, reduced to the
// facts a suite reports.
//
// This is the only place where the suite speaks the comparison API
// (kit/core/compare/run_compare.h): compare_outputs builds its options, calls
// it and copies what the suite needs out of its result, so a change of that
// API is met here alone.
//
// Contract of compare_outputs(baseline, run, inputs):
//   - `baseline` and `run` are directories holding a run's record file and
//     kListingFile (kit/core/suite/run_files.h); both are compared, records
//     bit for bit and the listing value by value, without a tolerance.
//   - `inputs` (may be empty) is the baseline's inputs directory: with it the
//     divergent steps are recomputed under the blend rules and `cause` names
//     the rule the run follows ("fma_p", "fma_q", "double", "exact") when it
//     follows one; otherwise `cause` is the comparison's kind of cause
//     ("weights", "values", "inputs", "identical", "structure").
//   - A structural fault of either side (a missing, cut or misframed record
//     file, a listing not laid out as sstwalk's, different lengths) sets
//     `fault` to the comparison's sentence; nothing else is filled then.
//   - `first` is the first divergent step decoded (its step plan, both
//     samples, their ulp distance), empty when the records agree;
//     `listing_first` the first differing listing line, when one differs.
//
// Example: the example inputs' baseline against a run of a build that
//   contracts multiply-add: identical false, steps 132480, divergent 23039,
//   max_ulp 1, cause "fma_p", first->step 1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/step_plan.h"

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
  bool identical = false;
  std::string fault;
  size_t steps = 0;      // records compared
  size_t divergent = 0;  // steps whose samples differ
  size_t nan = 0;        // of them, NaN against a number or two NaN payloads
  uint64_t max_ulp = 0;
  std::string cause;
  double share = 0.0;  // of the divergent steps that follow `cause`'s rule
  std::optional<StepDivergence> first;
  int64_t listing_lines = 0, listing_differing = 0;
  bool listing_by_values = false;  // the listings are in different layouts: values, not lines, counted
  uint64_t stopped_after = 0;      // the run stops after this step (0: it does not stop early)
  uint64_t baseline_steps = 0;
  uint64_t damaged = 0;            // damaged or cut records in either file
  std::optional<ListingPlace> listing_first;
};

OutputComparison compare_outputs(const std::string& baseline, const std::string& run,
                                 const std::string& inputs);

}  // namespace sstwalk::kit
