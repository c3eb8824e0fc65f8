/*
 * Checks the conversion of a start date plus elapsed hours into a calendar date, and the month
 * table with its simple leap rule. A table of cases runs through both forms of getdate and pins
 * the edges: month and year ends, start days outside the month, and negative hours. A separate
 * test sets February for a range of years. The last test compares getdate with a calendar counted
 * day by day, which shares no code with the month table, so an error in that table can't hide in
 * both.
 */
#include "app/calendar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>

namespace sstwalk {

// Declared in the namespace of CalendarDate, not the unnamed one, so that argument-dependent
// lookup finds it when GoogleTest prints a failed comparison.
std::ostream& operator<<(std::ostream& os, const CalendarDate& d) {
  return os << d.year << '-' << d.month << '-' << d.day << " h" << d.hour;
}

namespace {

struct GetdateCase {
  const char* what;
  CalendarDate start;  // hour unused
  int32_t elapsed_hours;
  CalendarDate expected;
};

// Whole days are added first and then carried month by month. For 1128 hours, 47 days make
// November 62; less 30 is December 32, less 31 is January 1. Negative hours take no days away and
// stay as they are in the hour.
const GetdateCase kGetdateCases[] = {
    {"start instant", {2007, 11, 15, 0}, 0, {2007, 11, 15, 0}},
    {"last hour of the first day", {2007, 11, 15, 0}, 23, {2007, 11, 15, 23}},
    {"first hour of the next day", {2007, 11, 15, 0}, 24, {2007, 11, 16, 0}},
    {"hours beyond whole days", {2007, 11, 15, 0}, 24 * 3 + 7, {2007, 11, 18, 7}},
    {"last day of November", {2007, 11, 15, 0}, 24 * 15, {2007, 11, 30, 0}},
    {"first day of December", {2007, 11, 15, 0}, 24 * 16, {2007, 12, 1, 0}},
    {"month and year change in one call", {2007, 11, 15, 0}, 1128, {2008, 1, 1, 0}},
    {"29-day February 2008 crossed", {2007, 11, 15, 0}, 3312, {2008, 4, 1, 0}},
    {"29 February 2008 reached", {2007, 11, 15, 0}, 24 * 106, {2008, 2, 29, 0}},
    {"leap year February end", {2008, 2, 28, 0}, 48, {2008, 3, 1, 0}},
    {"common year February end", {2007, 2, 28, 0}, 24, {2007, 3, 1, 0}},
    {"no century rule: 2100 is leap", {2100, 2, 28, 0}, 24, {2100, 2, 29, 0}},
    {"no century rule: 1900 is leap", {1900, 2, 28, 0}, 24, {1900, 2, 29, 0}},
    {"February of the year reached by the walk", {2007, 12, 1, 0}, 24 * 90, {2008, 2, 29, 0}},
    {"start day beyond the month carried forward", {2007, 11, 45, 0}, 0, {2007, 12, 15, 0}},
    {"start day beyond the year carried forward", {2007, 12, 63, 0}, 0, {2008, 2, 1, 0}},
    {"negative hours leave the date", {2007, 11, 15, 0}, -1, {2007, 11, 15, -1}},
    {"large negative hours leave the date", {2007, 11, 15, 0}, -100, {2007, 11, 15, -100}},
    {"most negative hours", {2007, 11, 15, 0}, std::numeric_limits<int32_t>::min(),
     {2007, 11, 15, std::numeric_limits<int32_t>::min()}},
    {"day 0 is not borrowed", {2007, 11, 0, 0}, 0, {2007, 11, 0, 0}},
    {"negative day is not borrowed", {2007, 3, -5, 0}, 5, {2007, 3, -5, 5}},
    {"negative day moved by whole days only", {2007, 3, -5, 0}, 48, {2007, 3, -3, 0}},
};

TEST(Getdate, TableOfCases) {
  for (const GetdateCase& c : kGetdateCases) {
    SCOPED_TRACE(c.what);
    // Preset to -1 so that an output left unwritten doesn't pass for a valid date.
    int32_t year = -1, month = -1, day = -1, hour = -1;
    getdate(c.start.year, c.start.month, c.start.day, c.elapsed_hours, year, month, day,
            hour);
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas.
    EXPECT_EQ((CalendarDate{year, month, day, hour}), c.expected);
    // The value form walks the same calendar and ignores the start's hour.
    CalendarDate start = c.start;
    start.hour = 13;
    EXPECT_EQ(getdate(start, c.elapsed_hours), c.expected);
  }
}

TEST(MonthLengths, LeapRuleHasNoCenturyException) {
  struct Row {
    int32_t year;
    int32_t february;
  };
  // Divisibility by 4 alone decides, also for year 0 and below: -4 % 4 is 0, while -1 % 4 is -1 in
  // C++ and so gives 28 days.
  const Row rows[] = {{2007, 28}, {2008, 29}, {1900, 29}, {2000, 29},
                      {2100, 29}, {2101, 28}, {0, 29},    {-4, 29}, {-1, 28}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.year);
    MonthLengths lengths;
    lengths.set_february_for(r.year);
    EXPECT_EQ(lengths[2], r.february);
    EXPECT_EQ(lengths[1], 31);
    EXPECT_EQ(lengths[11], 30);
    EXPECT_EQ(lengths[12], 31);
  }
  MonthLengths table;
  table.set_february_for(2008);
  table.set_february_for(2007);  // set again for another year: not sticky
  EXPECT_EQ(table[2], 28);
}

// Walks 140 years day by day with an independent day counter and checks every
// day against getdate from the start instant, covering the year ends and the
// leap years 2008, 2012, ..., 2100 (a leap year here), 2104, ...
TEST(Getdate, AgreesWithDayByDayWalkOverManyYears) {
  // 51100 days, which ends on 2147-10-11, since the 35 leap days aren't counted in; the largest
  // hour count, 1226404, is far inside int32_t.
  constexpr int32_t kDays = 140 * 365;
  CalendarDate expected{2007, 11, 15, 0};
  for (int32_t n = 0; n <= kDays; ++n) {
    // Each step adds a day and also changes the hour: n = 25 gives 601 hours, which is 10 December
    // at hour 1.
    const int32_t hours = 24 * n + n % 24;
    expected.hour = n % 24;
    const CalendarDate got = getdate(CalendarDate{2007, 11, 15, 0}, hours);
    ASSERT_EQ(got, expected) << "after " << n << " days";

    // Next day, counted independently of MonthLengths.
    const bool leap = expected.year % 4 == 0;
    int32_t month_days = 31;
    if (expected.month == 2) month_days = leap ? 29 : 28;
    if (expected.month == 4 || expected.month == 6 || expected.month == 9 ||
        expected.month == 11)
      month_days = 30;
    if (++expected.day > month_days) {
      expected.day = 1;
      if (++expected.month > 12) {
        expected.month = 1;
        ++expected.year;
      }
    }
  }
}

}  // namespace
}  // namespace sstwalk
