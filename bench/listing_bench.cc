// Each kind of listing statement the time loop issues, written to a unit
// connected to /dev/null, in statements per second.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "app/io_statement.h"
#include "app/step_plan.h"
#include "app/time_loop.h"
#include "io/statement.h"

namespace sstwalk {
namespace {

constexpr int32_t kUnit = 10;

void connect_once() {
  static bool connected = false;
  if (connected) return;
  connected = true;
  IoStatement s(1);
  open_unit(kUnit, {}, {}, {}, {}, text_of("/dev/null"), text_of("FORMATTED"), {}, {}, 0, {}, {});
}

// Steps spread over the run, so the values printed vary as in the listing.
StepPlan plan_for(int64_t i) { return plan_step(static_cast<int32_t>(1 + (i * 7919) % kStepCount)); }

void run_statement(benchmark::State& state, void (*print)(int32_t, const StepPlan&)) {
  connect_once();
  int64_t i = 0;
  for (auto _ : state) print(kUnit, plan_for(i++));
  state.SetItemsProcessed(state.iterations());
}

void BM_Statement95(benchmark::State& state) { run_statement(state, print_raw_bracket); }
void BM_Statement106(benchmark::State& state) { run_statement(state, print_bracket); }
void BM_Statement110(benchmark::State& state) { run_statement(state, print_step_number); }
void BM_Statement123(benchmark::State& state) { run_statement(state, print_raw_slots); }
void BM_Statement151(benchmark::State& state) { run_statement(state, print_weights); }
BENCHMARK(BM_Statement95);
BENCHMARK(BM_Statement106);
BENCHMARK(BM_Statement110);
BENCHMARK(BM_Statement123);
BENCHMARK(BM_Statement151);

}  // namespace
}  // namespace sstwalk
