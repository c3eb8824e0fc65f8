#include "app/step_plan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "support/bits.h"

namespace sstwalk {
namespace {


using testing::bits_of;
using testing::hex;

// Calendar day boundaries of the run: date, raw and wrapped bracket, raw slots,
// month offset and the weights as bit patterns.
struct StepRow {
  int32_t step;
  CalendarDate date;
  int32_t MA_raw, MB_raw;
  int32_t MA, MB;
  int32_t IMESS_raw, IMESSS_raw;
  float CALC;
  uint32_t FA, FB;
};

const StepRow kStepRows[] = {
    {1, {2007, 11, 15, 0}, 10, 11, 10, 11, 10, 11, -1.0f, 0x3D064B90, 0x3F779B47},
    {960, {2007, 11, 16, 0}, 11, 12, 11, 12, 11, 12, 0.0f, 0x3F800000, 0x00000000},
    {29760, {2007, 12, 16, 0}, 11, 12, 11, 12, 11, 12, 0.0f, 0x3C864B80, 0x3F7BCDA4},
    {30720, {2007, 12, 17, 0}, 12, 13, 12, 1, 12, 13, 1.0f, 0x3F7BDEF8, 0x3C842108},
    {45120, {2008, 1, 1, 0}, 0, 1, 12, 1, 0, 1, -11.0f, 0x3F000000, 0x3F000000},
    {60480, {2008, 1, 17, 0}, 1, 2, 1, 2, 1, 2, -10.0f, 0x3F7BBBBC, 0x3C888889},
    {88320, {2008, 2, 15, 0}, 1, 2, 1, 2, 1, 2, -10.0f, 0x3C888880, 0x3F7BBBBC},
    {89280, {2008, 2, 16, 0}, 2, 3, 2, 3, 2, 3, -9.0f, 0x3F7BBBBC, 0x3C888889},
    {132480, {2008, 4, 1, 0}, 3, 4, 3, 4, 3, 4, -8.0f, 0x3EFBCDA4, 0x3F02192E},
};

TEST(PlanStep, DayBoundaryTable) {
  for (const StepRow& r : kStepRows) {
    SCOPED_TRACE("step " + std::to_string(r.step));
    const StepPlan plan = plan_step(r.step);
    EXPECT_EQ(plan.NTSD, r.step);
    EXPECT_EQ(plan.date.year, r.date.year);
    EXPECT_EQ(plan.MON, r.date.month);
    EXPECT_EQ(plan.date.day, r.date.day);
    EXPECT_EQ(plan.date.hour, r.date.hour);
    EXPECT_EQ(plan.DAY, static_cast<float>(r.date.day));
    EXPECT_EQ(plan.YR, 2007);
    EXPECT_EQ(plan.INITSST, 11);
    EXPECT_EQ(plan.MA_raw, r.MA_raw);
    EXPECT_EQ(plan.MB_raw, r.MB_raw);
    EXPECT_EQ(plan.MA, r.MA);
    EXPECT_EQ(plan.MB, r.MB);
    EXPECT_EQ(plan.IMESS_raw, r.IMESS_raw);
    EXPECT_EQ(plan.IMESSS_raw, r.IMESSS_raw);
    EXPECT_EQ(plan.IMESS, r.MA);
    EXPECT_EQ(plan.IMESSS, r.MB);
    EXPECT_EQ(hex(bits_of(plan.CALC)), hex(bits_of(r.CALC)));
    EXPECT_EQ(hex(bits_of(plan.FA)), hex(r.FA));
    EXPECT_EQ(hex(bits_of(plan.FB)), hex(r.FB));
  }
}

TEST(PlanStep, WholeHoursOfTheClock) {
  struct Row {
    int32_t step;
    int32_t elapsed_hours;
    CalendarDate date;
  };
  const Row rows[] = {
      {1, 0, {2007, 11, 15, 0}},     {39, 0, {2007, 11, 15, 0}},
      {40, 1, {2007, 11, 15, 1}},    {79, 1, {2007, 11, 15, 1}},
      {80, 2, {2007, 11, 15, 2}},    {959, 23, {2007, 11, 15, 23}},
      {960, 24, {2007, 11, 16, 0}},  {45119, 1127, {2007, 12, 31, 23}},
      {45120, 1128, {2008, 1, 1, 0}}, {132480, 3312, {2008, 4, 1, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("step " + std::to_string(r.step));
    const StepPlan plan = plan_step(r.step);
    EXPECT_EQ(plan.elapsed_hours, r.elapsed_hours);
    EXPECT_EQ(plan.date.year, r.date.year);
    EXPECT_EQ(plan.date.month, r.date.month);
    EXPECT_EQ(plan.date.day, r.date.day);
    EXPECT_EQ(plan.date.hour, r.date.hour);
  }
}

// The last step of 2007-11-15 is still before November's threshold; the first of
// 2007-11-16 sits on it, where the bracket moves on and the weights are exactly
// 1.0 and +0.0.
TEST(PlanStep, BracketMovesOnBetweenSteps959And960) {
  const StepPlan before = plan_step(959);
  EXPECT_EQ(before.DAY, 15.0f);
  EXPECT_EQ(before.MA, 10);
  EXPECT_EQ(before.MB, 11);
  EXPECT_EQ(hex(bits_of(before.FA)), hex(0x3D064B90));
  EXPECT_EQ(hex(bits_of(before.FB)), hex(0x3F779B47));

  const StepPlan on = plan_step(960);
  EXPECT_EQ(on.DAY, 16.0f);
  EXPECT_EQ(on.mid_threshold, 16.0f);
  EXPECT_EQ(on.MA, 11);
  EXPECT_EQ(on.MB, 12);
  EXPECT_EQ(hex(bits_of(on.FA)), hex(0x3F800000));
  EXPECT_EQ(hex(bits_of(on.FB)), hex(0x00000000));  // +0.0, not -0.0
}

// 2/61 in exact arithmetic twice: as FA at step 1 (formed as 1 - 59/61) and as FB
// at step 1920 (divided directly). The bits differ.
TEST(PlanStep, EqualExactWeightsNeedNotHaveEqualBits) {
  const StepPlan step1 = plan_step(1);
  const StepPlan step1920 = plan_step(1920);
  EXPECT_EQ(step1920.date.month, 11);
  EXPECT_EQ(step1920.date.day, 17);
  EXPECT_EQ(step1920.MA, 11);
  EXPECT_EQ(step1920.MB, 12);
  EXPECT_EQ(hex(bits_of(step1920.FB)), hex(0x3D064B8A));
  EXPECT_EQ(hex(bits_of(step1.FA)), hex(0x3D064B90));
  EXPECT_EQ(hex(bits_of(step1920.FA)), hex(bits_of(1.0f - step1920.FB)));
}

// Month lengths counted here on their own, for the independent checks below.
int32_t days_in(int32_t month, int32_t year) {
  if (month == 2) return year % 4 == 0 ? 29 : 28;
  if (month == 4 || month == 6 || month == 9 || month == 11) return 30;
  return 31;
}

// Every step of the run against the consequences the weights and slots must obey.
// The weights are checked against their exact-arithmetic form: the numerator and
// the denominator are exact in double, and rounding a double quotient (or
// difference) of such values to float gives the correctly rounded float result,
// so only the division and the final subtraction may round.
TEST(PlanStep, EveryStepOfTheRunKeepsItsInvariants) {
  int32_t failures = 0;
  for (int32_t n = 1; n <= kStepCount && failures < 10; ++n) {
    const StepPlan p = plan_step(n);
    const auto fail = [&](const char* what) {
      ++failures;
      ADD_FAILURE() << "step " << n << ": " << what << " (MA " << p.MA << ", MB " << p.MB
                    << ", DAY " << p.DAY << ", FA " << hex(bits_of(p.FA)) << ", FB "
                    << hex(bits_of(p.FB)) << ")";
    };
    if (p.YR != 2007) fail("YR is not 2007");
    if (p.elapsed_hours != n / 40) fail("elapsed hours");
    if (p.IMESS != p.MA || p.IMESSS != p.MB) fail("slots differ from the bracket");
    if (p.IMESS_raw != p.MA_raw || p.IMESSS_raw != p.MB_raw)
      fail("raw slots differ from the raw bracket");
    if (p.IMESS < 1 || p.IMESS > 12 || p.IMESSS < 1 || p.IMESSS > 12)
      fail("slot outside 1..12");
    if (p.MB != p.MA % 12 + 1) fail("MB is not the month after MA");
    if (bits_of(p.FA) != bits_of(1.0f - p.FB)) fail("FA is not 1 - FB");
    if (!(p.FB >= 0.0f && p.FB <= 1.0f)) fail("FB outside [0, 1]");

    // The bracket moves on on day 17 of 31-day months, 16 of 30-day months and of
    // a 29-day February, 15 of a 28-day February.
    const int32_t year = p.date.year;
    const int32_t len_mon = days_in(p.MON, year);
    const int32_t move_day = len_mon == 31 ? 17 : len_mon == 30 ? 16 : len_mon == 29 ? 16 : 15;
    const bool later_half = p.date.day >= move_day;
    if (later_half != (p.MA == p.MON)) fail("bracket on the wrong side of mid-month");

    const double day = p.date.day;
    const double len_a = days_in(p.MA, year);
    const double len_b = days_in(p.MB, year);
    const double numerator =
        later_half ? 2.0 * (day - (len_mon * 0.5 + 1.0)) : 2.0 * (day + len_a * 0.5 - 1.0);
    const float fb = static_cast<float>(numerator / (len_a + len_b));
    const float fa = static_cast<float>(1.0 - static_cast<double>(fb));
    if (bits_of(p.FB) != bits_of(fb)) fail("FB differs from its exact-arithmetic form");
    if (bits_of(p.FA) != bits_of(fa)) fail("FA differs from its exact-arithmetic form");
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace sstwalk
