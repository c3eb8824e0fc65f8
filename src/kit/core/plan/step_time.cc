/*
 * Converts a step number to elapsed seconds and, by adding these to the start date, to a printed
 * calendar time.
 */
#include "kit/core/plan/step_time.h"

#include <chrono>
#include <cstdio>

#include "app/step_plan.h"

namespace sstwalk::kit {

int64_t step_seconds(int32_t step) { return static_cast<int64_t>(step) * kStepSeconds; }

std::string step_time_text(int32_t step) {
  using namespace std::chrono;
  const sys_days origin = year{kStartYear} / kStartMonth / kStartDay;
  const sys_seconds at = origin + seconds{step_seconds(step)};
  // Cutting to the whole day leaves a time of day from 0 up to 24 h: step 960 is 86400 s, so the
  // next day at 00:00:00.
  const sys_days day = floor<days>(at);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> clock{at - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02lld:%02lld:%02lld", int(ymd.year()),
                unsigned(ymd.month()), unsigned(ymd.day()),
                static_cast<long long>(clock.hours().count()),
                static_cast<long long>(clock.minutes().count()),
                static_cast<long long>(clock.seconds().count()));
  return text;
}

}  // namespace sstwalk::kit
