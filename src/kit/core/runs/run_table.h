// A run's samples joined with their steps' times and plans, one row per step.
//
// Contract:
//   - run_table(samples) takes the samples of a run, value k - 1 being the
//     sample of step k (as load_run returns them), and returns one row per
//     sample: the step number, its seconds since 2007-11-15 00:00:00
//     (step_seconds), the sample as it is (NaN payloads included), and from
//     the app layer's plan_step (the very function sstwalk's time loop runs)
//     MON, DAY, MA, MB, IMESS, IMESSS (all four wrapped into 1..12), FA, FB.
//   - Columns are stored separately (one vector per quantity), so a writer
//     can hand each to its output in one piece.
//   - The caller keeps the sample count within 1..kStepCount (132480); an
//     empty series gives an empty table.
//
// Example: run_table({285.0f}) has one row: step 1, 90 s, sst 285.0, MON 11,
//   DAY 15.0, MA 10, MB 11, IMESS 10, IMESSS 11, FA 0x3D064B90, FB 0x3F779B47.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace sstwalk::kit {

struct RunTable {
  std::vector<int32_t> step;
  std::vector<double> seconds;
  std::vector<float> sst;
  std::vector<int32_t> MON;
  std::vector<float> DAY;
  std::vector<int32_t> MA, MB, IMESS, IMESSS;
  std::vector<float> FA, FB;

  size_t size() const { return step.size(); }
};

RunTable run_table(std::span<const float> samples);

}  // namespace sstwalk::kit
