// The sample of a step recomputed from the inputs under the exact blend and
// under the usual wrong ones, to tell which one a run's records follow.
//
// Contract:
//   - load_sample_inputs(dir) reads the 24 monthly files monthly_sst01.bin ..
//     monthly_sst24.bin in `dir` as sstwalk loads them (load_monthly_files,
//     kit/core/monthly/monthly_files.h) and keeps each one's value at the sample point
//     (30, 30), element 6612 of its field. A file that is missing, cut or
//     misframed, or whose first record holds fewer than 79677 values, makes
//     `error` the loader's sentence naming it. A longer record is read for its
//     first 79677 values, as sstwalk does.
//   - blend_sample(rule, FA, a, FB, b), a and b the values of slots IMESS and
//     IMESSS:
//       exact   p = FB x b, q = FA x a, p + q, each rounded to float32
//       fma_p   fma(FB, b, FA x a): q rounded, then one fused operation
//       fma_q   fma(FA, a, FB x b): p rounded, then one fused operation
//       double  FB x b + FA x a in double precision, rounded once to float32
//     The fused forms are computed with std::fma on purpose, to simulate a
//     build that contracts multiply-add; nothing else here fuses.
//   - match_rules(inputs, steps, samples) takes each step's slots and weights
//     from the step plan (app/step_plan.h) and counts, for each rule, on how
//     many of `steps` the recomputed sample has the bits of samples[step - 1].
//   - distinct_computations(inputs, rules, steps) is how many different
//     computations `rules` are on `steps`: the number of distinct series of
//     recomputed samples over those steps, so rules that give the same bits
//     on every one of the steps count once (0 when `rules` is empty).
//
// Example: step 1 (FA 0x3D064B90, FB 0x3F779B47) with a = 270.0 and
//   b = 0x43878CCD: exact 0x43878830, fma_p 0x4387882F.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app/field.h"

namespace sstwalk::kit {

struct SampleInputs {
  std::array<float, kMonthlySlots> at_sample{};  // slot k at index k - 1
  std::string error;
  bool ok() const { return error.empty(); }
};

SampleInputs load_sample_inputs(const std::string& dir);

enum class BlendRule : uint8_t { exact, fma_p, fma_q, dbl };
inline constexpr BlendRule kBlendRules[] = {BlendRule::exact, BlendRule::fma_p, BlendRule::fma_q,
                                            BlendRule::dbl};

// "exact", "fma_p", "fma_q", "double".
std::string_view rule_name(BlendRule rule);
// In plain words: "a fused multiply-add fma(FB, b, FA x a)", ...
std::string_view rule_words(BlendRule rule);

float blend_sample(BlendRule rule, float FA, float a, float FB, float b);

// The sample of `step` under `rule` from the inputs' values at (30, 30).
float recompute_step(BlendRule rule, const SampleInputs& inputs, int32_t step);

struct RuleMatches {
  std::array<size_t, 4> matched{};  // by rule, in the order of kBlendRules
  size_t steps = 0;
};

RuleMatches match_rules(const SampleInputs& inputs, std::span<const int32_t> steps,
                        std::span<const float> samples);

size_t distinct_computations(const SampleInputs& inputs, std::span<const BlendRule> rules,
                             std::span<const int32_t> steps);

}  // namespace sstwalk::kit
