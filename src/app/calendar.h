// Calendar stepping: a start date plus whole elapsed hours gives a date and hour.
//
// Contract:
//   - getdate(start_year, start_month, start_day, elapsed_hours,
//             year, month, day, hour) writes only its four outputs and always returns.
//   - All arithmetic is 32-bit signed with truncating division; it wraps on overflow
//     (two's complement) instead of being undefined.
//   - Hours of 24 or more are turned into whole days (day += hours / 24, hour =
//     hours % 24); fewer hours, negative ones included, leave the date as it is and
//     come back unchanged as the hour.
//   - Days beyond the current month's length are carried forward month by month,
//     the year advancing after December. February has 29 days in every year
//     divisible by 4 (no century rule: 1900 and 2100 are leap years), taken for the
//     year current at that point of the walk. A day of 0 or less is returned as is,
//     never borrowed from the previous month.
//   - start_month must lie in 1..12 (it indexes the month table); it is not
//     validated beyond a debug assert.
//
// Example: 2007-11-15 + 1128 hours gives 2008-01-01, hour 0; 2007-11-45 + 0 hours
//   gives 2007-12-15, hour 0.
#ifndef SSTWALK_APP_CALENDAR_H
#define SSTWALK_APP_CALENDAR_H

#include <array>
#include <cassert>
#include <cstdint>

namespace sstwalk {

struct CalendarDate {
  int32_t year = 0;
  int32_t month = 0;  // 1..12
  int32_t day = 0;    // day of month
  int32_t hour = 0;   // hour of day

  friend bool operator==(const CalendarDate&, const CalendarDate&) = default;
};

// Months of the calendar year, numbered 1 to 12.
inline constexpr int32_t kMonthsInYear = 12;

// Leap rule of the model calendar: every fourth year, no century exception.
constexpr bool is_leap_year(int32_t year) { return year % 4 == 0; }

// A month-length table. Each user keeps its own copy and sets February for the
// year it is working in before reading it.
struct MonthLengths {
  std::array<int32_t, kMonthsInYear> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

  // Sets February's entry to 29 when `year` is a leap year, else 28.
  void set_february_for(int32_t year) { days[1] = is_leap_year(year) ? 29 : 28; }

  // Length of month 1..12 as the table stands.
  int32_t operator[](int32_t month) const {
    assert(month >= 1 && month <= kMonthsInYear);
    return days[static_cast<std::size_t>(month - 1)];
  }
};

void getdate(int32_t start_year, int32_t start_month, int32_t start_day,
             int32_t elapsed_hours, int32_t& year, int32_t& month, int32_t& day,
             int32_t& hour);

// The same walk, with the result as one value; start.hour is not used.
CalendarDate getdate(const CalendarDate& start, int32_t elapsed_hours);

}  // namespace sstwalk

#endif  // SSTWALK_APP_CALENDAR_H
