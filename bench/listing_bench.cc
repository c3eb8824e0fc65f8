// Each kind of listing statement the time loop issues, written to a unit
// connected to /dev/null, in statements per second.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "app/io_statement.h"
#include "app/step_plan.h"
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

template <typename Items>
void run_statement(benchmark::State& state, int32_t position, Items items) {
  connect_once();
  int64_t i = 0;
  for (auto _ : state) {
    const StepPlan p = plan_for(i++);
    IoStatement s(position);
    begin_statement(kUnit);
    items(p);
    end_statement();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Statement95(benchmark::State& state) {
  run_statement(state, 95, [](const StepPlan& p) {
    put_label("MA2");
    put_integer(p.MA_raw);
    put_label("MB");
    put_integer(p.MB_raw);
  });
}
void BM_Statement106(benchmark::State& state) {
  run_statement(state, 106, [](const StepPlan& p) {
    put_label("MA");
    put_integer(p.MA);
    put_label("MB");
    put_integer(p.MB);
    put_label("YR");
    put_integer(p.YR);
    put_label("MON");
    put_integer(p.MON);
    put_label("DAY");
    put_real(p.DAY);
  });
}
void BM_Statement110(benchmark::State& state) {
  run_statement(state, 110, [](const StepPlan& p) {
    put_label("NTSD=");
    put_integer(p.NTSD);
  });
}
void BM_Statement123(benchmark::State& state) {
  run_statement(state, 123, [](const StepPlan& p) {
    put_label("IMESS");
    put_integer(p.IMESS_raw);
    put_label("IMESSS");
    put_integer(p.IMESSS_raw);
    put_label("INITSST");
    put_integer(p.INITSST);
    put_label("CALC");
    put_real(p.CALC);
  });
}
void BM_Statement151(benchmark::State& state) {
  run_statement(state, 151, [](const StepPlan& p) {
    put_label("IMES=");
    put_integer(p.IMESS);
    put_label("IMES2=");
    put_integer(p.IMESSS);
    put_label("FA");
    put_real(p.FA);
    put_label("FB");
    put_real(p.FB);
  });
}
BENCHMARK(BM_Statement95);
BENCHMARK(BM_Statement106);
BENCHMARK(BM_Statement110);
BENCHMARK(BM_Statement123);
BENCHMARK(BM_Statement151);

}  // namespace
}  // namespace sstwalk
