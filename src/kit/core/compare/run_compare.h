// Two sstwalk runs compared: records, listings and the likely cause.
//
// Contract of compare_runs(options):
//   - REF and TEST are record files or run directories (holding fort.16 and,
//     when present, listing.txt). Listings are compared when given
//     (`listings`), or when both directories hold listing.txt.
//   - Faults that leave nothing to compare set `error` (one sentence naming
//     the file and the place) and `error_code` (compare.unreadable,
//     compare.not_a_run, compare.not_a_listing, compare.listing_layout,
//     compare.inputs_unreadable), and the comparison stops there: a record file
//     that cannot be read or is not a run's record file at all (no whole
//     framing, more records than sstwalk's 132480 steps), a listing that
//     cannot be read or does not begin as sstwalk's listing, an inputs
//     directory that cannot be read.
//   - Runs as ports and disks leave them are compared as far as they go
//     (kit/core/runs/run_series.h): the steps both record files hold
//     (`common`), skipping the steps whose record is damaged in either
//     (`damaged`, with file, index, offset and what is wrong; a cut last
//     record is named too). When one run holds fewer records, `stopped` says
//     which, after which step, decoded (`stop_step`: time, slots, weights and
//     the last sample), and `next_step` what the longer run holds after it.
//   - `samples` holds the record comparison over the common steps
//     (kit/core/compare/sample_diff.h), `first` and `last` the first and last
//     divergent steps decoded (plan, both samples, ulp, absolute and relative
//     difference), `runs` every run of divergent steps with what the step
//     plan does where it begins and ends (run_boundary) and whether it stands
//     alone (`isolated`: steps with the same slots and weights before or
//     after it agree, which no build and no input can make).
//   - `listing` is the listing comparison (kit/core/listing/listing_diff.h),
//     value by value, over the steps both listings hold, under the tolerance
//     unless `listing_exact` asks for the values themselves; `listing_stop` says
//     for each run whether its listing and its record file stop at the same
//     step.
//   - `cause` is what is known of the cause, with every fact its wording
//     needs, so that a report is a pure rendering of the result:
//       weights    the listings' values differ in a step (dates, months or
//                  weights: the calendar or the weight logic), whatever
//                  blend rule the records follow;
//       nan_bits   every differing pair of samples is two NaNs with other
//                  bits (sign or payload) and nothing else differs in the
//                  records: the processors' NaN rules differ;
//       inputs     only the echoed start-time value differs, or with
//                  test_inputs some slot that a step of the run blends (by
//                  the step plan: 10, 11, 12, 1, 2, 3, 4 in a full run) has
//                  another value at (30, 30);
//       isolated   every divergent step stands alone: the record file was
//                  changed after the run, or the machine corrupted it;
//       values     the records differ and the listings agree (or were not
//                  given): the blend or the inputs;
//       damaged    the whole records agree, some are damaged;
//       stopped    the common steps agree, one run stops early;
//       identical  nothing differs;
//       structure  a fault.
//     With `inputs`, every divergent step is recomputed from the inputs'
//     values at (30, 30) under the four blend rules
//     (kit/core/compare/blend_rules.h): `test_matches` / `ref_matches` count
//     the steps where each run's sample has the bits of each rule;
//     `candidates` are the rules TEST matches on most divergent steps
//     (`matched` of them each; none when it matches none), `variant` the one
//     candidate when there is one alone (none on a tie), `share` `matched`
//     over the divergent steps, and `distinct_computations` how many
//     different computations the candidates are on the divergent steps (1
//     when they give the same bits on every one: the records cannot tell
//     them apart). With `test_inputs`
//     as well, `slots` lists every slot whose value at (30, 30) differs, and
//     `test_own_exact` counts the divergent steps where TEST is the exact
//     blend of its own inputs.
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

#include "app/step_plan.h"
#include "kit/core/compare/blend_rules.h"
#include "kit/core/compare/sample_diff.h"
#include "kit/core/listing/listing_diff.h"
#include "kit/core/runs/run_series.h"

namespace sstwalk::kit {

struct CompareOptions {
  std::string ref, test;
  std::vector<std::string> listings;  // none, or REF's and TEST's listing
  std::string inputs, test_inputs;    // directories, empty when not given
  Tolerance tolerance;
  bool listing_exact = false;         // the listings' values compared without the tolerance
  bool layout = false;                // the listings must be in sstwalk's layout
};

enum class CauseKind : uint8_t {
  identical, weights, nan_bits, values, inputs, isolated, damaged, stopped, structure
};
inline constexpr CauseKind kCauseKinds[] = {
    CauseKind::identical, CauseKind::weights,  CauseKind::nan_bits,
    CauseKind::values,    CauseKind::inputs,   CauseKind::isolated,
    CauseKind::damaged,   CauseKind::stopped,  CauseKind::structure};

std::string_view cause_name(CauseKind kind);

// What changes in the step plan from step - 1 to step: nothing; the first
// step; past the last step; the bracket (MA and MB move: the mid-month
// threshold); or only the slot numbers as printed before wrapping (as on
// January 1).
enum class PlanBoundary : uint8_t { none, start, end, bracket, slot };

PlanBoundary run_boundary(int32_t step, int32_t steps);
std::string_view boundary_name(PlanBoundary b);  // "start", "end", "bracket", "slot", ""

// Divergent runs of at most this many steps may stand alone; the neighbours
// looked at lie within this many steps (an hour of model time: the steps of
// one hour share their slots and weights).
inline constexpr int32_t kIsolatedRunSteps = 8;
inline constexpr int32_t kIsolatedNeighbourSteps = 40;

// A run of divergent steps with what the plan does at its two ends.
struct RunView {
  DivergentRun run;
  PlanBoundary begins = PlanBoundary::none;  // at run.first
  PlanBoundary ends = PlanBoundary::none;    // at run.last + 1
  bool isolated = false;
};

// A step decoded: its plan and both samples (`has_test` false past the end
// of the shorter run).
struct DecodedStep {
  int32_t step = 0;
  StepPlan plan;
  float ref = 0.0f, test = 0.0f;
  bool has_ref = true, has_test = true;
  bool has_ulp = false;  // both present, neither NaN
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
  follows_both,  // both texts are the plan's (a difference elsewhere in the statement)
  test_departs,  // REF prints the plan, TEST does not
  ref_departs,   // TEST prints the plan, REF does not
  neither,       // neither prints the plan
};

enum class Which : uint8_t { none, ref, test };
std::string_view which_name(Which w);  // "", "REF", "TEST"

struct DamagedRun {
  Which file = Which::none;
  DamagedRecord record;
};

// For one run: the steps its record file and its listing hold.
struct ListingStop {
  uint64_t records = 0;
  int32_t listing_steps = 0;
  bool same() const { return records == static_cast<uint64_t>(listing_steps); }
};

// Every fact the cause's wording needs, worked out once.
struct Cause {
  CauseKind kind = CauseKind::identical;
  // weights: the listings differ in a step's values.
  PlanAgreement plan = PlanAgreement::not_known;
  size_t records_differing = 0;
  // inputs
  bool blended_slot_differs = false;       // some slot the run blends differs at (30, 30)
  std::vector<SlotDifference> slots;       // with test_inputs
  bool test_inputs_read = false;
  size_t test_own_exact = 0;               // with test_inputs
  size_t divergent = 0;                    // divergent steps
  // nan_bits
  size_t nan_samples = 0;                  // pairs of NaNs with different bits
  // isolated
  size_t isolated_steps = 0;               // divergent steps that stand alone
  // values
  bool listings_compared = false;
  bool listing_values_agree = false;       // the listings' values agree (maybe in another layout)
  int listing_digits = 0;                  // when they agree only to this many digits, else 0
  bool within_tolerance = false;           // every record difference within the tolerance
  bool recomputed = false;                 // --inputs was given
  std::vector<BlendRule> candidates;       // the rules TEST matches best, in kBlendRules' order
  std::optional<BlendRule> variant;        // the one candidate, when there is one alone
  size_t matched = 0;                      // the divergent steps each candidate matches
  double share = 0.0;                      // `matched` over the divergent steps
  size_t distinct_computations = 0;        // different computations among the candidates
  RuleMatches test_matches, ref_matches;   // over the divergent steps
  bool ref_not_exact = false;              // REF is not the exact blend of the inputs everywhere
  // damaged, stopped
  uint64_t damaged = 0;                    // damaged records in both files
  Which stopped = Which::none;
  uint64_t stopped_after = 0;
};

struct CompareResult {
  std::string ref_records, test_records;   // the record files read
  std::string ref_listing, test_listing;   // empty when not compared
  std::string listing_note;                // why listings were not compared, if so
  std::string error;                       // a fault, empty when none
  std::string error_code;                  // its machine code ("compare.not_a_run", ...)
  size_t ref_count = 0, test_count = 0;    // records (steps) each file holds
  size_t common = 0;                       // steps both hold
  std::vector<float> ref, test;            // the samples
  std::vector<uint8_t> skipped;            // 1 where a common step is damaged in either file
  std::vector<DamagedRun> damaged;         // the first damaged records of both files
  uint64_t damaged_count = 0;
  std::optional<CutRecord> ref_cut, test_cut;
  Which stopped = Which::none;             // the run that holds fewer records
  std::optional<DecodedStep> stop_step;    // its last step
  std::optional<DecodedStep> next_step;    // the step after it in the longer run
  SampleDiff samples;
  std::optional<DecodedStep> first, last;  // the first and last divergent steps
  std::vector<RunView> runs;               // every run of divergent steps
  std::optional<ListingDiff> listing;
  ListingStop ref_stop, test_stop;         // when listings were compared
  Cause cause;
  Tolerance tolerance;

  bool identical() const;
  bool within_tolerance() const;
};

CompareResult compare_runs(const CompareOptions& options);

}  // namespace sstwalk::kit
