// The blend as a plain loop, o[i] = fb * b[i] + fa * a[i] over the 79677
// points, left to the compiler (-O3, -ffp-contract=off: one multiply per
// product and one add, never fused). The yardstick the project's blend
// kernels are measured against, in blend_bench (one copy of the loop per
// instruction set) and plain-baseline (a whole run's steps).
//
// Contract: plain_blend_loop inlines into its caller, so that the loop is
// vectorised for the caller's instruction set (a function with
// target("avx2") gets AVX2 code). Its NaN bits are whatever order of operands
// the compiler picks: a measure of speed, not of the program's results.
#pragma once

#include <cstddef>

#include "app/field.h"

namespace sstwalk::bench {

[[gnu::always_inline]] inline void plain_blend_loop(const float* __restrict a,
                                                    const float* __restrict b, float fa,
                                                    float fb, float* __restrict o) {
  for (std::size_t i = 0; i < kGridPoints; ++i) o[i] = fb * b[i] + fa * a[i];
}

}  // namespace sstwalk::bench
