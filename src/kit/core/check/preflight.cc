/*
 * Passes one Prediction through the three checks in the order sstwalk meets the files; a failure
 * outranks an unknown in would_complete.
 */
#include "kit/core/check/preflight.h"

#include "kit/core/check/prediction.h"

namespace sstwalk::kit {

Preflight run_preflight(const std::string& directory, const char* for016) {
  Prediction p;
  check_monthly(p, directory);
  check_start_time(p, directory);
  check_unit16(p, directory, for016);
  if (p.failed) {
    p.out.would_complete = false;
  } else if (!p.unknown) {
    p.out.would_complete = true;
  }
  return std::move(p.out);
}

}  // namespace sstwalk::kit
