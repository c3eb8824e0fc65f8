// The pieces of sstkit export over a complete run's 132480 samples: the run
// table (the step plan of every step), the CSV text, and the netCDF file
// built in memory (each variable in one call).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/step_plan.h"
#include "kit/core/runs/run_csv.h"
#include "kit/netcdf/run_netcdf.h"
#include "kit/core/runs/run_table.h"

namespace sstwalk::kit {
namespace {

std::vector<float> samples() {
  std::vector<float> s(static_cast<size_t>(kStepCount));
  for (size_t k = 0; k < s.size(); ++k) s[k] = 280.0f + static_cast<float>(k % 1000) * 0.01f;
  return s;
}

void BM_RunTable(benchmark::State& state) {
  const std::vector<float> s = samples();
  for (auto _ : state) benchmark::DoNotOptimize(run_table(s));
}
BENCHMARK(BM_RunTable)->Unit(benchmark::kMillisecond);

void BM_RunCsv(benchmark::State& state) {
  const RunTable table = run_table(samples());
  for (auto _ : state) benchmark::DoNotOptimize(run_csv(table));
}
BENCHMARK(BM_RunCsv)->Unit(benchmark::kMillisecond);

void BM_RunNetcdf(benchmark::State& state) {
  const RunTable table = run_table(samples());
  for (auto _ : state) benchmark::DoNotOptimize(run_netcdf(table, RunNetcdfOptions{}, "run.nc"));
}
BENCHMARK(BM_RunNetcdf)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sstwalk::kit
