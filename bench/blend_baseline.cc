// The blend-only baseline of a whole run: the same 132480 steps of plan and
// blend as the time loop, with the project's kernels, over memory laid out
// as the program's and with no I/O (bench/baseline_steps.h). Prints the wall time in
// seconds. The whole-run script compares sstwalk against it.
#include "app/blend.h"
#include "baseline_steps.h"

int main() {
  return sstwalk::bench::run_baseline([](const sstwalk::Field2D& a, const sstwalk::Field2D& b, float FA,
                                         float FB, sstwalk::Field2D& out) { sstwalk::blend(a, b, FA, FB, out); });
}
