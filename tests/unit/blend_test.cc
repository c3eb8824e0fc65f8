#include "app/blend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/field.h"
#include "app/step_plan.h"
#include "support/bits.h"

namespace sstwalk {
namespace {


using testing::bits_of;
using testing::from_bits;
using testing::hex;

// One point the slow way, with x86's NaN rules spelled out on the bits, so that
// the reference says the same on every processor (and does not depend on how
// the compiler orders the operands of its own addition): a NaN operand comes
// back quieted, the first one when both are NaN; an invalid operation gives
// the default NaN 0xFFC00000. On x86-64, X86Rules.ModelIsWhatTheProcessorDoes
// checks the model against the processor's own scalar operations.
struct PointParts {
  uint32_t p, q, sum;
};
bool is_nan_bits(uint32_t x) { return (x & 0x7FFFFFFFu) > 0x7F800000u; }
uint32_t x86_operation(uint32_t x, uint32_t y, float result) {
  if (is_nan_bits(x)) return x | 0x00400000u;
  if (is_nan_bits(y)) return y | 0x00400000u;
  return std::isnan(result) ? 0xFFC00000u : bits_of(result);
}
PointParts reference_point(float a, float b, float FA, float FB) {
  const uint32_t p = x86_operation(bits_of(FB), bits_of(b), FB * b);
  const uint32_t q = x86_operation(bits_of(FA), bits_of(a), FA * a);
  const uint32_t sum = x86_operation(p, q, from_bits(p) + from_bits(q));
  return {p, q, sum};
}

// Deterministic per-point values: a hash of the index and a seed.
uint32_t mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}
// A plausible SST between 270 and about 306 K.
float kelvin_at(std::size_t k, uint32_t seed) {
  return 270.0f + static_cast<float>(mix(static_cast<uint32_t>(k) ^ seed) % 36000u) * 0.001f;
}

// Positions where the examples are planted: the start, the sample point, the
// middle, and the last 40 points, which cover the partial last vector of every
// kernel (79677 = 16 * 4979 + 13 = 8 * 9959 + 5 = 4 * 19919 + 1).
std::vector<std::size_t> planted_positions() {
  std::vector<std::size_t> at = {0, 1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 31, 32, 63, 64,
                                 kSampleOffset, kGridPoints / 2};
  for (std::size_t k = kGridPoints - 40; k < kGridPoints; ++k) at.push_back(k);
  return at;
}

// Compares every point of `blended` with the reference; reports the first few.
void expect_matches_reference(const Field2D& slot_fa, const Field2D& slot_fb, float FA,
                              float FB, const Field2D& blended) {
  int mismatches = 0;
  for (std::size_t k = 0; k < kGridPoints; ++k) {
    const uint32_t want = reference_point(slot_fa.values[k], slot_fb.values[k], FA, FB).sum;
    const uint32_t got = bits_of(blended.values[k]);
    if (got != want && ++mismatches <= 5) {
      ADD_FAILURE() << "point " << k << ": a " << hex(bits_of(slot_fa.values[k])) << ", b "
                    << hex(bits_of(slot_fb.values[k])) << " gives " << hex(got) << ", expected "
                    << hex(want);
    }
  }
  EXPECT_EQ(mismatches, 0);
}

class BlendKernel : public ::testing::TestWithParam<InstructionSet> {
 protected:
  void SetUp() override {
    if (!instruction_set_supported(GetParam())) {
      GTEST_SKIP() << instruction_set_name(GetParam()) << " is not supported here";
    }
    stack_ = std::make_unique<MonthlyStack>();
    blended_ = std::make_unique<Field2D>();
  }

  // Fills the two slots of `plan` with distinct backgrounds, plants a and b, and
  // prefills the output with a pattern no blend produces from these inputs.
  void fill(const StepPlan& plan, uint32_t a, uint32_t b) {
    Field2D& slot_fa = stack_->slot(plan.IMESS);
    Field2D& slot_fb = stack_->slot(plan.IMESSS);
    for (std::size_t k = 0; k < kGridPoints; ++k) {
      slot_fa.values[k] = kelvin_at(k, 0xA5A5u);
      slot_fb.values[k] = kelvin_at(k, 0x5A5Au);
      blended_->values[k] = from_bits(0xFFFFFFFFu);
    }
    for (std::size_t k : planted_positions()) {
      slot_fa.values[k] = from_bits(a);
      slot_fb.values[k] = from_bits(b);
    }
  }

  std::unique_ptr<MonthlyStack> stack_;
  std::unique_ptr<Field2D> blended_;
};

struct BlendExample {
  const char* what;
  int32_t step;
  uint32_t a, b;    // slots IMESS and IMESSS at the planted points
  uint32_t sample;  // expected bits (x86's, on every processor)
};

constexpr uint32_t k270 = 0x43870000;    // 270.0
constexpr uint32_t k280 = 0x438C0000;    // 280.0
constexpr uint32_t k290 = 0x43910000;    // 290.0
constexpr uint32_t k27315 = 0x43889333;  // 273.15

const BlendExample kBlendExamples[] = {
    {"step 1, where a fused multiply-add is off by one", 1, k270, 0x43878CCD, 0x43878830},
    {"step 45120, equal weights", 45120, k280, k290, 0x438E8000},
    {"equal fields one ulp up (2007-12-29)", 42240, k27315, k27315, 0x43889334},
    {"equal fields one ulp down (2008-01-27)", 70080, k27315, k27315, 0x43889332},
    {"equal fields of 280.0 (2007-12-17)", 30720, k280, k280, 0x438C0001},
    {"step 960 returns slot 11 exactly", 960, k280, k290, k280},
    {"step 960: +0 * b plus -0 is +0", 960, 0x80000000, k290, 0x00000000},
    {"step 960: 0 x +Inf in slot 12 is x86's default NaN", 960, k280, 0x7F800000, 0xFFC00000},
    {"step 960: 0 x -Inf in slot 12 is x86's default NaN", 960, k280, 0xFF800000, 0xFFC00000},
    {"step 960: a NaN in slot 12 keeps its payload", 960, k280, 0x7FC12345, 0x7FC12345},
    {"step 960: a negative NaN keeps its sign", 960, k280, 0xFFC0ABCD, 0xFFC0ABCD},
    {"step 960: a signalling NaN in slot 12 comes back quieted", 960, k280, 0x7F800123, 0x7FC00123},
    {"equal weights: +Inf plus -Inf is x86's default NaN", 45120, 0xFF800000, 0x7F800000, 0xFFC00000},
    {"equal weights: +Inf in both slots stays +Inf", 45120, 0x7F800000, 0x7F800000, 0x7F800000},
    {"subnormal values are not flushed", 960, 0x00000001, k290, 0x00000001},
    {"subnormal products round to even", 45120, 0x00000003, 0x00000001, 0x00000002},
    {"NaN in both slots: the later month's NaN", 1, 0x7FC00001, 0x7FC00002, 0x7FC00002},
    {"NaN in both slots, the later one signalling: its NaN, quieted", 1, 0x7FC00001, 0x7F800002, 0x7FC00002},
    {"signalling NaN comes back quieted", 1, 0x7F800001, k280, 0x7FC00001},
};

TEST(BlendReference, Step1IntermediatesAndTheFusedResult) {
  const StepPlan plan = plan_step(1);
  ASSERT_EQ(hex(bits_of(plan.FA)), hex(0x3D064B90));
  ASSERT_EQ(hex(bits_of(plan.FB)), hex(0x3F779B47));
  const float a = from_bits(k270);
  const float b = from_bits(0x43878CCD);
  const PointParts parts = reference_point(a, b, plan.FA, plan.FB);
  EXPECT_EQ(hex(parts.p), hex(0x43831B12));
  EXPECT_EQ(hex(parts.q), hex(0x410DA3B2));
  EXPECT_EQ(hex(parts.sum), hex(0x43878830));
  // The planted value really tells a fused kernel apart: with p's product kept
  // exact inside a fused multiply-add, the sum rounds one ulp lower.
  EXPECT_EQ(hex(bits_of(std::fma(plan.FB, b, from_bits(parts.q)))), hex(0x4387882F));
}

TEST_P(BlendKernel, ExamplesAtManyPositionsIncludingTheTail) {
  for (const BlendExample& ex : kBlendExamples) {
    SCOPED_TRACE(ex.what);
    const StepPlan plan = plan_step(ex.step);
    fill(plan, ex.a, ex.b);
    const Field2D& slot_fa = stack_->slot(plan.IMESS);
    const Field2D& slot_fb = stack_->slot(plan.IMESSS);
    blend_with(GetParam(), slot_fa, slot_fb, plan.FA, plan.FB, *blended_);

    for (std::size_t k : planted_positions()) {
      ASSERT_EQ(hex(bits_of(blended_->values[k])), hex(ex.sample)) << "point " << k;
    }
    expect_matches_reference(slot_fa, slot_fb, plan.FA, plan.FB, *blended_);
  }
}

// Arbitrary bit patterns (NaNs, infinities, subnormals, signed zeros, huge and
// tiny values) in both slots, under the weights of several steps.
TEST_P(BlendKernel, ArbitraryBitPatternsMatchTheReference) {
  const int32_t steps[] = {1, 960, 1920, 30720, 45120, 60480, 88320, 132480};
  for (int32_t step : steps) {
    SCOPED_TRACE("step " + std::to_string(step));
    const StepPlan plan = plan_step(step);
    Field2D& slot_fa = stack_->slot(plan.IMESS);
    Field2D& slot_fb = stack_->slot(plan.IMESSS);
    for (std::size_t k = 0; k < kGridPoints; ++k) {
      slot_fa.values[k] = from_bits(mix(static_cast<uint32_t>(k) * 2u + static_cast<uint32_t>(step)));
      slot_fb.values[k] = from_bits(mix(static_cast<uint32_t>(k) * 2u + 1u + static_cast<uint32_t>(step)));
      blended_->values[k] = 0.0f;
    }
    blend_with(GetParam(), slot_fa, slot_fb, plan.FA, plan.FB, *blended_);
    expect_matches_reference(slot_fa, slot_fb, plan.FA, plan.FB, *blended_);
  }
}

// One field may serve as both slots (equal months read in place).
TEST_P(BlendKernel, SameFieldAsBothSlots) {
  const StepPlan plan = plan_step(42240);
  Field2D& field = stack_->slot(1);
  for (std::size_t k = 0; k < kGridPoints; ++k) field.values[k] = kelvin_at(k, 7u);
  blend_with(GetParam(), field, field, plan.FA, plan.FB, *blended_);
  expect_matches_reference(field, field, plan.FA, plan.FB, *blended_);
}

INSTANTIATE_TEST_SUITE_P(EveryInstructionSet, BlendKernel,
                         ::testing::Values(InstructionSet::kPortable, InstructionSet::kSse2,
                                           InstructionSet::kAvx2, InstructionSet::kAvx512f,
                                           InstructionSet::kNeon),
                         [](const ::testing::TestParamInfo<InstructionSet>& set_info) {
                           return std::string(instruction_set_name(set_info.param));
                         });

TEST(BlendDispatch, SupportedSetsAreOrderedAndTheWidestIsTheDefault) {
  const std::vector<InstructionSet> sets = supported_instruction_sets();
  ASSERT_FALSE(sets.empty());
  EXPECT_EQ(sets.front(), InstructionSet::kPortable);
  for (std::size_t n = 1; n < sets.size(); ++n) EXPECT_LT(sets[n - 1], sets[n]);
  EXPECT_EQ(best_instruction_set(), sets.back());
#if defined(__x86_64__)
  EXPECT_TRUE(instruction_set_supported(InstructionSet::kSse2));
  EXPECT_FALSE(instruction_set_supported(InstructionSet::kNeon));
  EXPECT_NE(best_instruction_set(), InstructionSet::kPortable);
#elif defined(__aarch64__)
  EXPECT_EQ(best_instruction_set(), InstructionSet::kNeon);
  EXPECT_FALSE(instruction_set_supported(InstructionSet::kSse2));
#endif
}

#if defined(__x86_64__)
// The reference's rules are the processor's own: every pair of these values,
// under the weights of several steps, gives the same product and sum bits on
// x86's scalar unit (the sum's operand order pinned in the instruction).
TEST(X86Rules, ModelIsWhatTheProcessorDoes) {
  const uint32_t values[] = {0x00000000, 0x80000000, 0x00000001, 0x807FFFFF, 0x3F800000,
                             0xBF800000, 0x7F7FFFFF, 0xFF7FFFFF, 0x7F800000, 0xFF800000,
                             0x7FC00000, 0xFFC00000, 0x7FC12345, 0xFFC0ABCD, 0x7F800001,
                             0xFFBFFFFF, k280, k27315};
  for (int32_t step : {1, 960, 45120, 132480}) {
    const StepPlan plan = plan_step(step);
    for (uint32_t a : values) {
      for (uint32_t b : values) {
        float p = plan.FB * from_bits(b);
        const float q = plan.FA * from_bits(a);
        const PointParts want = reference_point(from_bits(a), from_bits(b), plan.FA, plan.FB);
        ASSERT_EQ(hex(bits_of(p)), hex(want.p)) << "b " << hex(b) << ", step " << step;
        ASSERT_EQ(hex(bits_of(q)), hex(want.q)) << "a " << hex(a) << ", step " << step;
        asm("addss {%1, %0|%0, %1}" : "+x"(p) : "x"(q));
        ASSERT_EQ(hex(bits_of(p)), hex(want.sum)) << "a " << hex(a) << ", b " << hex(b)
                                                  << ", step " << step;
      }
    }
  }
}
#endif

TEST(BlendDispatch, DefaultBlendMatchesTheReference) {
  auto slot_fa = std::make_unique<Field2D>();
  auto slot_fb = std::make_unique<Field2D>();
  auto blended = std::make_unique<Field2D>();
  for (std::size_t k = 0; k < kGridPoints; ++k) {
    slot_fa->values[k] = kelvin_at(k, 11u);
    slot_fb->values[k] = kelvin_at(k, 12u);
    blended->values[k] = from_bits(0xFFFFFFFFu);
  }
  slot_fa->values[kSampleOffset] = from_bits(k270);
  slot_fb->values[kSampleOffset] = from_bits(0x43878CCD);
  const StepPlan plan = plan_step(1);
  for (int repeat = 0; repeat < 2; ++repeat) {  // the first call chooses the kernel
    blend(*slot_fa, *slot_fb, plan.FA, plan.FB, *blended);
    EXPECT_EQ(hex(bits_of((*blended)(kSampleI, kSampleJ))), hex(0x43878830));
    expect_matches_reference(*slot_fa, *slot_fb, plan.FA, plan.FB, *blended);
  }
}

}  // namespace
}  // namespace sstwalk
