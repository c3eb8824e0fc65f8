// The picture of one run: its sample at (30, 30) over model time, the lane of
// its NaN and infinite samples, and the weights of the two bracketing months.
//
// Contract:
//   - run_picture(name, samples, options) (pure; nothing is drawn or read):
//     the run's samples (index k - 1 is step k) in the window of steps
//     options.from .. options.to (default: every step the run holds). The
//     time axis spans exactly the window, each step in the middle of its
//     90 s; its ticks, the month starts and bracket changes marked and named
//     are those inside the window. The value axis spans the finite samples
//     of the window. NaN and infinite samples are counted and marked in a
//     lane of their own below the panel. `error` is set instead when --from /
//     --to leave no step of the run; a run of no records without them is
//     laid out over step 1 and drawn empty, saying so. Records beyond the
//     run's last step are counted in the subtitle, not shown. The title and
//     subtitle fit the page (picture_layout.h: kTitleChars, kLineChars).
//   - draw_picture(picture): draws the one page (call it as the `draw` of
//     write_picture, plot_output.h); it does not fail.
//
// Example: run_picture("part.16", the first 1000 samples, {}) spans steps 1
//   to 1000 (2007-11-15 00:00 to 2007-11-16 01:00), ticks every 3 hours, one
//   bracket change (step 960) and the month November 2007.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kit/plot/picture_layout.h"

namespace sstwalk::kit {

struct RunPicture {
  std::string error;
  std::string title;
  std::vector<std::string> subtitle;
  size_t steps = 0;  // the run's records
  TimeAxis time;
  uint64_t nan = 0, pos_inf = 0, neg_inf = 0;  // in the window
  uint64_t finite = 0;
  ValueAxis sample;
  std::span<const float> samples;  // the run's, all of them
};

RunPicture run_picture(const std::string& name, std::span<const float> samples,
                       const PictureOptions& options);

void draw_picture(const RunPicture& picture);

}  // namespace sstwalk::kit
