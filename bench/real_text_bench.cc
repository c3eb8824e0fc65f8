// Throughput of the 15-character real text, in texts per second.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "io/real_text.h"

namespace {

// Blending weights as the time loop prints them: a month's fraction of days.
std::vector<float> weights() {
  std::vector<float> v;
  for (int days = 28; days <= 31; ++days) {
    for (int d = 0; d <= days; ++d) v.push_back(static_cast<float>(d) / static_cast<float>(days));
  }
  return v;
}

// Days of the month and the signed month offsets, plus SST-like values.
std::vector<float> days_and_offsets() {
  std::vector<float> v;
  for (int d = 1; d <= 31; ++d) v.push_back(static_cast<float>(d) + 0.5f);
  for (int d = 1; d <= 31; ++d) v.push_back(static_cast<float>(d));
  v.insert(v.end(), {15.0f, -11.0f, -23.0f, 0.0f, 271.35f, 301.125f, 1234567.0f});
  return v;
}

// Values of the exponent form whose digits are exact two-word digits.
std::vector<float> exponent_values() {
  return {1.0e7f, 1.0e8f, -1.0e8f, 0.001f, 0.05f, 0.099999994f, 2.4414062e-4f,
          3.2786906e-2f, 1.0e-12f, 1.5e18f};
}

// Magnitudes below 2^-63 or from 2^64 up, whose digits come from the C library.
std::vector<float> library_digit_values() {
  return {6.0221e23f, 3.4028235e38f, -1.0e30f, 1.4e-45f, 1.0e-30f, 1.1754944e-38f};
}

void run(benchmark::State& state, const std::vector<float>& values) {
  char out[sstwalk::kRealFieldWidth];
  std::size_t i = 0;
  for (auto _ : state) {
    sstwalk::format_real_general(values[i], out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
    if (++i == values.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FixedWeights(benchmark::State& state) { run(state, weights()); }
void BM_FixedDaysAndOffsets(benchmark::State& state) { run(state, days_and_offsets()); }
void BM_ExponentForm(benchmark::State& state) { run(state, exponent_values()); }
void BM_ExponentFormLibraryDigits(benchmark::State& state) { run(state, library_digit_values()); }

BENCHMARK(BM_FixedWeights);
BENCHMARK(BM_FixedDaysAndOffsets);
BENCHMARK(BM_ExponentForm);
BENCHMARK(BM_ExponentFormLibraryDigits);

}  // namespace
