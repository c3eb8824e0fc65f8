/*
 * Cuts the run into spans by planning each step in order and either lengthening the last span or
 * opening a new one.
 */
#include "kit/core/plan/spans.h"

#include "app/step_plan.h"

namespace sstwalk::kit {

std::vector<BracketSpan> bracket_spans() {
  std::vector<BracketSpan> spans;
  for (int32_t n = 1; n <= kStepCount; ++n) {
    const StepPlan plan = plan_step(n);
    // Only the last span is compared, so a bracket that comes back later gets a new span; the
    // empty test goes first because back() needs an element.
    if (spans.empty() || spans.back().MA != plan.MA || spans.back().MB != plan.MB) {
      spans.push_back({n, n, plan.MA, plan.MB});
    } else {
      spans.back().last_step = n;
    }
  }
  return spans;
}

std::vector<MonthSpan> month_spans() {
  std::vector<MonthSpan> spans;
  for (int32_t n = 1; n <= kStepCount; ++n) {
    const StepPlan plan = plan_step(n);
    if (spans.empty() || spans.back().month != plan.date.month ||
        spans.back().year != plan.date.year) {
      spans.push_back({n, n, plan.date.year, plan.date.month});
    } else {
      spans.back().last_step = n;
    }
  }
  return spans;
}

}  // namespace sstwalk::kit
