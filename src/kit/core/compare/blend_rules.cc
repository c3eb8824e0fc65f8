/*
 * Recomputes a step's sample from the monthly values at one grid point and checks, bit for bit,
 * which blend rule yields the sample a run recorded. Loading reduces the inputs to one value per
 * slot; plan_step then turns a step number into two slots and two weights, which blend_sample
 * combines under the chosen rule. match_rules and distinct_computations share that path, so
 * counting a rule's hits and telling two rules apart rest on the same arithmetic. Check ok() after
 * loading, because a failed load leaves the values at zero.
 */
#include "kit/core/compare/blend_rules.h"

#include <cmath>
#include <vector>

#include "app/field.h"
#include "app/step_plan.h"
#include "kit/core/monthly/monthly_files.h"
#include "kit/core/values/real_values.h"

namespace sstwalk::kit {

SampleInputs load_sample_inputs(const std::string& dir) {
  SampleInputs in;
  const MonthlyFiles files = load_monthly_files(dir);
  if (!files.ok()) {
    in.error = files.error;
    return in;
  }
  // Fields lie one after another, kGridPoints values each, so k = 0 reads slot 1 and the fixed
  // offset picks the same point in every field.
  for (size_t k = 0; k < in.at_sample.size(); ++k) {
    in.at_sample[k] = files.values[k * kGridPoints + kSampleOffset];
  }
  return in;
}

std::string_view rule_name(BlendRule rule) {
  switch (rule) {
    case BlendRule::exact: return "exact";
    case BlendRule::fma_p: return "fma_p";
    case BlendRule::fma_q: return "fma_q";
    case BlendRule::dbl: break;
  }
  return "double";
}

std::string_view rule_words(BlendRule rule) {
  switch (rule) {
    case BlendRule::exact: return "the exact blend (FB x b and FA x a each rounded, then added)";
    case BlendRule::fma_p: return "a fused multiply-add fma(FB, b, FA x a)";
    case BlendRule::fma_q: return "a fused multiply-add fma(FA, a, FB x b)";
    case BlendRule::dbl: break;
  }
  return "the blend in double precision, rounded once (FB x b + FA x a)";
}

float blend_sample(BlendRule rule, float FA, float a, float FB, float b) {
  switch (rule) {
    // Storing p and q as floats rounds each product before the sum; a build that contracts
    // multiply-add could turn this case into a fused one.
    case BlendRule::exact: {
      const float p = FB * b;
      const float q = FA * a;
      return p + q;
    }
    case BlendRule::fma_p: {
      const float q = FA * a;
      return std::fma(FB, b, q);
    }
    case BlendRule::fma_q: {
      const float p = FB * b;
      return std::fma(FA, a, p);
    }
    case BlendRule::dbl: break;
  }
  // Two 24-bit significands multiply to at most 48 bits, which a double's 53 hold, so both
  // products are exact and only the sum and the narrowing can round.
  const double sum = static_cast<double>(FB) * static_cast<double>(b) +
                     static_cast<double>(FA) * static_cast<double>(a);
  return static_cast<float>(sum);
}

namespace {

// The sample of a step under `rule`: slots IMESS and IMESSS weighted by FA
// and FB of its plan.
float blend_planned(BlendRule rule, const SampleInputs& inputs, const StepPlan& plan) {
  const float a = inputs.at_sample[static_cast<size_t>(plan.IMESS - 1)];
  const float b = inputs.at_sample[static_cast<size_t>(plan.IMESSS - 1)];
  return blend_sample(rule, plan.FA, a, plan.FB, b);
}

}  // namespace

float recompute_step(BlendRule rule, const SampleInputs& inputs, int32_t step) {
  return blend_planned(rule, inputs, plan_step(step));
}

RuleMatches match_rules(const SampleInputs& inputs, std::span<const int32_t> steps,
                        std::span<const float> samples) {
  RuleMatches m;
  for (const int32_t step : steps) {
    // A step outside the plan or without a recorded sample stays out of m.steps too, so a share
    // taken over m.steps covers only steps that were compared.
    if (step < 1 || static_cast<size_t>(step) > samples.size() || step > kStepCount) continue;
    ++m.steps;
    const StepPlan plan = plan_step(step);
    const uint32_t want = float_bits(samples[static_cast<size_t>(step - 1)]);
    for (size_t r = 0; r < std::size(kBlendRules); ++r) {
      if (float_bits(blend_planned(kBlendRules[r], inputs, plan)) == want) ++m.matched[r];
    }
  }
  return m;
}

size_t distinct_computations(const SampleInputs& inputs, std::span<const BlendRule> rules,
                             std::span<const int32_t> steps) {
  // Two rules are one computation when they agree on every step; the first
  // rule of each such class stands for it.
  std::vector<BlendRule> kinds;
  for (const BlendRule rule : rules) {
    bool known = false;
    for (const BlendRule kind : kinds) {
      // Two rules count as equal until a step refutes it, so with no usable step a non-empty set
      // of rules counts as 1.
      known = true;
      for (const int32_t step : steps) {
        if (step < 1 || step > kStepCount) continue;
        const StepPlan plan = plan_step(step);
        if (float_bits(blend_planned(rule, inputs, plan)) != float_bits(blend_planned(kind, inputs, plan))) {
          known = false;
          break;
        }
      }
      if (known) break;
    }
    if (!known) kinds.push_back(rule);
  }
  return kinds.size();
}

}  // namespace sstwalk::kit
