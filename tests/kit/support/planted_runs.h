// Test support: the records and listings of planted runs, made from a run's
// inputs by the tests' own arithmetic (not the kit's), for the comparisons
// that must name their cause.
//
//   - input_value(dir, slot, byte): the real at `byte` of monthly file
//     `slot` in `dir` (by default the sample point (30, 30)).
//   - blended_run(inputs, blend): the samples of a whole run (value k - 1 is
//     step k) blended by the step plan from the inputs' values at (30, 30):
//     exact as sstwalk does (FB x b and FA x a each rounded, then added),
//     fused as a build that contracts multiply-add (fma(FB, b, FA x a)), wide
//     in double precision rounded once.
//   - tied_run(inputs): the exact run, except on the steps where the fused
//     and the wide blend give the same bits and the exact one others: there
//     the fused sample. A build that matches both wrong blends on every step
//     where it departs; `tied_steps` counts those steps.
//   - with_nan(samples, first, last, bits): steps first..last set to the NaN
//     of `bits` (0xFFC00000 as x86-64 makes it for an invalid operation,
//     0x7FC00000 as default-NaN hardware does).
//   - port_listing(steps): the listing of steps 1..steps as a port printing
//     through another I/O library might: one blank between items, no fixed
//     widths, each real with nine significant digits in exponent form.
//   - listing_with_fa(listing, now): sstwalk's listing with FA of step 45120
//     (its text "   0.5000000     " between FA and FB) written as `now`.
//
// Example: with_nan(s, 1000, 1999, 0x7FC00000) differs from
//   with_nan(s, 1000, 1999, 0xFFC00000) in 1000 NaN samples only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sstwalk::testing {

using Samples = std::vector<float>;

enum class Blend { exact, fused, wide };

float input_value(const std::string& dir, int slot, size_t byte = 0);
Samples blended_run(const std::string& inputs, Blend blend);
Samples tied_run(const std::string& inputs, size_t* tied_steps = nullptr);
Samples with_nan(Samples samples, int32_t first, int32_t last, uint32_t bits);
std::string port_listing(int32_t steps);
std::string listing_with_fa(const std::string& listing, const std::string& now);

}  // namespace sstwalk::testing
