// How a test run's samples differ from a reference run's, step by step.
//
// Contract:
//   - run_difference(ref, test) walks the steps both runs hold (the shorter
//     length; `ref_steps`/`test_steps` keep both lengths).
//   - Per step k (index k - 1): `ulp[k-1]` the ulp distance of test from ref
//     (ulp_distance, counted across zero; 0 when either is NaN) and
//     `difference[k-1]` = test - ref, one binary32 subtraction (NaN or an
//     infinity when the values are).
//   - A step differs when the two bit patterns differ. `differing` counts
//     them, `first_divergence` is the first such step (1-based; 0 when none),
//     `nan_steps` lists the differing steps where either sample is NaN (no ulp
//     distance exists there), `max_ulp` is the largest distance.
//   - Pure; nothing is read.
//
// Example: ref {280, 281, 282}, test {280, nextafter(281, +inf), 282} give
//   ulp {0, 1, 0}, difference {0, 3.0517578e-05, 0}, differing 1,
//   first_divergence 2, max_ulp 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sstwalk::kit {

struct RunDifference {
  size_t ref_steps = 0;
  size_t test_steps = 0;
  std::vector<uint64_t> ulp;
  std::vector<float> difference;
  size_t differing = 0;
  int32_t first_divergence = 0;
  std::vector<int32_t> nan_steps;
  uint64_t max_ulp = 0;

  size_t common() const { return ulp.size(); }
};

RunDifference run_difference(std::span<const float> ref, std::span<const float> test);

}  // namespace sstwalk::kit
