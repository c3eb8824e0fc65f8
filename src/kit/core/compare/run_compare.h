// Two sstwalk runs compared: records, listings and the likely cause.
//
// Contract of compare_runs(options):
//   - REF and TEST are record files or run directories (holding fort.16 and,
//     when present, listing.txt). Listings are compared when given
//     (`listings`), or when both directories hold listing.txt.
//   - Structural faults come first and are never tolerated: a record file
//     that is missing, cut, misframed or holds a record that is not one 4-byte
//     sample; a different record count, or more records than sstwalk's
//     132480 steps; a listing that is missing or not laid out as sstwalk's; a
//     listing that covers another number of steps than its record file; an
//     inputs directory that cannot be read. Any of them sets `fault` (one
//     sentence naming the file and the place) and the comparison stops there.
//   - Otherwise `samples` holds the record comparison (kit/core/compare/sample_diff.h),
//     `first` and `last` the first and last divergent steps decoded (plan,
//     both samples, ulp, absolute and relative difference), `runs` every run
//     of divergent steps with what the step plan does where it begins and
//     ends (run_boundary),
//     `listing` the listing comparison (kit/core/listing/listing_diff.h) when listings were
//     compared, and `cause` what is known of the cause:
//       weights    the listings differ in a step's lines (dates, months or
//                  weights: the calendar or the weight logic);
//       inputs     only the echoed start-time value differs, or with
//                  test_inputs some slot that a step of the run blends (by
//                  the step plan: 10, 11, 12, 1, 2, 3, 4 in a full run) has
//                  another value at (30, 30);
//       values     the records differ and the listings agree (or were not
//                  given): the blend or the inputs;
//       identical  nothing differs.
//     With `inputs`, every divergent step is recomputed from the inputs'
//     values at (30, 30) under the four blend rules (kit/core/compare/blend_rules.h):
//     `test_matches` / `ref_matches` count the steps where each run's sample
//     has the bits of each rule; `variant` is the rule TEST matches on most
//     divergent steps (none when it matches none), `share` that count over the
//     divergent steps. With `test_inputs` as well, `slots` lists every slot
//     whose value at (30, 30) differs, and `test_own_exact` counts the
//     divergent steps where TEST is the exact blend of its own inputs.
//   - The cause carries every fact its wording needs (where the listings'
//     first difference stands against the step plan, whether a blended slot
//     differs, whether REF is the exact blend of the inputs, ...), so that a
//     report is a pure rendering of the result.
//
// Example: REF a run of the example inputs, TEST the same inputs with slot 11
//   changed at (30, 30): no listing difference, divergent steps where slot 11
//   is blended with a non-zero weight, cause `inputs` when test_inputs is
//   given (slot 11 listed), else `values`.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/compare/blend_rules.h"
#include "kit/core/listing/listing_diff.h"
#include "kit/core/compare/sample_diff.h"
#include "app/step_plan.h"

namespace sstwalk::kit {

struct CompareOptions {
  std::string ref, test;
  std::vector<std::string> listings;  // none, or REF's and TEST's listing
  std::string inputs, test_inputs;    // directories, empty when not given
  Tolerance tolerance;
};

enum class CauseKind : uint8_t { identical, weights, values, inputs, structure };

std::string_view cause_name(CauseKind kind);

// What changes in the step plan from step - 1 to step: nothing; the first
// step; past the last step; the bracket (MA and MB move: the mid-month
// threshold); or only the slot numbers as printed before wrapping (as on
// January 1).
enum class PlanBoundary : uint8_t { none, start, end, bracket, slot };

PlanBoundary run_boundary(int32_t step, int32_t steps);
std::string_view boundary_name(PlanBoundary b);  // "start", "end", "bracket", "slot", ""

// A run of divergent steps with what the plan does at its two ends.
struct RunView {
  DivergentRun run;
  PlanBoundary begins = PlanBoundary::none;  // at run.first
  PlanBoundary ends = PlanBoundary::none;    // at run.last + 1
};

// A divergent step decoded: its plan and both samples.
struct DecodedStep {
  int32_t step = 0;
  StepPlan plan;
  float ref = 0.0f, test = 0.0f;
  bool has_ulp = false;  // neither sample is NaN
  uint64_t ulp = 0;
  double abs = 0.0, rel = 0.0;
};

struct SlotDifference {
  int32_t slot = 0;
  float ref = 0.0f;
  float test = 0.0f;
  bool blended = false;  // some step of the run blends this slot
};

// Where the listings' first difference stands against sstwalk's step plan.
enum class PlanAgreement : uint8_t {
  not_known,     // no planned text there (the echo), or no difference
  follows_both,  // both texts are the plan's (a difference elsewhere in the line)
  test_departs,  // REF prints the plan, TEST does not
  ref_departs,   // TEST prints the plan, REF does not
  neither,       // neither prints the plan
};

// Every fact the cause's wording needs, worked out once.
struct Cause {
  CauseKind kind = CauseKind::identical;
  // weights: the listings differ in a step's lines.
  PlanAgreement plan = PlanAgreement::not_known;
  size_t records_differing = 0;            // also for weights
  // inputs
  bool blended_slot_differs = false;       // some slot the run blends differs at (30, 30)
  std::vector<SlotDifference> slots;       // with test_inputs
  bool test_inputs_read = false;
  size_t test_own_exact = 0;               // with test_inputs
  size_t divergent = 0;                    // divergent steps
  // values
  bool listings_compared = false;
  bool within_tolerance = false;           // every record difference within the tolerance
  bool recomputed = false;                 // --inputs was given
  std::optional<BlendRule> variant;        // the rule TEST matches best
  double share = 0.0;                      // its matches over the divergent steps
  RuleMatches test_matches, ref_matches;   // over the divergent steps
  bool ref_not_exact = false;              // REF is not the exact blend of the inputs everywhere
};

struct CompareResult {
  std::string ref_records, test_records;   // the record files read
  std::string ref_listing, test_listing;   // empty when not compared
  std::string listing_note;                // why listings were not compared, if so
  std::string fault;                       // a structural fault, empty when none
  size_t ref_count = 0, test_count = 0;
  std::vector<float> ref, test;            // the samples
  SampleDiff samples;
  std::optional<DecodedStep> first, last;  // the first and last divergent steps
  std::vector<RunView> runs;               // every run of divergent steps
  std::optional<ListingDiff> listing;
  Cause cause;
  Tolerance tolerance;

  bool identical() const;
  bool within_tolerance() const;
};

CompareResult compare_runs(const CompareOptions& options);

}  // namespace sstwalk::kit
