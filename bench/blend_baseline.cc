// The blend-only baseline of a whole run: the same 132480 steps of plan and
// blend as the time loop, over the same memory (the run's field memory of
// app/run_fields.h: the stack of 24 monthly fields and the blended field the
// two slots each plan names are blended into), with no I/O at all. Prints the
// wall time in seconds. The whole-run script compares sstwalk against it.
#include <chrono>
#include <cstdio>

#include "app/blend.h"
#include "app/field.h"
#include "app/run_fields.h"
#include "app/step_plan.h"

int main() {
  using namespace sstwalk;
  // The run's own field memory, every slot written before the loop (as
  // loading the monthly files writes them).
  MonthlyStack& stack = run_fields().stack;
  Field2D& blended = run_fields().blended.field;
  for (int32_t k = 1; k <= kMonthlySlots; ++k) {
    Field2D& f = stack.slot(k);
    for (std::size_t i = 0; i < kGridPoints; ++i) {
      f.values[i] = 270.0f + static_cast<float>((i + static_cast<std::size_t>(k) * 37) % 300) * 0.1f;
    }
  }
  const auto start = std::chrono::steady_clock::now();
  float checksum = 0.0f;
  for (int32_t NTSD = 1; NTSD <= kStepCount; ++NTSD) {
    const StepPlan p = plan_step(NTSD);
    blend(stack.slot(p.IMESS), stack.slot(p.IMESSS), p.FA, p.FB, blended);
    checksum += blended.values[kSampleOffset];
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  // The checksum keeps the blends from being optimised away.
  std::printf("%.6f %g\n", elapsed.count(), static_cast<double>(checksum));
  return 0;
}
