/*
 * Walks the steps both runs hold, storing two values for each and summarising those whose bits
 * differ.
 */
#include "kit/core/compare/run_difference.h"

#include <algorithm>
#include <cmath>

#include "kit/core/values/real_values.h"

namespace sstwalk::kit {

RunDifference run_difference(std::span<const float> ref, std::span<const float> test) {
  RunDifference d;
  d.ref_steps = ref.size();
  d.test_steps = test.size();
  const size_t n = std::min(ref.size(), test.size());
  d.ulp.resize(n);
  d.difference.resize(n);
  for (size_t k = 0; k < n; ++k) {
    const float a = ref[k];
    const float b = test[k];
    const bool has_nan = std::isnan(a) || std::isnan(b);
    // A NaN step stores 0, like an equal one; nan_steps tells them apart when the bits differ.
    d.ulp[k] = has_nan ? 0 : ulp_distance(a, b);
    d.difference[k] = b - a;
    // Both arrays are already filled, so equal steps have entries too.
    if (float_bits(a) == float_bits(b)) continue;
    const auto step = static_cast<int32_t>(k + 1);
    ++d.differing;
    if (d.first_divergence == 0) d.first_divergence = step;
    if (has_nan) d.nan_steps.push_back(step);
    d.max_ulp = std::max(d.max_ulp, d.ulp[k]);
  }
  return d;
}

}  // namespace sstwalk::kit
