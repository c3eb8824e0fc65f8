// What a set of 32-bit reals holds: how many of each kind, and the range of
// the finite ones.
//
// Contract:
//   - summarize_values(values) counts NaNs (any payload), +Inf, -Inf and
//     finite values, and gives the smallest and largest finite value (-0.0 and
//     +0.0 compare equal; whichever comes first is kept).
//   - With no finite value, `finite` is 0 and `min`/`max` are 0.
//   - Pure; no real arithmetic, only comparisons.
//
// Example: {1.5f, NaN, -Inf, 0.5f} gives finite 2, nan 1, neg_inf 1,
//   pos_inf 0, min 0.5f, max 1.5f.
#pragma once

#include <cstddef>
#include <span>

namespace sstwalk::kit {

struct ValueSummary {
  size_t finite = 0;
  size_t nan = 0;
  size_t pos_inf = 0;
  size_t neg_inf = 0;
  float min = 0.0f;
  float max = 0.0f;

  size_t non_finite() const { return nan + pos_inf + neg_inf; }
};

ValueSummary summarize_values(std::span<const float> values);

}  // namespace sstwalk::kit
