/*
 * One pass puts each value in one class; while `finite` is 0, the next finite value seeds both min
 * and max.
 */
#include "kit/value_summary.h"

#include <cmath>

namespace sstwalk::kit {

ValueSummary summarize_values(std::span<const float> values) {
  ValueSummary s;
  for (const float v : values) {
    if (std::isnan(v)) {
      ++s.nan;
    } else if (std::isinf(v)) {
      ++(v > 0.0f ? s.pos_inf : s.neg_inf);
    } else {
      if (s.finite == 0 || v < s.min) s.min = v;
      if (s.finite == 0 || v > s.max) s.max = v;
      ++s.finite;
    }
  }
  return s;
}

}  // namespace sstwalk::kit
