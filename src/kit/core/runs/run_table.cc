/*
 * Fills the table by position: the sample at index k belongs to step k + 1, and each turn of the
 * loop adds one value to every column, keeping them equal in length.
 */
#include "kit/core/runs/run_table.h"

#include "app/step_plan.h"
#include "kit/core/plan/step_time.h"

namespace sstwalk::kit {

RunTable run_table(std::span<const float> samples) {
  RunTable t;
  const size_t n = samples.size();
  // One loop per element type, since a braced list needs pointers of a single type.
  for (auto* column : {&t.step, &t.MON, &t.MA, &t.MB, &t.IMESS, &t.IMESSS}) column->reserve(n);
  for (auto* column : {&t.sst, &t.DAY, &t.FA, &t.FB}) column->reserve(n);
  t.seconds.reserve(n);
  for (size_t k = 0; k < n; ++k) {
    const int32_t step = static_cast<int32_t>(k + 1);
    const StepPlan plan = plan_step(step);
    t.step.push_back(step);
    t.seconds.push_back(static_cast<double>(step_seconds(step)));
    t.sst.push_back(samples[k]);
    t.MON.push_back(plan.MON);
    t.DAY.push_back(plan.DAY);
    t.MA.push_back(plan.MA);
    t.MB.push_back(plan.MB);
    t.IMESS.push_back(plan.IMESS);
    t.IMESSS.push_back(plan.IMESSS);
    t.FA.push_back(plan.FA);
    t.FB.push_back(plan.FB);
  }
  return t;
}

}  // namespace sstwalk::kit
