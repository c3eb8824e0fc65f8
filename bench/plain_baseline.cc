// The plain-loop baseline of a whole run: the same 132480 steps of plan and
// blend as blend-baseline and the time loop (bench/baseline_steps.h), but the
// blend is the loop a compiler makes of o[i] = fb * b[i] + fa * a[i] by
// itself (bench/plain_blend.h): -O3 with -ffp-contract=off, cloned for
// AVX-512F, AVX2 and baseline x86-64 and the clone chosen at load time. It
// shows what the project's hand-written kernels must at least match. Its NaN
// bits are whatever the compiler's order of operands gives, so it is a
// yardstick of speed only. Prints the wall time in seconds and a checksum.
#include "baseline_steps.h"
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
  return sstwalk::bench::run_baseline([](const sstwalk::Field2D& a, const sstwalk::Field2D& b, float FA,
                                         float FB, sstwalk::Field2D& out) {
    plain_blend(a.data(), b.data(), FA, FB, out.data());
  });
}
