// Where a run's bracket and calendar month change, taken from the step plan
// sstwalk itself runs.
//
// Contract:
//   - bracket_spans(): the steps 1..kStepCount cut into runs of equal bracket
//     (MA, MB, wrapped), in step order; each span has its first and last step.
//     A new span begins exactly where plan_step(n).MA or .MB differs from step
//     n - 1's.
//   - month_spans(): the same steps cut by calendar month (the plan's date,
//     with its true year), so the first span is November 2007 from step 1.
//   - Both are pure and always give the same result; nothing is read.
//
// Example: the first bracket span is steps 1..959 with MA 10, MB 11 (the
//   start day lies before November's threshold); the second begins at step
//   960, 2007-11-16 00:00:00, with MA 11, MB 12. The first month span is
//   November 2007, steps 1..15359; December begins at step 15360.
#pragma once

#include <cstdint>
#include <vector>

namespace sstwalk::kit {

struct BracketSpan {
  int32_t first_step = 0;
  int32_t last_step = 0;
  int32_t MA = 0;
  int32_t MB = 0;
};

struct MonthSpan {
  int32_t first_step = 0;
  int32_t last_step = 0;
  int32_t year = 0;
  int32_t month = 0;  // 1..12
};

std::vector<BracketSpan> bracket_spans();
std::vector<MonthSpan> month_spans();

}  // namespace sstwalk::kit
