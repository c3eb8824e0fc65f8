// Two runs' sample series compared step by step.
//
// Contract of compare_samples(ref, test, tolerance), (value k - 1 is the
// sample of step k):
//   - A pair is equal when its bit patterns are (two NaNs with the same bits
//     are equal). Every other pair differs and is counted by kind: NaN against
//     a number, two NaNs with different bits, +0 against -0, or two numbers.
//   - A differing pair is within the tolerance as within() of
//     kit/core/values/tolerance.h says (--ulp N, --abs X, --rel X; two NaNs
//     of other bits only with `any_nan`). Without a tolerance every
//     differing pair is divergent.
//   - The divergent steps (differing and not within the tolerance) are listed
//     in order and grouped into runs of consecutive steps.
//   - Over every differing pair of numbers: the largest ulp distance and the
//     largest absolute difference with their (first) steps, and the histogram
//     of ulp distances in the classes 1, 2, 3-15, 16-255, 256 and more
//     (+0 against -0 is counted as a signed zero, not in the histogram).
//   - `first_differing` is the first step whose bit patterns differ, whatever
//     the tolerance (0 when none); `nan_steps` lists the differing steps
//     where either sample is NaN (no ulp distance exists there).
//   - Series of different lengths are compared over the steps both hold.
//   - Pure; allocates only the lists of steps and runs.
//
// Example: ref {1, 2, 3, 4}, test {1, nextafter(2, 3), 3, NaN} without a
//   tolerance: 2 differing (1 value, 1 NaN against a number), divergent steps
//   {2, 4}, runs {2..2}, {4..4}, max_ulp 1 at step 2, histogram {1: 1}.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "kit/core/values/tolerance.h"

namespace sstwalk::kit {

struct DivergentRun {
  int32_t first = 0;
  int32_t last = 0;
  int32_t count() const { return last - first + 1; }
};

// Classes of the ulp histogram: 1, 2, 3-15, 16-255, 256 and more.
inline constexpr size_t kUlpClasses = 5;
const char* ulp_class_name(size_t k);

struct SampleDiff {
  size_t compared = 0;
  size_t skipped = 0;
  size_t differing = 0;       // bit patterns differ
  size_t values = 0;          // two numbers
  size_t signed_zeros = 0;    // +0 against -0
  size_t nan_payloads = 0;    // two NaNs, different bits
  size_t nan_mismatches = 0;  // NaN against a number
  int32_t first_differing = 0;     // 0 when none
  std::vector<int32_t> nan_steps;  // differing steps where either sample is NaN
  std::vector<int32_t> divergent;  // steps beyond the tolerance, in order
  std::vector<DivergentRun> runs;
  int32_t max_ulp_step = 0;   // 0 when no two numbers differ
  uint64_t max_ulp = 0;
  int32_t max_abs_step = 0;
  double max_abs = 0.0;
  std::array<size_t, kUlpClasses> ulp_histogram{};

  bool identical() const { return differing == 0; }
  bool within_tolerance() const { return divergent.empty(); }
};

// `skip` (empty, or one entry per common step) marks steps that are not
// compared (a damaged record in either run); `skipped` counts them.
SampleDiff compare_samples(std::span<const float> ref, std::span<const float> test,
                           const Tolerance& tolerance, std::span<const uint8_t> skip = {});

}  // namespace sstwalk::kit
