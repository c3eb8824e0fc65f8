// The three pictures sstkit draws. Each is laid out first by a pure function
// (what it shows: the window, the counts, the ranges, the ticks and their
// labels, the titles) and then drawn from that layout with PLplot calls.
//
// Contract of the layouts (pure; nothing is drawn or read):
//   - run_picture(name, samples, options): the run's samples (index k - 1 is
//     step k) in the window of steps options.from .. options.to (default:
//     every step the run holds). The time axis spans exactly the window,
//     each step in the middle of its 90 s; its ticks, the month starts and
//     bracket changes marked and named are those inside the window. The
//     value axis spans the finite samples of the window. NaN and infinite
//     samples are counted and marked in a lane of their own below the panel.
//   - field_picture(name, values, options): the 227 x 351 field. Values equal
//     to one of options.fill_values are fill (masked and counted like NaN);
//     the colours span the finite values that are not fill; the colour bar and
//     the histogram are in options.units. The title names the slot and its
//     month when the file's name is monthly_sstNN.bin.
//   - compare_picture(ref_name, test_name, ref, test, options): over the
//     window (default: every step either run holds) the ulp distance of test
//     from ref per column (the largest of the pairs of numbers in it; NaN and
//     infinities have none), the signed difference, and in a lane of its own
//     the steps where a side is NaN or infinite. They are counted apart in
//     the title: never as "0 ulp".
//   - Every layout has `error` set instead when --from / --to leave no step
//     of the run (or runs); a run of no records, or two, without them is laid
//     out over step 1 and drawn empty, saying so.
//   - Titles and subtitles fit the page (paths shortened from the left,
//     long lines wrapped): no line is longer than kTitleChars (title) or
//     kLineChars (subtitles, notes).
//
// Contract of the drawing (call it as the `draw` of write_picture, between
// plinit and plend, see plot_output.h): draw_picture(layout) draws the one
// page; it does not fail. With options.cells_as_shapes the field's cells are
// filled shapes (runs of one colour along i) instead of an image, for the SVG
// device, which would write every cell of an image as a shape of its own.
//
// Example: run_picture("part.16", the first 1000 samples, {}) spans steps 1
//   to 1000 (2007-11-15 00:00 to 2007-11-16 01:00), ticks every 3 hours, one
//   bracket change (step 960) and the month November 2007.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kit/core/plan/spans.h"
#include "kit/plot/picture_layout.h"

namespace sstwalk::kit {

inline constexpr size_t kTitleChars = 100;
inline constexpr size_t kLineChars = 140;

struct PictureOptions {
  StepBound from, to;              // run and compare
  std::string units = "K";         // field
  std::vector<float> fill_values;  // field
  bool cells_as_shapes = false;    // field, for SVG
};

// A value axis: the range drawn and its ticks.
struct ValueAxis {
  ValueRange range;
  Ticks ticks;
  bool log = false;  // ticks at powers of ten; the range in log10 units
};

// The time axis of a window of steps.
struct TimeAxis {
  StepWindow window;
  double x0 = 0.0, x1 = 0.0;  // seconds of model time
  TimeTicks ticks;
  std::vector<MonthSpan> months;      // overlapping the window
  std::vector<BracketSpan> brackets;  // overlapping the window
};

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
};

struct FieldPicture {
  std::string error;
  std::string title;
  std::vector<std::string> subtitle;
  int32_t slot = 0;  // from the file's name; 0 when it names none
  std::string units;
  uint64_t finite = 0, nan = 0, pos_inf = 0, neg_inf = 0, fill = 0;  // finite: coloured
  ValueAxis colours;
  std::vector<uint64_t> histogram;  // counts of the coloured values over the colour range
  ValueAxis counts;
  float sample = 0.0f;
  float min = 0.0f, max = 0.0f;  // of the coloured values
  std::vector<float> fill_values;
  bool cells_as_shapes = false;
  std::span<const float> values;
};

RunPicture run_picture(const std::string& name, std::span<const float> samples,
                       const PictureOptions& options);
ComparePicture compare_picture(const std::string& ref_name, const std::string& test_name,
                               std::span<const float> ref, std::span<const float> test,
                               const PictureOptions& options);
FieldPicture field_picture(const std::string& name, std::span<const float> values,
                           const PictureOptions& options);

void draw_picture(const RunPicture& picture);
void draw_picture(const ComparePicture& picture);
void draw_picture(const FieldPicture& picture);

}  // namespace sstwalk::kit
