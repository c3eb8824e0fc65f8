// The PLplot calls the pictures share: the palette, the page's titles, the
// panels over model time with their ticks, month and bracket lines, legends
// and marks. Each picture's draw_picture (run_picture.h, compare_picture.h,
// field_picture.h) is made of these and of its own few calls; all of them
// run as the `draw` of write_picture (plot_output.h), between plinit and
// plend in the child process that holds PLplot. This header names no PLplot
// type, so that PLplot stays behind this layer.
//
// Plot coordinates are PLplot's doubles: seconds of model time on x; every
// value axis is drawn in its range's fractions (0 at the bottom, 1 at the
// top), so that PLplot never sees a range of one ulp at 1e20 nor labels an
// axis itself. The quantities shown come in as the binary32 values the run,
// the plan and the field hold.
//
// Contract (each call draws into the current stream and does not fail):
//   - set_palette(): cmap0 holds the Colour entries, text is at kTextScale.
//   - page_titles(title, subtitle): the title across the top of the page,
//     the subtitle's lines under it; the viewport is left the whole page.
//   - left_margin(axes): the panels' left edge, as a fraction of the page,
//     leaving room for the longest tick label of `axes` and the axis title;
//     axis_title_offset(left): that title's distance from the axis, in
//     character heights.
//   - value_ticks_left(axis, x0, x1): the axis's ticks that lie in its range
//     on both edges of the current window (x0 to x1 across, y in the range's
//     fractions), labelled on the left.
//   - time_ticks_drawn(time, labels): the time ticks and minor ticks on the
//     bottom and top edges of the current window; with `labels` the tick
//     labels and the dates below it.
//   - period_lines(time): the month starts (grey) and bracket changes
//     (dashed) inside the window; name_periods(time): the months named above
//     the window and the brackets inside its top, each where enough of it is
//     visible to hold its name.
//   - model_time_label(time): the line under the lowest panel that names the
//     window's first and last steps and their times.
//   - legend(entries): a legend in the margin right of the current viewport,
//     beside its middle.
//   - fill_box(x0, x1, y0, y1): a box filled with the current colour.
//   - mark_steps(time, colour_of, y0, y1): the runs of steps of the window
//     whose colour_of(step) is not negative, as bars from y0 to y1 in that
//     colour, each at least kMinMark of the window wide; runs of one colour
//     closer than that are drawn as one bar. nan_lane(time, colour_of, left)
//     marks them in the lane between the upper and lower panels.
//   - finite_line(x, y, mark): consecutive finite y as lines (NaN and
//     infinities break the line), a lone finite one as a mark `mark` wide on
//     either side. Within a run of equal values only its two ends are drawn:
//     the line is the same, and a run's 132480 steps, which change about once
//     an hour, stay a few thousand points.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "kit/plot/picture_layout.h"

namespace sstwalk::kit {

// cmap0 entries used by the pictures.
enum Colour : int32_t {
  kPaper = 0,
  kInk = 1,
  kSeries = 2,     // the sample, FA, the ulp distance
  kSecond = 3,     // FB, the difference
  kMonthLine = 4,  // calendar month starts
  kBracket = 5,    // bracket changes
  kNan = 6,
  kPosInf = 7,
  kNegInf = 8,
  kShade = 9,      // steps only one run holds
  kMarker = 10,    // the sample point on a map
  kDivergence = 11,
  kFill = 12,      // fill values on a map
  kColourCount = 13
};

// Text sizes relative to PLplot's default, which is large on a 1200 x 700 page.
inline constexpr double kTextScale = 0.62;
inline constexpr double kTitleScale = 0.8;
// About the width of a character of kTextScale, as a fraction of the page.
inline constexpr double kCharWidth = 0.0066;

// Panels over model time, from the top: the value panel, the lane of NaN and
// infinities, the lower panel; the legends right of them.
inline constexpr double kRight = 0.835;
inline constexpr double kUpperBottom = 0.47;
inline constexpr double kUpperTop = 0.79;
inline constexpr double kLaneBottom = 0.41;
inline constexpr double kLaneTop = 0.44;
inline constexpr double kLowerBottom = 0.15;
inline constexpr double kLowerTop = 0.36;
// The narrowest mark of one step, as a fraction of the window.
inline constexpr double kMinMark = 0.004;

void set_palette();
void page_titles(const std::string& title, const std::vector<std::string>& subtitle);

double left_margin(std::initializer_list<const ValueAxis*> axes);
double axis_title_offset(double left);
void value_ticks_left(const ValueAxis& a, double x0, double x1);
void time_ticks_drawn(const TimeAxis& t, bool labels);
void period_lines(const TimeAxis& t);
void name_periods(const TimeAxis& t);
void model_time_label(const TimeAxis& t);

struct LegendEntry {
  std::string text;
  int32_t colour = kInk;
  bool box = false;        // a colour box instead of a line
  int32_t line_style = 1;  // 1 solid, 2 dashed
};

void legend(const std::vector<LegendEntry>& entries);

void fill_box(double x0, double x1, double y0, double y1);

// The colour of a step's mark, or -1 for none.
using StepColour = std::function<int32_t(int32_t step)>;
void mark_steps(const TimeAxis& t, const StepColour& colour_of, double y0, double y1);
void nan_lane(const TimeAxis& t, const StepColour& colour_of, double left);

void finite_line(const std::vector<double>& x, const std::vector<double>& y, double mark);

}  // namespace sstwalk::kit
