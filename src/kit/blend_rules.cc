/*
 * Recomputes a step's sample value under several ways of rounding FB x b + FA x a, to find which
 * of them reproduces given samples bit for bit. load_sample_inputs comes first and takes one float
 * from each monthly file; its error should be empty before at_sample is used. plan_step then gives
 * a step's two slots and weights, blend_sample combines them under one rule, and match_rules
 * counts per rule how often the bits agree.
 */
#include "kit/blend_rules.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/field.h"
#include "app/step_plan.h"
#include "kit/file_bytes.h"
#include "kit/framing.h"

namespace sstwalk::kit {
namespace {

std::string monthly_name(int32_t slot) {
  char name[32];
  std::snprintf(name, sizeof name, "monthly_sst%02d.bin", static_cast<int>(slot));
  return name;
}

// The value at payload offset `at` of a record, found across its sub-records.
bool payload_value(std::span<const std::byte> bytes, const ParseResult& parse, const Record& record,
                   uint64_t at, float& value) {
  uint64_t start = 0;
  for (const SubRecord& sub : parse.subrecords_of(record)) {
    // `start` is the payload offset where this sub-record begins. With sub-records of 10 and 20
    // bytes, offset 12 passes over the first and is read 2 bytes into the second.
    if (at >= start && at + sizeof(float) <= start + sub.length) {
      std::memcpy(&value, bytes.data() + sub.payload_offset(parse.framing) + (at - start),
                  sizeof(float));
      return true;
    }
    // Reached when the value begins here but ends later: with 10 bytes here, offset 8 needs bytes
    // 8 to 11. The caller must know that the whole payload reaches that far.
    if (at < start + sub.length) {
      // The value straddles two sub-records: join its bytes.
      std::byte joined[sizeof(float)];
      const std::vector<std::byte> payload = record_payload(bytes, parse, record);
      std::memcpy(joined, payload.data() + at, sizeof joined);
      std::memcpy(&value, joined, sizeof value);
      return true;
    }
    start += sub.length;
  }
  return false;
}

}  // namespace

SampleInputs load_sample_inputs(const std::string& dir) {
  SampleInputs in;
  // The empty test must come first, since back() on an empty string is undefined. An empty dir
  // leaves the bare file name, and "in" becomes "in/".
  const std::string base = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  for (int32_t slot = 1; slot <= kInputSlots; ++slot) {
    const std::string path = base + monthly_name(slot);
    const FileBytes file = map_file(path);
    if (!file.ok()) {
      // The first bad file ends the loading: slots before it are already filled, and a non-empty
      // error tells the caller not to use them.
      in.error = path + ": " + file.error;
      return in;
    }
    const ParseResult parse = parse_records(file.bytes(), kSstwalkFraming);
    if (parse.records.empty()) {
      in.error = path + ": no whole first record" +
                 (parse.problem.empty() ? std::string() : ": " + parse.problem);
      return in;
    }
    const Record& first = parse.records.front();
    if (!first.trailer_ok) {
      in.error = path + ": the first record is misframed: " + parse.problem;
      return in;
    }
    // Guards the read below, which takes its offset within one whole field.
    if (first.length < kFieldBytes) {
      in.error = path + ": the first record holds " + std::to_string(first.length) +
                 " bytes, fewer than the " + std::to_string(kFieldBytes) + " of a field";
      return in;
    }
    float value = 0.0f;
    payload_value(file.bytes(), parse, first, kSampleOffset * sizeof(float), value);
    in.at_sample[static_cast<size_t>(slot - 1)] = value;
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
  // Stands after the switch so that every path returns a value.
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

// The rules differ only in where they round. With FB = b = 1 + 2^-12, FA = -1 and a = 1 + 2^-11,
// FB x b rounds to 1 + 2^-11, so exact and fma_q give 0, while fma_p and dbl keep the 2^-24 that
// rounding drops.
float blend_sample(BlendRule rule, float FA, float a, float FB, float b) {
  switch (rule) {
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
  // Each product of two 24-bit floats fits in a double's 53 bits, so no product is rounded before
  // the addition.
  const double sum = static_cast<double>(FB) * static_cast<double>(b) +
                     static_cast<double>(FA) * static_cast<double>(a);
  return static_cast<float>(sum);
}

// Checks no range: `step` must be one that plan_step accepts, and the inputs must have loaded.
// IMESS and IMESSS count from 1, hence the - 1.
float recompute_step(BlendRule rule, const SampleInputs& inputs, int32_t step) {
  const StepPlan plan = plan_step(step);
  const float a = inputs.at_sample[static_cast<size_t>(plan.IMESS - 1)];
  const float b = inputs.at_sample[static_cast<size_t>(plan.IMESSS - 1)];
  return blend_sample(rule, plan.FA, a, plan.FB, b);
}

RuleMatches match_rules(const SampleInputs& inputs, std::span<const int32_t> steps,
                        std::span<const float> samples) {
  RuleMatches m;
  for (const int32_t step : steps) {
    // Samples start at step 1, so step 0 would index before the first. Skipped steps don't count
    // in m.steps, which keeps it comparable with the matched counts.
    if (step < 1 || static_cast<size_t>(step) > samples.size() || step > kStepCount) continue;
    ++m.steps;
    const StepPlan plan = plan_step(step);
    const float a = inputs.at_sample[static_cast<size_t>(plan.IMESS - 1)];
    const float b = inputs.at_sample[static_cast<size_t>(plan.IMESSS - 1)];
    uint32_t want = 0;
    // Comparing bit patterns instead of floats tells -0 from +0 and lets a NaN match an identical
    // NaN.
    std::memcpy(&want, &samples[static_cast<size_t>(step - 1)], sizeof want);
    for (size_t r = 0; r < std::size(kBlendRules); ++r) {
      const float x = blend_sample(kBlendRules[r], plan.FA, a, plan.FB, b);
      uint32_t got = 0;
      std::memcpy(&got, &x, sizeof got);
      // Rules are counted independently, so one step can match several of them when their
      // roundings agree.
      if (got == want) ++m.matched[r];
    }
  }
  return m;
}

}  // namespace sstwalk::kit
