/*
 * Walks two sample series in one pass and sorts each pair whose bits differ into one of four kinds
 * before it applies the tolerance. The counts, maxima and histogram therefore cover tolerated
 * pairs too, while the divergent list and its runs hold just the pairs beyond the tolerance.
 */
#include "kit/core/compare/sample_diff.h"

#include <cmath>

#include "kit/core/values/real_values.h"

namespace sstwalk::kit {
namespace {

// The result indexes ulp_histogram and kNames alike, so the bounds and the names must change
// together: 15 gives 2, 16 gives 3.
size_t ulp_class(uint64_t ulp) {
  if (ulp <= 1) return 0;
  if (ulp == 2) return 1;
  if (ulp <= 15) return 2;
  if (ulp <= 255) return 3;
  return 4;
}

}  // namespace

const char* ulp_class_name(size_t k) {
  static constexpr const char* kNames[kUlpClasses] = {"1", "2", "3-15", "16-255", "more"};
  return k < kUlpClasses ? kNames[k] : "";
}

SampleDiff compare_samples(std::span<const float> ref, std::span<const float> test,
                           const Tolerance& tolerance, std::span<const uint8_t> skip) {
  SampleDiff d;
  const size_t common = ref.size() < test.size() ? ref.size() : test.size();
  for (size_t k = 0; k < common; ++k) {
    if (!skip.empty() && skip[k] != 0) {
      ++d.skipped;
      continue;
    }
    ++d.compared;
    const float r = ref[k];
    const float t = test[k];
    if (float_bits(r) == float_bits(t)) continue;
    ++d.differing;
    const auto step = static_cast<int32_t>(k + 1);
    if (d.first_differing == 0) d.first_differing = step;
    const bool r_nan = std::isnan(r);
    const bool t_nan = std::isnan(t);
    if (r_nan || t_nan) d.nan_steps.push_back(step);
    if (r_nan && t_nan) {
      ++d.nan_payloads;
    } else if (r_nan || t_nan) {
      ++d.nan_mismatches;
    } else if (r == t) {
      // The bits differ here, so == can hold only for +0 against -0.
      ++d.signed_zeros;
    } else {
      ++d.values;
      const uint64_t ulp = ulp_distance(r, t);
      const double diff = abs_difference(r, t);
      if (ulp > d.max_ulp) {
        d.max_ulp = ulp;
        d.max_ulp_step = step;
      }
      // The strict > keeps the earliest step on a tie.
      if (d.max_abs_step == 0 || diff > d.max_abs) {
        d.max_abs = diff;
        d.max_abs_step = step;
      }
      ++d.ulp_histogram[ulp_class(ulp)];
    }
    if (within(r, t, tolerance)) continue;
    d.divergent.push_back(step);
    // Divergent steps 4, 5 and 7 give the runs {4, 5} and {7, 7}.
    if (!d.runs.empty() && d.runs.back().last == step - 1) {
      d.runs.back().last = step;
    } else {
      d.runs.push_back({step, step});
    }
  }
  return d;
}

}  // namespace sstwalk::kit
