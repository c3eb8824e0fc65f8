/*
 * Compares the sample records of two runs, and their listings when both can be found, and settles
 * on one kind of cause for what differs. CompareResult carries the state from stage to stage:
 * compare_runs fills the samples, counts and skipped marks, compare_samples and compare_listings
 * add the differences, describe_divergence places the divergent runs against the step plan, and
 * find_cause reads all of it. That order matters, because cause_kind relies on the isolated steps
 * that describe_divergence sums. Monthly inputs, when given, refine the cause by recomputing the
 * divergent steps. A failure sets error and the structure kind.
 */
#include "kit/core/compare/run_compare.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/step_plan.h"
#include "kit/core/files/path_in.h"
#include "kit/core/runs/run_series.h"
#include "kit/core/values/real_values.h"

namespace sstwalk::kit {
namespace {

bool is_directory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// stat follows links, so a link counts as what it leads to and a dangling one as absent; anything
// reachable that is not a directory passes.
bool is_file(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Equal bits are not equal values: a NaN matches an identical NaN here, while 0.0 and -0.0 differ.
bool same_bits(float a, float b) { return float_bits(a) == float_bits(b); }

// Sets both listing paths, or leaves both empty and says why in listing_note; compare_runs relies
// on this when it tests ref_listing alone. A given pair wins over the lookup, which needs both
// runs to be directories.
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
  const std::string ref_listing = path_in(o.ref, kRunListingName);
  const std::string test_listing = path_in(o.test, kRunListingName);
  const bool ref_has = is_file(ref_listing), test_has = is_file(test_listing);
  if (ref_has && test_has) {
    r.ref_listing = ref_listing;
    r.test_listing = test_listing;
  } else if (ref_has || test_has) {
    r.listing_note = "not compared: only " + (ref_has ? ref_listing : test_listing) + " exists";
  } else {
    r.listing_note = "not compared: neither directory holds " + std::string(kRunListingName);
  }
}

// Judges by the first listing difference alone: the side whose text equals the planned text kept
// to the plan, and the other one departs. Without planned text nothing can be said.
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

// Also serves a step that only one run holds: that run's value is filled in and the distances keep
// their defaults. Steps count from 1, and r.ref and r.test must already hold the samples.
DecodedStep decode_step(const CompareResult& r, int32_t step) {
  DecodedStep v;
  v.step = step;
  v.plan = plan_step(step);
  const auto k = static_cast<size_t>(step - 1);
  v.has_ref = k < r.ref.size();
  v.has_test = k < r.test.size();
  if (v.has_ref) v.ref = r.ref[k];
  if (v.has_test) v.test = r.test[k];
  if (!v.has_ref || !v.has_test) return v;
  // A NaN has no place in the ordering of floats, so no ulp distance is taken when either side is
  // one.
  v.has_ulp = !std::isnan(v.ref) && !std::isnan(v.test);
  if (v.has_ulp) v.ulp = ulp_distance(v.ref, v.test);
  v.abs = std::fabs(static_cast<double>(v.test) - static_cast<double>(v.ref));
  v.rel = v.abs / std::fabs(static_cast<double>(v.ref));
  // With both values zero the division above is 0/0, a NaN, so equal values are set to 0. A
  // difference from a zero reference stays infinite.
  if (v.abs == 0.0) v.rel = 0.0;
  return v;
}

// The slots and weights of a step: steps that share them give the same
// sample in any build, from any inputs.
struct PlanKey {
  int32_t IMESS = 0, IMESSS = 0;
  // The weights are held as bits so that the defaulted comparison is exact.
  uint32_t FA = 0, FB = 0;
  bool operator==(const PlanKey&) const = default;
};

PlanKey key_of(int32_t step) {
  const StepPlan p = plan_step(step);
  return {p.IMESS, p.IMESSS, float_bits(p.FA), float_bits(p.FB)};
}

// A short run of divergent steps stands alone when each of its steps has a
// step with the same slots and weights nearby that agrees.
bool stands_alone(const CompareResult& r, const DivergentRun& run,
                  const std::vector<uint8_t>& divergent) {
  if (run.count() > kIsolatedRunSteps) return false;
  const auto common = static_cast<int32_t>(r.common);
  // One step without an agreeing twin rejects the whole run, since its difference may then belong
  // to its slots and weights rather than to the single record.
  for (int32_t step = run.first; step <= run.last; ++step) {
    const PlanKey key = key_of(step);
    bool agreeing = false;
    for (int32_t d = 1; d <= kIsolatedNeighbourSteps && !agreeing; ++d) {
      for (const int32_t n : {step - d, step + d}) {
        if (n < 1 || n > common) continue;
        const auto k = static_cast<size_t>(n - 1);
        // A divergent neighbour shows no agreement and a skipped one was not comparable. The
        // skipped marks are empty when both files are whole, so that is tested before indexing.
        if (divergent[k] != 0 || (!r.skipped.empty() && r.skipped[k] != 0)) continue;
        if (key_of(n) == key) {
          agreeing = true;
          break;
        }
      }
    }
    if (!agreeing) return false;
  }
  return true;
}

// The divergent steps decoded and their runs placed against the plan.
void describe_divergence(CompareResult& r) {
  const SampleDiff& d = r.samples;
  const auto steps = static_cast<int32_t>(r.common);
  if (!d.divergent.empty()) {
    r.first = decode_step(r, d.divergent.front());
    r.last = decode_step(r, d.divergent.back());
  }
  // One flag per common step, at index step - 1, lets stands_alone test a neighbour without
  // searching the list of divergent steps.
  std::vector<uint8_t> divergent(r.common, 0);
  for (const int32_t step : d.divergent) divergent[static_cast<size_t>(step - 1)] = 1;
  r.runs.reserve(d.runs.size());
  for (const DivergentRun& run : d.runs) {
    // The closing boundary is asked for the step after the run: a run over steps 7 to 9 looks at
    // the change from 9 to 10, and a run that reaches the last common step gets `end`.
    r.runs.push_back({run, run_boundary(run.first, steps), run_boundary(run.last + 1, steps),
                      stands_alone(r, run, divergent)});
    if (r.runs.back().isolated) r.cause.isolated_steps += static_cast<size_t>(run.count());
  }
}

// The counts the cause is read from: records, divergent steps, damage,
// where a run stopped, and how the listings agree.
void count_for_cause(CompareResult& r) {
  Cause& c = r.cause;
  c.records_differing = r.samples.differing;
  c.divergent = r.samples.divergent.size();
  c.listings_compared = r.listing.has_value();
  c.within_tolerance = r.samples.within_tolerance();
  c.damaged = r.damaged_count;
  c.stopped = r.stopped;
  // stop_step stays unset when the runs share no record, which gives 0 here.
  c.stopped_after = r.stop_step ? static_cast<uint64_t>(r.stop_step->step) : 0;
  c.nan_samples = r.samples.nan_payloads;
  if (r.listing) {
    c.plan = plan_agreement(*r.listing);
    c.listing_values_agree = r.listing->differing_values == 0 && !r.listing->label_fault;
    if (c.listing_values_agree && r.listing->layout_only) c.listing_digits = r.listing->coarser_digits;
  }
}

// The kind of the cause, the first that applies in the order of the kinds.
CauseKind cause_kind(const CompareResult& r) {
  const Cause& c = r.cause;
  const bool steps_differ = r.listing && r.listing->differing_steps > 0;
  const bool header_differs = r.listing && r.listing->header_differs;
  // Listing evidence comes before the samples: a step with other weights can change its sample
  // too, and the tests below would then call it `values`.
  if (steps_differ || (r.listing && r.listing->label_fault)) return CauseKind::weights;
  // Each differing record must be a NaN payload difference: 5 of 5 gives nan_bits, while 4 of 5
  // goes on to the tests below.
  if (r.samples.differing > 0 && r.samples.nan_payloads == r.samples.differing) {
    return CauseKind::nan_bits;
  }
  if (c.divergent > 0 && c.isolated_steps == c.divergent) return CauseKind::isolated;
  // Differences inside the tolerance leave no divergent step, yet the samples are not identical,
  // so they still count as `values`.
  if (c.divergent > 0 || !r.samples.identical()) return CauseKind::values;
  if (header_differs) return CauseKind::inputs;
  if (r.damaged_count > 0 || r.ref_cut || r.test_cut) return CauseKind::damaged;
  if (r.stopped != Which::none || (r.listing && r.listing->ref_steps != r.listing->test_steps)) {
    return CauseKind::stopped;
  }
  return CauseKind::identical;
}

// The divergent steps recomputed from REF's inputs under each blend rule:
// which rules TEST and REF follow.
void recompute_divergent(const SampleInputs& ref_in, CompareResult& r) {
  Cause& c = r.cause;
  c.recomputed = true;
  c.test_matches = match_rules(ref_in, r.samples.divergent, r.test);
  c.ref_matches = match_rules(ref_in, r.samples.divergent, r.ref);
  for (const size_t n : c.test_matches.matched) c.matched = std::max(c.matched, n);
  // Rules can tie: counts of 0, 7, 7 and 3 give matched = 7, two candidates and no variant, and
  // distinct_computations then tells whether the two differ at all on these steps. The test for
  // matched > 0 keeps four zeros from naming all the rules.
  for (size_t k = 0; k < std::size(kBlendRules) && c.matched > 0; ++k) {
    if (c.test_matches.matched[k] == c.matched) c.candidates.push_back(kBlendRules[k]);
  }
  if (c.candidates.size() == 1) c.variant = c.candidates.front();
  c.distinct_computations = distinct_computations(ref_in, c.candidates, r.samples.divergent);
  if (c.test_matches.steps > 0) {
    c.share = static_cast<double>(c.matched) / static_cast<double>(c.test_matches.steps);
  }
  // Index 0 is the exact rule. TEST's step count serves for REF as well, because divergent steps
  // lie within the records both runs hold.
  c.ref_not_exact = c.ref_matches.matched[0] != c.test_matches.steps;
}

// The slots whose value at the sample point differs between REF's and
// TEST's inputs, whether a common step blends them, and how many divergent
// steps TEST's own inputs give exactly; a blended slot that differs makes
// a `values` cause `inputs`.
void compare_inputs(const SampleInputs& ref_in, const SampleInputs& test_in, CompareResult& r) {
  Cause& c = r.cause;
  c.test_inputs_read = true;
  // Indexed by slot number, so entry 0 stays unused.
  std::array<bool, kMonthlySlots + 1> blended{};
  for (int32_t step = 1; static_cast<size_t>(step) <= r.common; ++step) {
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
  // Only `values` is replaced; a kind with stronger evidence, such as weights or isolated, stands.
  // The kind must therefore be set before this runs.
  if (c.blended_slot_differs && c.kind == CauseKind::values) c.kind = CauseKind::inputs;
}

void find_cause(const CompareOptions& o, CompareResult& r) {
  count_for_cause(r);
  r.cause.kind = cause_kind(r);
  // The kind found from the counts is the answer when no inputs are given; test_inputs is looked
  // at only after REF's inputs have been read.
  if (o.inputs.empty()) return;
  const SampleInputs ref_in = load_sample_inputs(o.inputs);
  if (!ref_in.ok()) {
    r.error = "--inputs: " + ref_in.error;
    r.error_code = "compare.inputs_unreadable";
    return;
  }
  recompute_divergent(ref_in, r);
  if (o.test_inputs.empty()) return;
  const SampleInputs test_in = load_sample_inputs(o.test_inputs);
  if (!test_in.ok()) {
    r.error = "--test-inputs: " + test_in.error;
    r.error_code = "compare.inputs_unreadable";
    return;
  }
  compare_inputs(ref_in, test_in, r);
}

void add_damage(CompareResult& r, const RunRecords& run, Which which) {
  // The kept list is shared by both runs and capped, so REF, added first, may fill it;
  // damaged_count still totals the damage of both.
  for (const DamagedRecord& d : run.damaged) {
    if (r.damaged.size() < kKeptDamaged) r.damaged.push_back({which, d});
  }
  r.damaged_count += run.damaged_count;
  if (run.cut) (which == Which::ref ? r.ref_cut : r.test_cut) = run.cut;
}

}  // namespace

// The kind that breaks out shares the final return with any value outside the enumeration; having
// no default lets a compiler warn about an enumerator without a case.
std::string_view cause_name(CauseKind kind) {
  switch (kind) {
    case CauseKind::identical: return "identical";
    case CauseKind::weights: return "weights";
    case CauseKind::nan_bits: return "nan_bits";
    case CauseKind::values: return "values";
    case CauseKind::inputs: return "inputs";
    case CauseKind::isolated: return "isolated";
    case CauseKind::damaged: return "damaged";
    case CauseKind::stopped: return "stopped";
    case CauseKind::structure: break;
  }
  return "structure";
}

std::string_view which_name(Which w) {
  switch (w) {
    case Which::none: return "";
    case Which::ref: return "REF";
    case Which::test: break;
  }
  return "TEST";
}

// Names what changes between step - 1 and step. The two ends are settled first, so the plan is not
// asked about a step before 1 or past `steps`.
PlanBoundary run_boundary(int32_t step, int32_t steps) {
  if (step <= 1) return PlanBoundary::start;
  if (step > steps) return PlanBoundary::end;
  const StepPlan before = plan_step(step - 1);
  const StepPlan now = plan_step(step);
  // A bracket change is tested before the raw slots, so a step where both change is reported as
  // `bracket`.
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

// Listings that were not compared do not count against the runs; damage, a cut or a differing
// record count does.
bool CompareResult::identical() const {
  return error.empty() && samples.identical() && damaged_count == 0 && !ref_cut && !test_cut &&
         stopped == Which::none && (!listing || listing->identical());
}

// The tolerance excuses differences in values only: a cut, damage or an early stop still fails.
// Listings need the same values here, not full identity.
bool CompareResult::within_tolerance() const {
  return error.empty() && samples.within_tolerance() && damaged_count == 0 && !ref_cut &&
         !test_cut && stopped == Which::none && (!listing || listing->same_values());
}

CompareResult compare_runs(const CompareOptions& o) {
  CompareResult r;
  r.tolerance = o.tolerance;
  // Moves r out, so r must not be used after a call; each call is itself the return value.
  auto fault = [&r](std::string why, const char* code) {
    r.error = std::move(why);
    r.error_code = code;
    r.cause.kind = CauseKind::structure;
    return std::move(r);
  };
  RunRecords ref = read_run_records(o.ref);
  RunRecords test = read_run_records(o.test);
  r.ref_records = ref.path;
  r.test_records = test.path;
  // Both files are checked for reading errors before either is checked for emptiness, so an
  // unreadable TEST is reported ahead of an empty REF.
  for (const RunRecords* run : {&ref, &test}) {
    if (!run->ok()) {
      return fault(run->error, run->structural ? "compare.not_a_run" : "compare.unreadable");
    }
  }
  for (const RunRecords* run : {&ref, &test}) {
    // A file cut inside its first record has no samples either, but it is accepted and reported
    // through its cut.
    if (run->samples.empty() && !run->cut) {
      return fault(run->path + ": the record file holds no records, which no run leaves",
                   "compare.not_a_run");
    }
  }
  r.ref_count = ref.samples.size();
  r.test_count = test.samples.size();
  r.common = std::min(r.ref_count, r.test_count);
  add_damage(r, ref, Which::ref);
  add_damage(r, test, Which::test);
  // With two whole files skipped stays empty, which stands for nothing to skip. is_damaged takes
  // record numbers from 1, hence k + 1.
  if (!ref.whole() || !test.whole()) {
    r.skipped.assign(r.common, 0);
    for (size_t k = 0; k < r.common; ++k) {
      r.skipped[k] = (ref.is_damaged(k + 1) || test.is_damaged(k + 1)) ? 1 : 0;
    }
  }
  r.ref = std::move(ref.samples);
  r.test = std::move(test.samples);
  // With 100 records in REF and 80 in TEST, TEST is the one that stopped, stop_step is 80 and
  // next_step is 81, holding REF's value alone. When the common part already fills the plan there
  // is no next step to decode.
  if (r.ref_count != r.test_count) {
    r.stopped = r.ref_count < r.test_count ? Which::ref : Which::test;
    if (r.common > 0) r.stop_step = decode_step(r, static_cast<int32_t>(r.common));
    if (r.common < static_cast<size_t>(kStepCount)) {
      r.next_step = decode_step(r, static_cast<int32_t>(r.common + 1));
    }
  }
  r.samples = compare_samples(r.ref, r.test, o.tolerance, r.skipped);

  choose_listings(o, r);
  if (!r.ref_listing.empty()) {
    ListingDiff d = compare_listings(r.ref_listing, r.test_listing,
                                     o.listing_exact ? Tolerance{} : o.tolerance, o.layout);
    if (d.parse_error) return fault(d.error, d.error_code.c_str());
    // The step counts are copied before d is moved into the result.
    r.ref_stop = {r.ref_count, d.ref_steps};
    r.test_stop = {r.test_count, d.test_steps};
    r.listing = std::move(d);
  }
  describe_divergence(r);
  find_cause(o, r);
  // find_cause sets a kind from the counts before it loads inputs, so a failed load has to
  // override that kind here.
  if (!r.error.empty()) r.cause.kind = CauseKind::structure;
  return r;
}

}  // namespace sstwalk::kit
