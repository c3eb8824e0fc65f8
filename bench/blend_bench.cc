// The blend of one time step under each kernel the machine supports, and
// the plain loop the compiler makes for each instruction set
// (bench/plain_blend.h), in bytes moved per second (two fields read, one
// written). BM_BlendStep/avx2 against BM_PlainLoop/avx2 says whether a
// kernel is as fast as the compiler's own loop for its instructions.
#include <benchmark/benchmark.h>

#include <memory>

#include "app/blend.h"
#include "app/field.h"
#include "plain_blend.h"

namespace sstwalk {
namespace {

using Blender = void (*)(const float* a, const float* b, float fa, float fb, float* o);

#if defined(__x86_64__)
__attribute__((target("avx512f"))) void plain_avx512f(const float* a, const float* b, float fa,
                                                      float fb, float* o) {
  bench::plain_blend_loop(a, b, fa, fb, o);
}
__attribute__((target("avx2"))) void plain_avx2(const float* a, const float* b, float fa, float fb,
                                                float* o) {
  bench::plain_blend_loop(a, b, fa, fb, o);
}
#endif
// Baseline x86-64 (SSE2), or the whole build's instructions elsewhere.
void plain_default(const float* a, const float* b, float fa, float fb, float* o) {
  bench::plain_blend_loop(a, b, fa, fb, o);
}

// The plain loop for `set`, or nullptr where the compiler's loop for it is
// not built here (the portable kernel's yardstick is the default loop too).
Blender plain_for(InstructionSet set) {
  switch (set) {
#if defined(__x86_64__)
    case InstructionSet::kAvx512f: return plain_avx512f;
    case InstructionSet::kAvx2: return plain_avx2;
    case InstructionSet::kSse2: return plain_default;
#elif defined(__aarch64__)
    case InstructionSet::kNeon: return plain_default;
#endif
    default: return nullptr;
  }
}

// Two slots and the blended field laid out as in a run: page-aligned slots
// of the monthly stack, the blended field half a page into its block.
struct StepMemory {
  std::unique_ptr<MonthlyStack> stack = std::make_unique<MonthlyStack>();
  std::unique_ptr<BlendedField> target = std::make_unique<BlendedField>();
  StepMemory() {
    for (std::size_t k = 0; k < kGridPoints; ++k) {
      stack->slot(10).values[k] = 270.0f + static_cast<float>(k % 300) * 0.1f;
      stack->slot(11).values[k] = 280.0f - static_cast<float>(k % 200) * 0.1f;
    }
  }
  const Field2D& a() const { return stack->slot(10); }
  const Field2D& b() const { return stack->slot(11); }
  Field2D& out() { return target->field; }
};

void set_bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 3 *
                          static_cast<int64_t>(kFieldBytes));
}

void BM_BlendStep(benchmark::State& state) {
  const auto set = static_cast<InstructionSet>(state.range(0));
  state.SetLabel(std::string(instruction_set_name(set)));
  if (!instruction_set_supported(set)) {
    state.SkipWithError("not supported on this machine");
    return;
  }
  StepMemory m;
  for (auto _ : state) {
    blend_with(set, m.a(), m.b(), 0.25f, 0.75f, m.out());
    benchmark::DoNotOptimize(m.out().data());
    benchmark::ClobberMemory();
  }
  set_bytes(state);
}

void BM_PlainLoop(benchmark::State& state) {
  const auto set = static_cast<InstructionSet>(state.range(0));
  state.SetLabel(std::string(instruction_set_name(set)));
  const Blender plain = plain_for(set);
  if (plain == nullptr || !instruction_set_supported(set)) {
    state.SkipWithError("no plain loop for this kernel on this machine");
    return;
  }
  StepMemory m;
  for (auto _ : state) {
    plain(m.a().data(), m.b().data(), 0.25f, 0.75f, m.out().data());
    benchmark::DoNotOptimize(m.out().data());
    benchmark::ClobberMemory();
  }
  set_bytes(state);
}
BENCHMARK(BM_BlendStep)
    ->Arg(static_cast<int>(InstructionSet::kPortable))
    ->Arg(static_cast<int>(InstructionSet::kSse2))
    ->Arg(static_cast<int>(InstructionSet::kAvx2))
    ->Arg(static_cast<int>(InstructionSet::kAvx512f))
    ->Arg(static_cast<int>(InstructionSet::kNeon));
BENCHMARK(BM_PlainLoop)
    ->Arg(static_cast<int>(InstructionSet::kSse2))
    ->Arg(static_cast<int>(InstructionSet::kAvx2))
    ->Arg(static_cast<int>(InstructionSet::kAvx512f))
    ->Arg(static_cast<int>(InstructionSet::kNeon));

}  // namespace
}  // namespace sstwalk
