// The steps both blend baselines make (blend-baseline with the project's
// kernels, plain-baseline with the compiler's own loop), over memory laid
// out as the program lays it out (a static stack of 24 page-aligned monthly
// slots, each filled as loading the monthly files fills it, and a
// BlendedField on the heap, as the time loop allocates it), then the plan and
// the blend of each of the 132480 steps, with no I/O. Only the blend differs
// between the two, so that their times compare the blends alone.
//
// Contract: run_baseline(blend) calls blend(slot IMESS, slot IMESSS, FA, FB,
// blended) once a step with the step's plan, prints the wall time of the
// steps in seconds and a checksum of the samples (which keeps the blends from
// being optimised away), and returns 0 for main.
// Example output: "0.612345 3.71921e+07".
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>

#include "app/field.h"
#include "app/step_plan.h"

namespace sstwalk::bench {

// Like the program's own stack: static storage.
inline MonthlyStack g_stack;

template <class Blend>
int run_baseline(Blend blend) {
  MonthlyStack& stack = g_stack;
  const auto target = std::make_unique<BlendedField>();
  Field2D& blended = target->field;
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
  std::printf("%.6f %g\n", elapsed.count(), static_cast<double>(checksum));
  return 0;
}

}  // namespace sstwalk::bench
