/*
 * Decides whether two binary32 values match: identical bits first, then the NaN rules, then the
 * chosen tolerance.
 */
#include "kit/core/values/tolerance.h"

#include <cmath>

#include "kit/core/values/real_values.h"

namespace sstwalk::kit {

double abs_difference(float ref, float test) {
  return std::fabs(static_cast<double>(test) - static_cast<double>(ref));
}

bool within(float ref, float test, const Tolerance& tolerance) {
  if (float_bits(ref) == float_bits(test)) return true;
  if (std::isnan(ref) && std::isnan(test)) return tolerance.any_nan;
  if (std::isnan(ref) || std::isnan(test)) return false;
  // No NaN gets this far, which ulp_distance requires.
  switch (tolerance.kind) {
    case ToleranceKind::none: return false;
    case ToleranceKind::ulp: return ulp_distance(ref, test) <= tolerance.ulp;
    case ToleranceKind::abs: return abs_difference(ref, test) <= tolerance.value;
    // Scaled by ref alone, so swapping the arguments can change the answer; a zero ref matches
    // only zeros.
    case ToleranceKind::rel:
      return abs_difference(ref, test) <= tolerance.value * std::fabs(static_cast<double>(ref));
  }
  return false;
}

}  // namespace sstwalk::kit
