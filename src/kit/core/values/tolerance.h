// When two binary32 values count as equal: bit for bit, or within a
// tolerance. The records' comparison and the listing's share it.
//
// Contract of within(ref, test, tolerance):
//   - Two values with the same bit pattern are within any tolerance (two
//     NaNs with the same bits included).
//   - Otherwise both must be numbers (not NaN) and: kind ulp, ulp_distance
//     <= ulp (+0 and -0 are 0 apart, kit/core/values/real_values.h); abs,
//     |test - ref| <= value; rel, |test - ref| <= value * |ref| (numpy's
//     allclose with no absolute part); none, never. Differences are taken in
//     double precision, where they are exact (abs_difference).
//   - A NaN against a number is never within a tolerance; two NaNs with
//     different bits are within it only with `any_nan` (any NaN matches any
//     NaN, whatever its sign and payload).
//   - Pure.
//
// Example: within(2.0f, nextafter(2.0f, 3.0f), {.kind = ToleranceKind::ulp,
//   .ulp = 1}) is true; with the default tolerance it is false.
#pragma once

#include <cstdint>

namespace sstwalk::kit {

enum class ToleranceKind : uint8_t { none, ulp, abs, rel };

struct Tolerance {
  ToleranceKind kind = ToleranceKind::none;
  uint64_t ulp = 0;      // for ToleranceKind::ulp
  double value = 0.0;    // for abs and rel
  bool any_nan = false;  // two NaNs match whatever their bits
};

// |test - ref| in double precision, where it is exact.
double abs_difference(float ref, float test);

bool within(float ref, float test, const Tolerance& tolerance);

}  // namespace sstwalk::kit
