// The pure pieces of sstkit's pictures: axis ticks and their labels, the time
// window and its ticks, the axes and texts every picture's layout shares, and
// texts fitted to the page. No PLplot here, so every choice a picture makes
// can be tested without drawing it. The pictures themselves are laid out from
// these in run_picture.h, compare_picture.h and field_picture.h.
//
// Contract:
//   - value_ticks(low, high, most): ticks at the multiples of a step of 1, 2
//     or 5 x 10^k inside [low, high] (low < high, both finite, any magnitude
//     a double holds), the smallest such step that gives at most `most`
//     ticks. Each label is the tick's value written with just the digits the
//     step needs: fixed form ("281.11435") while the values are below 10^7
//     and the step at least 10^-6, else the exponent form with as many
//     significant digits as the step needs ("1.00000002e+20"); zero is "0".
//     So labels are distinct and right to their last digit, for a range of
//     one ulp of a float as for the whole range of floats.
//   - padded_range(min, max, below, above): [min, max] widened by the given
//     fractions of its width; a single value (min == max) is widened by 0.5,
//     or by 2^-20 of its magnitude when that is more, so that the range
//     never collapses in double precision.
//   - parse_step_bound(text): a window bound of --from / --to: a step number
//     ("45120") or an instant of model time, "YYYY-MM-DD", "YYYY-MM-DD hh:mm"
//     or "YYYY-MM-DD hh:mm:ss" (a "T" may stand for the space), in seconds
//     since the run's start instant; `error` names what is wrong.
//   - step_window(from, to, steps): the steps 1..steps (steps > 0) narrowed
//     to the bounds given: a step number as it is, an instant to the first
//     step at or after it (from) or the last at or before it (to). `error` is
//     a sentence when the window holds no step of the run or from > to.
//   - time_ticks(t0, t1, most): ticks for a window of model time (seconds
//     since the start instant, t0 < t1) at the first spacing among 1, 2, 5,
//     10, 15, 30 minutes, 1, 2, 3, 6, 12 hours, 1, 2 days, the 1st and 15th of
//     each month, and the 1st of each month that gives at most `most` ticks.
//     Below a day each tick is labelled "hh:mm" and `dates` gives the date
//     ("Nov 16") under the first tick and under each midnight; from a day on
//     ticks are labelled with their date ("Dec 15"). `minor` holds the ticks
//     of the next smaller spacing.
//   - fit_path(path, most): the path itself when it has at most `most`
//     characters, else ".../" and as many of its last components as fit (the
//     last one cut from its left when even it is too long).
//   - wrap_words(text, most): the text cut at spaces into lines of at most
//     `most` characters (a longer word has a line of its own).
//   - A picture's title has at most kTitleChars characters, each line of its
//     subtitles and notes at most kLineChars: shortened_title(title) cuts a
//     longer title to end in "...", wrap_lines(lines) wraps each line.
//   - step_x(step): where a step lies on the time axis, in seconds of model
//     time: the middle of its 90 s.
//   - picture_window(options, held): the window options.from .. options.to
//     over a picture of `held` steps (step_window); a picture of no records
//     without either bound is laid out over step 1, to be drawn empty.
//   - time_axis(window): the axis spanning exactly the window's steps, each
//     step in the middle of its 90 s, with at most 10 ticks (time_ticks) and
//     the months and bracket spans overlapping the window.
//   - linear_axis(range): the range with at most 6 value ticks.
//   - plural(n, one, many): "1 step", "2 steps". value_text(v, units):
//     "281.5 K", or "NaN", "+Inf", "-Inf" without a unit. kinds_text(kinds):
//     the counts that are not zero with their names: "2 NaN, 1 +Inf".
//
// Example: value_ticks(281.114, 281.1144, 6) gives 281.1140, 281.1141, ...
//   281.1144; time_ticks(0, 90000, 10) ticks every 3 hours from 00:00 with the
//   dates "Nov 15" and "Nov 16".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/core/plan/spans.h"

namespace sstwalk::kit {

struct Ticks {
  std::vector<double> at;
  std::vector<std::string> labels;
};

Ticks value_ticks(double low, double high, int most);

struct ValueRange {
  double low = 0.0;
  double high = 1.0;
  double width() const { return high - low; }
  // Where `v` lies in the range: 0 at low, 1 at high.
  double fraction(double v) const { return (v - low) / (high - low); }
};

ValueRange padded_range(double min, double max, double below, double above);

struct StepBound {
  std::optional<int32_t> step;     // a step number
  std::optional<double> instant;   // or seconds since the start instant
  std::string error;
};

StepBound parse_step_bound(std::string_view text);

struct StepWindow {
  int32_t first = 1;
  int32_t last = 0;
  std::string error;
  int32_t count() const { return last - first + 1; }
};

StepWindow step_window(const StepBound& from, const StepBound& to, int32_t steps);

struct TimeTicks {
  std::vector<double> at;
  std::vector<std::string> labels;
  std::vector<double> minor;
  std::vector<std::pair<double, std::string>> dates;  // below a day only
  double spacing = 0.0;  // seconds; 0 for the calendar spacings
};

TimeTicks time_ticks(double t0, double t1, int most);

std::string fit_path(const std::string& path, size_t most);
std::vector<std::string> wrap_words(const std::string& text, size_t most);

inline constexpr size_t kTitleChars = 100;
inline constexpr size_t kLineChars = 140;

std::string shortened_title(std::string title);
std::vector<std::string> wrap_lines(const std::vector<std::string>& lines);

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

double step_x(int32_t step);
StepWindow picture_window(const PictureOptions& options, int32_t held);
TimeAxis time_axis(const StepWindow& window);
ValueAxis linear_axis(ValueRange range);

std::string plural(uint64_t n, const char* one, const char* many);
std::string value_text(float v, const std::string& units);
std::string kinds_text(std::initializer_list<std::pair<uint64_t, const char*>> kinds);

}  // namespace sstwalk::kit
