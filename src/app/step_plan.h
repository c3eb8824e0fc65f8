// The plan of one time step: date, bracketing months, slots and blend weights.
//
// Contract:
//   - plan_step(NTSD) is a pure function of the step number (1..kStepCount): it
//     returns every value the step's diagnostic statements print and the blend
//     needs, and does no I/O.
//   - Step NTSD lies NTSD * 90 s after 2007-11-15 00 h; only whole hours count
//     (32-bit integer arithmetic, truncating division). The date comes from getdate.
//   - The calendar year is used only for February's length in the step's own month
//     table (separate from getdate's, February reset every step). After that the
//     step works in the start year: YR is always 2007.
//   - Every real operation is one binary32 operation, rounded to nearest-even on
//     its own, in this order (no fused multiply-add, no wider intermediates):
//       mid_threshold = float(len(MON)) * 0.5f + 1.0f        (two operations)
//       MA = DAY >= mid_threshold ? MON : MON - 1;  MB = MA + 1
//       CALC = float(MA - 11 - 12) when MA == 12 and mid_threshold > DAY (January
//              before its threshold), else float(MA - 11); integers subtracted first
//       IMESS = trunc(float(11) + CALC);  IMESSS = IMESS + 1
//       day_shift = float(len(MA)) * 0.5f - 1.0f;
//                   if MA == MON: day_shift = (0.0f - day_shift) - 2.0f
//       s = day_shift + DAY;  FB = (s + s) / float(len(MA) + len(MB));  FA = 1.0f - FB
//     MA/MB and IMESS/IMESSS are wrapped into 1..12 (<= 0 -> 12, > 12 -> 1); the raw
//     values before wrapping are kept too, as they are printed.
//   - Afterwards IMESS == MA and IMESSS == MB (both in 1..12), and FA == 1.0f - FB.
//
// Example: step 1 is 2007-11-15 (DAY 15.0 < 16.0): MA 10, MB 11, CALC -1.0,
//   IMESS 10, IMESSS 11, FB = 59.0f / 61.0f = 0x3F779B47, FA = 0x3D064B90.
#ifndef SSTWALK_APP_STEP_PLAN_H
#define SSTWALK_APP_STEP_PLAN_H

#include <cstdint>

#include "app/calendar.h"

namespace sstwalk {

// Constants of the time loop.
inline constexpr int32_t kStartYear = 2007;
inline constexpr int32_t kStartMonth = 11;
inline constexpr int32_t kStartDay = 15;
inline constexpr int32_t kStepCount = 132480;  // 2007-11-15 00 h to 2008-04-01 00 h
inline constexpr int32_t kStepSeconds = 90;
inline constexpr int32_t kSecondsPerHour = 3600;
inline constexpr int32_t kInitSst = kStartMonth;  // base of the slot computation
// The blend reads slots 1 to kBlendedSlots, the calendar months; slots 13 to
// 24 are loaded and never read.
inline constexpr int32_t kBlendedSlots = kMonthsInYear;

// Every value of one step, named after the labels printed before them.
struct StepPlan {
  int32_t NTSD = 0;
  int32_t elapsed_hours = 0;
  CalendarDate date;  // as getdate returned it; date.year only sets February
  int32_t YR = kStartYear;
  int32_t MON = 0;
  float DAY = 0.0f;
  float mid_threshold = 0.0f;
  int32_t MA_raw = 0;  // printed after "MA2"; may be 0
  int32_t MB_raw = 0;  // may be 13
  int32_t MA = 0;      // wrapped, 1..12
  int32_t MB = 0;      // wrapped, 1..12
  int32_t INITSST = kInitSst;
  float CALC = 0.0f;
  int32_t IMESS_raw = 0;   // may be 0
  int32_t IMESSS_raw = 0;  // may be 13
  int32_t IMESS = 0;       // slot weighted by FA, 1..12
  int32_t IMESSS = 0;      // slot weighted by FB, 1..12
  float day_shift = 0.0f;
  float FA = 0.0f;
  float FB = 0.0f;
};

StepPlan plan_step(int32_t NTSD);

}  // namespace sstwalk

#endif  // SSTWALK_APP_STEP_PLAN_H
