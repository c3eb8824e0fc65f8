// The five listing statements of steps 1..N on standard output (unit 6), as
// the time loop issues them, with every step's plan made beforehand: a plain
// program for instruction counts of the listing path alone.
//
//   listing-steps [N]        (default: all 132480 steps)
//
// Under `valgrind --tool=callgrind`, the difference between two step counts
// divided by the difference of the counts is the cost of one step's five
// statements, free of start-up.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/step_plan.h"
#include "app/time_loop.h"

int main(int argc, char** argv) {
  using namespace sstwalk;
  const long steps = argc > 1 ? std::strtol(argv[1], nullptr, 10) : kStepCount;
  if (steps < 1 || steps > kStepCount) {
    std::fprintf(stderr, "listing-steps: N must lie in 1..%d\n", kStepCount);
    return 2;
  }
  std::vector<StepPlan> plans;
  plans.reserve(static_cast<std::size_t>(steps));
  for (int32_t n = 1; n <= steps; ++n) plans.push_back(plan_step(n));
  constexpr int32_t kListingUnit = 6;
  for (const StepPlan& p : plans) {
    print_raw_bracket(kListingUnit, p);
    print_bracket(kListingUnit, p);
    print_step_number(kListingUnit, p);
    print_raw_slots(kListingUnit, p);
    print_weights(kListingUnit, p);
  }
  return 0;
}
