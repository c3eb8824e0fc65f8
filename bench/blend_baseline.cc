// The blend-only baseline of a whole run: the same 132480 steps of plan and
// blend over two fields as the time loop, with no I/O at all. Prints the wall
// time in seconds. The whole-run script compares sstwalk against it.
#include <chrono>
#include <cstdio>
#include <memory>

#include "app/blend.h"
#include "app/field.h"
#include "app/step_plan.h"

int main() {
  using namespace sstwalk;
  auto a = std::make_unique<Field2D>();
  auto b = std::make_unique<Field2D>();
  auto blended = std::make_unique<Field2D>();
  for (std::size_t k = 0; k < kGridPoints; ++k) {
    a->values[k] = 270.0f + static_cast<float>(k % 300) * 0.1f;
    b->values[k] = 280.0f - static_cast<float>(k % 200) * 0.1f;
  }
  const auto start = std::chrono::steady_clock::now();
  float checksum = 0.0f;
  for (int32_t NTSD = 1; NTSD <= kStepCount; ++NTSD) {
    const StepPlan p = plan_step(NTSD);
    blend(*a, *b, p.FA, p.FB, *blended);
    checksum += blended->values[kSampleOffset];
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  // The checksum keeps the blends from being optimised away.
  std::printf("%.6f %g\n", elapsed.count(), static_cast<double>(checksum));
  return 0;
}
