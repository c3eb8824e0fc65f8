/*
 * Computes, from the monthly inputs and the step plan, what runs with different rounding would
 * give. The run builders read the twelve sample values once, then on each step take two of them by
 * the plan's slot numbers and blend them with its weights. The other functions edit samples or
 * listing text, or print the plan in another layout. Steps count from 1 and samples from 0, hence
 * the step - 1 indexing.
 */
#include "kit/support/planted_runs.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/field.h"
#include "app/step_plan.h"
#include "kit/support/monthly_name.h"
#include "support/child_process.h"

namespace sstwalk::testing {
namespace {

constexpr size_t kSampleByte = 4 + kSampleOffset * 4;  // in a monthly file

float blend_of(const StepPlan& p, float a, float b, Blend blend) {
  const float q = p.FA * a;
  if (blend == Blend::fused) return std::fma(p.FB, b, q);
  if (blend == Blend::wide) {
    // A product of two floats needs at most 48 significant bits and so is exact in double;
    // rounding is left to the sum and the final cast.
    const double sum = static_cast<double>(p.FB) * b + static_cast<double>(p.FA) * a;
    return static_cast<float>(sum);
  }
  const float pb = p.FB * b;
  return pb + q;
}

// The inputs' values at (30, 30), slot k at index k.
std::vector<float> at_sample(const std::string& inputs) {
  std::vector<float> at(13, 0.0f);
  for (int slot = 1; slot <= 12; ++slot) at[static_cast<size_t>(slot)] = input_value(inputs, slot);
  return at;
}

uint32_t bits_of(float x) { return std::bit_cast<uint32_t>(x); }

}  // namespace

float input_value(const std::string& dir, int slot, size_t byte) {
  const std::string bytes = read_file(dir + "/" + monthly_name(slot));
  // 0 stands for the sample point, so the value at the file's very start can't be asked for. A
  // file too short for four bytes at the chosen place gives 0.0.
  const size_t at = byte == 0 ? kSampleByte : byte;
  float v = 0.0f;
  if (bytes.size() >= at + 4) std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

Samples blended_run(const std::string& inputs, Blend blend) {
  const std::vector<float> at = at_sample(inputs);
  Samples s(kStepCount);
  for (int32_t step = 1; step <= kStepCount; ++step) {
    const StepPlan p = plan_step(step);
    s[static_cast<size_t>(step - 1)] =
        blend_of(p, at[static_cast<size_t>(p.IMESS)], at[static_cast<size_t>(p.IMESSS)], blend);
  }
  return s;
}

Samples tied_run(const std::string& inputs, size_t* tied_steps) {
  const std::vector<float> at = at_sample(inputs);
  Samples s(kStepCount);
  size_t tied = 0;
  for (int32_t step = 1; step <= kStepCount; ++step) {
    const StepPlan p = plan_step(step);
    const float a = at[static_cast<size_t>(p.IMESS)], b = at[static_cast<size_t>(p.IMESSS)];
    const float exact = blend_of(p, a, b, Blend::exact);
    const float fused = blend_of(p, a, b, Blend::fused);
    // Bits are compared because == would call 0.0 and -0.0 equal and a NaN unequal to itself.
    const bool departs = bits_of(fused) == bits_of(blend_of(p, a, b, Blend::wide)) &&
                         bits_of(fused) != bits_of(exact);
    s[static_cast<size_t>(step - 1)] = departs ? fused : exact;
    if (departs) ++tied;
  }
  if (tied_steps != nullptr) *tied_steps = tied;
  return s;
}

// Both ends are included, and the range must lie within the samples, as nothing here checks it.
Samples with_nan(Samples samples, int32_t first, int32_t last, uint32_t bits) {
  for (int32_t step = first; step <= last; ++step) {
    samples[static_cast<size_t>(step - 1)] = std::bit_cast<float>(bits);
  }
  return samples;
}

std::string listing_with_fa(const std::string& listing, const std::string& now) {
  std::string edited = listing;
  const std::string was = "FA   0.5000000     FB";
  const size_t at = edited.find(was);
  EXPECT_NE(at, std::string::npos);
  // The blanks around the number are replaced too, so `now` must bring its own; only the first
  // match changes.
  if (at != std::string::npos) edited.replace(at, was.size(), "FA" + now + "FB");
  return edited;
}

std::string port_listing(int32_t steps) {
  std::string out = "227 351\n0\n";
  char line[256];
  for (int32_t step = 1; step <= steps; ++step) {
    const StepPlan p = plan_step(step);
    // %.8E gives one digit before the point and eight after, so 0.5 prints as 5.00000000E-01; nine
    // digits are enough to restore any finite float exactly.
    std::snprintf(line, sizeof line,
                  "MA2 %d MB %d\nMA %d MB %d YR %d MON %d DAY %.8E\nNTSD= %d\n"
                  "IMESS %d IMESSS %d INITSST %d CALC %.8E\nIMES= %d IMES2= %d FA %.8E FB %.8E\n",
                  p.MA_raw, p.MB_raw, p.MA, p.MB, p.YR, p.MON, static_cast<double>(p.DAY), p.NTSD,
                  p.IMESS_raw, p.IMESSS_raw, p.INITSST, static_cast<double>(p.CALC), p.IMESS,
                  p.IMESSS, static_cast<double>(p.FA), static_cast<double>(p.FB));
    out += line;
  }
  return out;
}

}  // namespace sstwalk::testing
