// Each kind of listing statement the time loop issues, and all five of a
// step together, written to a unit connected to /dev/null, in statements (or
// steps) per second; and the step plan alone.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <vector>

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

// Plans of steps spread over the run, so the values printed vary as in the
// listing. They are made before timing: the plan of a step is part of the
// blend-only baseline too, not of the statements.
constexpr std::size_t kPlans = 1024;

const std::vector<StepPlan>& plans() {
  static const std::vector<StepPlan> p = [] {
    std::vector<StepPlan> v;
    for (std::size_t i = 0; i < kPlans; ++i) {
      v.push_back(plan_step(static_cast<int32_t>(1 + (i * 7919) % kStepCount)));
    }
    return v;
  }();
  return p;
}

void run_statement(benchmark::State& state, void (*print)(int32_t, const StepPlan&)) {
  connect_once();
  const std::vector<StepPlan>& p = plans();
  std::size_t i = 0;
  for (auto _ : state) {
    print(kUnit, p[i]);
    i = (i + 1) % kPlans;
  }
  state.SetItemsProcessed(state.iterations());
}

// All five in the order of a step, the figure the per-step budget is for.
void print_step(int32_t unit, const StepPlan& p) {
  print_raw_bracket(unit, p);
  print_bracket(unit, p);
  print_step_number(unit, p);
  print_raw_slots(unit, p);
  print_weights(unit, p);
}

// The plan itself, for comparison with the figures above.
void BM_PlanStep(benchmark::State& state) {
  int32_t i = 0;
  for (auto _ : state) {
    StepPlan p = plan_step(1 + (i * 7919) % kStepCount);
    benchmark::DoNotOptimize(p);
    ++i;
  }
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

void BM_AllFive(benchmark::State& state) { run_statement(state, print_step); }
BENCHMARK(BM_AllFive);
BENCHMARK(BM_PlanStep);

}  // namespace
}  // namespace sstwalk
