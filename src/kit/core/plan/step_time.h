// Model time of a step, in the true calendar.
//
// Contract:
//   - Step n (1..132480) lies n x 90 s after 2007-11-15 00:00:00; step 1 is
//     2007-11-15 00:01:30, step 960 2007-11-16 00:00:00, step 132480
//     2008-04-01 00:00:00.
//   - step_seconds(n) = n * 90, the seconds since the start instant.
//   - step_time_text(n): "YYYY-MM-DD hh:mm:ss" with the true year (the
//     listing's YR always shows 2007). The model's calendar (February 29 days
//     in every year divisible by 4) and the Gregorian calendar agree on every
//     date of the run.
//   - The listing's date is getdate's (whole hours only); this is the instant
//     itself, with its minutes and seconds.
#pragma once

#include <cstdint>
#include <string>

namespace sstwalk::kit {

inline constexpr const char* kTimeOrigin = "2007-11-15 00:00:00";

int64_t step_seconds(int32_t step);
std::string step_time_text(int32_t step);

}  // namespace sstwalk::kit
