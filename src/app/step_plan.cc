#include "app/step_plan.h"

namespace sstwalk {
namespace {

// Months of the bracket wrap around the year: 0 is December, 13 is January.
int32_t wrap_low(int32_t month) { return month <= 0 ? kMonthsInYear : month; }
int32_t wrap_high(int32_t month) { return month > kMonthsInYear ? 1 : month; }

// The day from which the bracket is the current and the next month:
// half the month's length plus one (16.5, 16.0, 15.0 or 15.5).
float mid_month_threshold(const MonthLengths& lengths, int32_t month) {
  const float half = static_cast<float>(lengths[month]) * 0.5f;
  return half + 1.0f;
}

}  // namespace

StepPlan plan_step(int32_t NTSD) {
  StepPlan plan;
  plan.NTSD = NTSD;
  // NTSD * 90 in wrapping 32-bit arithmetic (it never wraps for 1..kStepCount).
  const int32_t elapsed_seconds =
      static_cast<int32_t>(static_cast<uint32_t>(NTSD) * static_cast<uint32_t>(kStepSeconds));
  plan.elapsed_hours = elapsed_seconds / kSecondsPerHour;

  plan.date = getdate(CalendarDate{kStartYear, kStartMonth, kStartDay, 0}, plan.elapsed_hours);

  // The time loop's own month table. February is set afresh on every step, so a
  // table built per call reads exactly as one kept across steps.
  MonthLengths lengths;
  lengths.set_february_for(plan.date.year);

  plan.YR = kStartYear;
  plan.MON = plan.date.month;
  plan.DAY = static_cast<float>(plan.date.day);
  plan.mid_threshold = mid_month_threshold(lengths, plan.MON);

  int32_t MA = plan.MON - 1;
  if (plan.DAY >= plan.mid_threshold) MA = plan.MON;
  int32_t MB = MA + 1;
  plan.MA_raw = MA;
  plan.MB_raw = MB;
  MA = wrap_low(MA);
  MB = wrap_high(MB);
  plan.MA = MA;
  plan.MB = MB;

  plan.INITSST = kInitSst;
  // January before its threshold: MA came to 12 by wrapping and lies a year back.
  // The threshold is recomputed by the same two operations, so it is the same value.
  if (MA == 12 && mid_month_threshold(lengths, plan.MON) > plan.DAY) {
    plan.CALC = static_cast<float>(MA - plan.INITSST - 12);
  } else {
    plan.CALC = static_cast<float>(MA - plan.INITSST);
  }

  const float slot_real = static_cast<float>(plan.INITSST) + plan.CALC;
  int32_t IMESS = static_cast<int32_t>(slot_real);  // truncates toward zero
  int32_t IMESSS = IMESS + 1;
  plan.IMESS_raw = IMESS;
  plan.IMESSS_raw = IMESSS;
  plan.IMESS = wrap_low(IMESS);
  plan.IMESSS = wrap_high(IMESSS);

  float day_shift = static_cast<float>(lengths[MA]) * 0.5f;
  day_shift = day_shift - 1.0f;
  if (MA == plan.MON) {
    day_shift = 0.0f - day_shift;
    day_shift = day_shift - 2.0f;
  }
  plan.day_shift = day_shift;

  const float s = day_shift + plan.DAY;
  const float twice_s = s + s;
  const float span = static_cast<float>(lengths[MA] + lengths[MB]);
  plan.FB = twice_s / span;
  plan.FA = 1.0f - plan.FB;
  return plan;
}

}  // namespace sstwalk
