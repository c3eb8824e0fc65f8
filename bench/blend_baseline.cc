// The blend-only baseline of a whole run: the same 132480 steps of plan and
// blend as the time loop, over the same memory (a process-wide stack of 24
// monthly fields, the two slots each plan names blended into one field on
// the heap, laid out as the time loop lays them out), with no I/O at all.
// Prints the wall time in seconds. The whole-run script compares sstwalk
// against it.
#include <chrono>
#include <cstdio>
#include <memory>

#include "app/blend.h"
#include "app/field.h"
#include "app/step_plan.h"

namespace {
// Like the program's own stack: static storage, every slot written before the
// loop (as loading the monthly files writes them).
sstwalk::MonthlyStack g_stack;
}  // namespace

int main() {
  using namespace sstwalk;
  for (int32_t k = 1; k <= kMonthlySlots; ++k) {
    Field2D& f = g_stack.slot(k);
    for (std::size_t i = 0; i < kGridPoints; ++i) {
      f.values[i] = 270.0f + static_cast<float>((i + static_cast<std::size_t>(k) * 37) % 300) * 0.1f;
    }
  }
  const auto target = std::make_unique<BlendedField>();
  Field2D& blended = target->field;
  const auto start = std::chrono::steady_clock::now();
  float checksum = 0.0f;
  for (int32_t NTSD = 1; NTSD <= kStepCount; ++NTSD) {
    const StepPlan p = plan_step(NTSD);
    blend(g_stack.slot(p.IMESS), g_stack.slot(p.IMESSS), p.FA, p.FB, blended);
    checksum += blended.values[kSampleOffset];
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  // The checksum keeps the blends from being optimised away.
  std::printf("%.6f %g\n", elapsed.count(), static_cast<double>(checksum));
  return 0;
}
