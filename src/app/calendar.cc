/*
 * Surplus hours become days first, then the days are carried month by month on local copies; the
 * struct overload delegates to the same walk.
 */
#include "app/calendar.h"

namespace sstwalk {
namespace {

// 32-bit two's-complement addition: the model's integers wrap rather than trap.
int32_t add_wrapping(int32_t a, int32_t b) {
  // Unsigned addition wraps by definition, where signed overflow would be undefined.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

constexpr int32_t kHoursPerDay = 24;

}  // namespace

void getdate(int32_t start_year, int32_t start_month, int32_t start_day,
             int32_t elapsed_hours, int32_t& year, int32_t& month, int32_t& day,
             int32_t& hour) {
  int32_t y = start_year;
  int32_t m = start_month;
  int32_t d = start_day;
  int32_t h = elapsed_hours;

  if (h >= kHoursPerDay) {
    const int32_t whole_days = h / kHoursPerDay;
    d = add_wrapping(d, whole_days);
    h = h - kHoursPerDay * whole_days;
  }

  // getdate's own table; February follows the year being walked.
  MonthLengths lengths;
  lengths.set_february_for(y);
  // The strict comparison keeps a month's last day in place. From November 15 plus 47 days, 62 -
  // 30 leaves 32 in December, and 32 - 31 leaves January 1.
  while (d > lengths[m]) {
    d -= lengths[m];
    m += 1;
    if (m == 13) {
      m = 1;
      y = add_wrapping(y, 1);
      // The table must match the new year before the loop condition reads February again.
      lengths.set_february_for(y);
    }
  }

  year = y;
  month = m;
  day = d;
  hour = h;
}

CalendarDate getdate(const CalendarDate& start, int32_t elapsed_hours) {
  CalendarDate out;
  getdate(start.year, start.month, start.day, elapsed_hours, out.year, out.month,
          out.day, out.hour);
  return out;
}

}  // namespace sstwalk
