// The picture of two runs compared step by step: how far the test is from the
// reference in ulp, the signed difference, and where a side is NaN or
// infinite.
//
// Contract:
//   - compare_picture(ref_name, test_name, ref, test, options) (pure; nothing
//     is drawn or read): over the window (default: every step either run
//     holds) the ulp distance of test from ref per column (the largest of the
//     pairs of numbers in it; NaN and infinities have none), the signed
//     difference, and in a lane of its own the steps where a side is NaN or
//     infinite. They are counted apart in the title: never as "0 ulp". Steps
//     only one run holds are shaded. A run cut inside its last record (a run
//     killed there) is given as its whole records and the sentence of its
//     cut (ref_stop, test_stop: incomplete_run_words of
//     kit/core/runs/run_series.h); the title says after which step it stops,
//     and stop_lines() ("test: an incomplete run: ...") are in the subtitle,
//     for the command's report as well. `error` is set instead when --from /
//     --to leave no step of either run; two runs of no records without them
//     are laid out over step 1 and drawn empty, saying so. The title and
//     subtitle fit the page (picture_layout.h: kTitleChars, kLineChars).
//   - draw_picture(picture): draws the one page (call it as the `draw` of
//     write_picture, plot_output.h); it does not fail.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kit/plot/picture_layout.h"

namespace sstwalk::kit {

struct ComparePicture {
  std::string error;
  std::string title;
  std::vector<std::string> subtitle;
  size_t ref_steps = 0, test_steps = 0, common = 0;
  TimeAxis time;
  // Over the common steps in the window:
  size_t differing = 0;
  size_t value_differences = 0;  // two numbers (signed zeros included)
  size_t nan_differences = 0;    // a side NaN
  size_t inf_differences = 0;    // a side infinite, neither NaN
  uint64_t max_ulp = 0;          // over the pairs of numbers
  int32_t first_differing = 0;   // 0 when none in the window
  ValueAxis ulp, difference;
  std::span<const float> ref, test;
  std::string ref_stop, test_stop;  // the cut of a run cut short; empty for a whole run
};

// "reference: an incomplete run: ...", "test: ...": one line per run cut short.
std::vector<std::string> stop_lines(const ComparePicture& picture);

ComparePicture compare_picture(const std::string& ref_name, const std::string& test_name,
                               std::span<const float> ref, std::span<const float> test,
                               const PictureOptions& options, std::string ref_stop = "",
                               std::string test_stop = "");

void draw_picture(const ComparePicture& picture);

}  // namespace sstwalk::kit
