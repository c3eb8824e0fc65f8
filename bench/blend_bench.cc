// The blend of one time step under each kernel the machine supports,
// in bytes moved per second (two fields read, one written).
#include <benchmark/benchmark.h>

#include <memory>

#include "app/blend.h"
#include "app/field.h"

namespace sstwalk {
namespace {

void BM_BlendStep(benchmark::State& state) {
  const auto set = static_cast<InstructionSet>(state.range(0));
  state.SetLabel(std::string(instruction_set_name(set)));
  // This test has to come before the first blend_with, since an unsupported kernel would stop the
  // whole process instead of skipping one case.
  if (!instruction_set_supported(set)) {
    state.SkipWithError("not supported on this machine");
    return;
  }
  auto a = std::make_unique<Field2D>();
  auto b = std::make_unique<Field2D>();
  auto out = std::make_unique<Field2D>();
  // Both inputs stay finite, a from 270.0 to 299.9 and b from 280.0 down to 260.1, so no kernel
  // meets a NaN result that it would have to rebuild.
  for (std::size_t k = 0; k < kGridPoints; ++k) {
    a->values[k] = 270.0f + static_cast<float>(k % 300) * 0.1f;
    b->values[k] = 280.0f - static_cast<float>(k % 200) * 0.1f;
  }
  for (auto _ : state) {
    blend_with(set, *a, *b, 0.25f, 0.75f, *out);
    benchmark::DoNotOptimize(out->data());
    benchmark::ClobberMemory();
  }
  // Each iteration counts three fields of 79677 four-byte reals, 3 * 318708 = 956124 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 3 *
                          static_cast<int64_t>(kFieldBytes));
}
BENCHMARK(BM_BlendStep)
    ->Arg(static_cast<int>(InstructionSet::kPortable))
    ->Arg(static_cast<int>(InstructionSet::kSse2))
    ->Arg(static_cast<int>(InstructionSet::kAvx2))
    ->Arg(static_cast<int>(InstructionSet::kAvx512f))
    ->Arg(static_cast<int>(InstructionSet::kNeon));

}  // namespace
}  // namespace sstwalk
