// The plain-loop baseline of a whole run: the same 132480 steps of plan and
// blend over the same memory as blend-baseline and the time loop (the run's
// field memory, app/run_fields.h), but the blend is the loop a compiler makes
// of o[i] = fb * b[i] + fa * a[i] by itself: -O3 with -ffp-contract=off,
// cloned for AVX-512F, AVX2 and baseline x86-64 and the clone chosen at load
// time. It shows what the project's hand-written kernels must at least match.
// Its NaN bits are whatever the compiler's order of operands gives, so it is a
// yardstick of speed only. Prints the wall time in seconds and a checksum.
#include <chrono>
#include <cstdio>

#include "app/field.h"
#include "app/run_fields.h"
#include "app/step_plan.h"
#include "plain_blend.h"

namespace {


#if defined(__x86_64__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
void plain_blend(const float* a, const float* b, float fa, float fb, float* o) {
  sstwalk::bench::plain_blend_loop(a, b, fa, fb, o);
}

}  // namespace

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
    plain_blend(stack.slot(p.IMESS).data(), stack.slot(p.IMESSS).data(), p.FA, p.FB,
                blended.data());
    checksum += blended.values[kSampleOffset];
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  // The checksum keeps the blends from being optimised away.
  std::printf("%.6f %g\n", elapsed.count(), static_cast<double>(checksum));
  return 0;
}
