#include "kit/plot/plot_pictures.h"

#include <plplot.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/field.h"
#include "app/step_plan.h"
#include "kit/core/values/real_values.h"
#include "kit/core/compare/sample_diff.h"
#include "kit/core/plan/spans.h"
#include "kit/core/plan/step_time.h"
#include "kit/core/values/value_stats.h"

// Plot coordinates are PLplot's doubles: seconds of model time on x, the
// values drawn on y. The quantities shown (samples, weights, differences)
// come in as the binary32 values the run and the plan hold.

namespace sstwalk::kit {

namespace {

// cmap0 entries used by the pictures.
enum Colour : PLINT {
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
  kColourCount = 12
};

// Text sizes relative to PLplot's default, which is large on a 1200 x 700 page.
constexpr double kTextScale = 0.62;
constexpr double kTitleScale = 0.8;

constexpr double kRunSeconds = static_cast<double>(kStepCount) * kStepSeconds;
constexpr double kDay = 86400.0;
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Two stacked panels over model time, and the margin right of them for
// legends.
constexpr double kLeft = 0.075;
constexpr double kRight = 0.835;
constexpr double kUpperBottom = 0.42;
constexpr double kUpperTop = 0.85;
constexpr double kLowerBottom = 0.12;
constexpr double kLowerTop = 0.34;

void set_palette() {
  plscmap0n(kColourCount);
  plscol0(kPaper, 255, 255, 255);
  plscol0(kInk, 0, 0, 0);
  plscol0(kSeries, 31, 100, 180);
  plscol0(kSecond, 230, 120, 10);
  plscol0(kMonthLine, 175, 175, 175);
  plscol0(kBracket, 200, 30, 30);
  plscol0(kNan, 255, 0, 255);
  plscol0(kPosInf, 230, 0, 0);
  plscol0(kNegInf, 0, 230, 255);
  plscol0(kShade, 225, 225, 225);
  plscol0(kMarker, 255, 255, 255);
  plscol0(kDivergence, 0, 150, 60);
  plschr(0.0, kTextScale);
}

// Continuous time in seconds since the run's start instant, as PLplot's time
// (plbtime below turns it back into dates).
void set_time_axis() {
  plconfigtime(1.0 / 86400.0, 0.0, 0.0, 0, 1, kStartYear, kStartMonth - 1, kStartDay, 0, 0,
               0.0);
}

double step_x(int32_t step) { return static_cast<double>(step_seconds(step)); }

std::string real_text(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0.0f ? "+Inf" : "-Inf";
  return shortest_text(value);
}

std::string plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The non-finite kinds, said the way titles say them: "2 NaN, 1 +Inf".
std::string non_finite_text(const ValueStats& s) {
  std::string text;
  const auto add = [&text](size_t n, const char* what) {
    if (n == 0) return;
    if (!text.empty()) text += ", ";
    text += std::to_string(n) + " " + what;
  };
  add(s.nan, "NaN");
  add(s.pos_inf, "+Inf");
  add(s.neg_inf, "-Inf");
  return text;
}

struct Range {
  double low = 0.0;
  double high = 1.0;
};

// The finite range widened by the given fractions of its height; a single
// value gets half a kelvin either side.
Range padded(double low, double high, double below, double above) {
  if (!(high > low)) {
    low -= 0.5;
    high += 0.5;
  }
  const double h = high - low;
  return {low - below * h, high + above * h};
}

struct LegendEntry {
  std::string text;
  PLINT colour = kInk;
  bool box = false;      // a colour box instead of a line
  PLINT line_style = 1;  // 1 solid, 2 dashed
};

// A legend in the margin right of the current viewport, beside its middle.
void legend(const std::vector<LegendEntry>& entries) {
  const auto n = static_cast<PLINT>(entries.size());
  std::vector<PLINT> opts, colours, patterns, styles;
  std::vector<PLFLT> scales, box_widths, widths;
  std::vector<const char*> texts;
  for (const LegendEntry& e : entries) {
    opts.push_back(e.box ? PL_LEGEND_COLOR_BOX : PL_LEGEND_LINE);
    colours.push_back(e.colour);
    patterns.push_back(0);
    styles.push_back(e.line_style);
    scales.push_back(0.8);
    box_widths.push_back(1.0);
    widths.push_back(2.0);
    texts.push_back(e.text.c_str());
  }
  std::vector<PLINT> text_colours(entries.size(), kInk);
  PLFLT width = 0.0;
  PLFLT height = 0.0;
  pllegend(&width, &height, 0, PL_POSITION_RIGHT | PL_POSITION_OUTSIDE, 0.01,
           0.0, 0.03, kPaper, kInk, 1, 0, 0, n, opts.data(), 0.6, kTextScale, 1.8, 0.0,
           text_colours.data(), texts.data(), colours.data(), patterns.data(), scales.data(),
           box_widths.data(), colours.data(), styles.data(), widths.data(), nullptr, nullptr,
           nullptr, nullptr);
}

// Month starts (grey) and bracket changes (dashed) as vertical lines over the
// current window from y0 to y1.
void draw_period_lines(const std::vector<MonthSpan>& months,
                       const std::vector<BracketSpan>& brackets, double y0, double y1) {
  plwidth(1.0);
  plcol0(kMonthLine);
  for (size_t k = 1; k < months.size(); ++k) {
    const double x = step_x(months[k].first_step);
    pljoin(x, y0, x, y1);
  }
  plcol0(kBracket);
  pllsty(2);
  for (size_t k = 1; k < brackets.size(); ++k) {
    const double x = step_x(brackets[k].first_step);
    pljoin(x, y0, x, y1);
  }
  pllsty(1);
}

// Where a span of steps begins and ends on the time axis: from the instant of
// its first step (the run's start for step 1) to that of the next span.
double span_begin(int32_t first_step) { return first_step == 1 ? 0.0 : step_x(first_step); }
double span_end(int32_t last_step) { return step_x(last_step == kStepCount ? kStepCount : last_step + 1); }

// Calendar month names above the upper panel, each over the middle of its
// month; a month too short to hold its name (April 1) is left unnamed.
void name_months(const std::vector<MonthSpan>& months) {
  plcol0(kInk);
  for (const MonthSpan& m : months) {
    const double x0 = span_begin(m.first_step);
    const double x1 = span_end(m.last_step);
    if (x1 - x0 < 6.0 * kDay) continue;
    const std::string name = std::string(kMonthNames[m.month - 1]) + " " + std::to_string(m.year);
    plmtex("t", 0.7, (x0 + x1) / 2.0 / kRunSeconds, 0.5, name.c_str());
  }
}

// Each bracket named by its months inside the top of the current window: in
// the middle of its span when that is wide enough, else just right of where
// it begins, one row lower.
void name_brackets(const std::vector<BracketSpan>& brackets, const Range& y) {
  plcol0(kBracket);
  const double row = (y.high - y.low) * 0.055;
  for (const BracketSpan& b : brackets) {
    const double x0 = span_begin(b.first_step);
    const double x1 = span_end(b.last_step);
    const std::string name =
        std::string(kMonthNames[b.MA - 1]) + "-" + kMonthNames[b.MB - 1];
    if (x1 - x0 > 12.0 * kDay) {
      plptex((x0 + x1) / 2.0, y.high - row, 1.0, 0.0, 0.5, name.c_str());
    } else {
      plptex(x0 + 0.6 * kDay, y.high - 2.2 * row, 1.0, 0.0, 0.0, name.c_str());
    }
  }
}

// The date axis along the bottom and top of the current window: a tick every
// day, a long one on the 1st and the 15th of each month, labelled "Dec 15"
// below the window when `labels` (the years are in the month names above the
// upper panel). PLplot's own date labels (plbox "d")
// sit one day left of their ticks for this time origin, so the axis is drawn
// here from PLplot's calendar (plbtime).
void date_axis(const Range& y, bool labels) {
  plcol0(kInk);
  const double major = (y.high - y.low) * 0.035;
  const double minor = major * 0.45;
  const auto days = static_cast<int>(kRunSeconds / kDay);
  for (int day = 0; day <= days; ++day) {
    const double x = day * kDay;
    PLINT year = 0, month = 0, mday = 0, hour = 0, minute = 0;
    PLFLT second = 0.0;
    plbtime(&year, &month, &mday, &hour, &minute, &second, x);
    const bool long_tick = mday == 1 || mday == 15;
    const double length = long_tick ? major : minor;
    pljoin(x, y.low, x, y.low + length);
    pljoin(x, y.high, x, y.high - length);
    if (labels && long_tick) {
      const std::string text = std::string(kMonthNames[month]) + " " + std::to_string(mday);
      plmtex("b", 1.3, x / kRunSeconds, 0.5, text.c_str());
    }
  }
}

// The frame of a panel over model time, the y axis numbered.
void time_box(const Range& y, bool labels, const char* y_options) {
  plcol0(kInk);
  plbox("bc", 0.0, 0, y_options, 0.0, 0);
  date_axis(y, labels);
}

void time_axis_label() {
  plmtex("b", 3.0, 0.5, 0.5, "model time, 2007-11-15 to 2008-04-01 (step n lies n x 90 s after 2007-11-15 00:00)");
}

// Consecutive finite values of `y` (over x) drawn as lines; NaN and
// infinities break the line.
void draw_finite_line(const std::vector<PLFLT>& x, const std::vector<PLFLT>& y) {
  size_t k = 0;
  while (k < y.size()) {
    while (k < y.size() && !std::isfinite(y[k])) ++k;
    size_t end = k;
    while (end < y.size() && std::isfinite(y[end])) ++end;
    if (end - k == 1) {
      PLFLT px = x[k], py = y[k];
      plpoin(1, &px, &py, 1);
    } else if (end > k) {
      plline(static_cast<PLINT>(end - k), &x[k], &y[k]);
    }
    k = end;
  }
}

// Runs of steps whose value satisfies `marked`, as filled bars between y0 and
// y1 in `colour`; a bar is at least a few pixels wide so one step shows.
template <typename Marked>
void mark_steps(size_t count, Marked marked, double y0, double y1, PLINT colour) {
  plcol0(colour);
  const double min_width = kRunSeconds * 0.003;
  size_t k = 0;
  while (k < count) {
    if (!marked(k)) {
      ++k;
      continue;
    }
    size_t end = k;
    while (end < count && marked(end)) ++end;
    double x0 = step_x(static_cast<int32_t>(k + 1)) - kStepSeconds / 2.0;
    double x1 = step_x(static_cast<int32_t>(end)) + kStepSeconds / 2.0;
    if (x1 - x0 < min_width) {
      const double mid = (x0 + x1) / 2.0;
      x0 = mid - min_width / 2.0;
      x1 = mid + min_width / 2.0;
    }
    PLFLT xs[4] = {x0, x1, x1, x0};
    PLFLT ys[4] = {y0, y0, y1, y1};
    plfill(4, xs, ys);
    k = end;
  }
}

// The colour of a NaN, +Inf or -Inf cell; -1 for a finite one.
PLINT non_finite_colour(float v) {
  if (std::isfinite(v)) return -1;
  if (std::isnan(v)) return kNan;
  return v > 0.0f ? kPosInf : kNegInf;
}

// The first divergence: a solid line across the window.
void mark_divergence(int32_t step, const Range& y) {
  plcol0(kDivergence);
  plwidth(2.5);
  pljoin(step_x(step), y.low, step_x(step), y.high);
  plwidth(1.0);
}

}  // namespace

void draw_run_picture(const std::string& name, std::span<const float> samples) {
  set_palette();
  set_time_axis();
  const std::vector<MonthSpan> months = month_spans();
  const std::vector<BracketSpan> brackets = bracket_spans();
  const size_t shown = std::min(samples.size(), static_cast<size_t>(kStepCount));
  const std::span<const float> drawn = samples.first(shown);
  const ValueStats summary = value_stats(drawn);

  std::vector<PLFLT> x(shown), y(shown), fa(shown), fb(shown);
  for (size_t k = 0; k < shown; ++k) {
    const auto step = static_cast<int32_t>(k + 1);
    const StepPlan plan = plan_step(step);
    x[k] = step_x(step);
    y[k] = drawn[k];
    fa[k] = plan.FA;
    fb[k] = plan.FB;
  }

  // Upper panel: the sample.
  const Range yr = summary.finite > 0 ? padded(summary.min, summary.max, 0.08, 0.16) : Range{};
  pladv(0);
  plvpor(kLeft, kRight, kUpperBottom, kUpperTop);
  plwind(0.0, kRunSeconds, yr.low, yr.high);
  draw_period_lines(months, brackets, yr.low, yr.high);
  name_brackets(brackets, yr);
  if (summary.non_finite() > 0) {
    mark_steps(shown, [&](size_t k) { return !std::isfinite(drawn[k]); }, yr.low,
               yr.low + 0.05 * (yr.high - yr.low), kNan);
  }
  plcol0(kSeries);
  plwidth(1.5);
  draw_finite_line(x, y);
  plwidth(1.0);
  time_box(yr, false, "bcnstv");
  plmtex("l", 5.2, 0.5, 0.5, "sample at (30, 30) [K]");
  name_months(months);

  std::string title = "sstwalk run " + name + ": " + plural(shown, "step", "steps") + " of " +
                      std::to_string(kStepCount);
  if (shown > 0) title += ", to " + step_time_text(static_cast<int32_t>(shown));
  const std::string odd = non_finite_text(summary);
  if (!odd.empty()) title += "; " + odd + " samples";
  plschr(0.0, kTitleScale);
  plmtex("t", 2.6, 0.5, 0.5, title.c_str());
  plschr(0.0, kTextScale);
  if (samples.size() > shown) {
    const std::string extra = std::to_string(samples.size() - shown) +
                              " records beyond the run's last step are not shown";
    plmtex("t", -1.5, 0.98, 1.0, extra.c_str());
  }
  if (shown == 0) {
    plcol0(kInk);
    plmtex("t", -6.0, 0.5, 0.5, "the record file holds no records");
  } else if (summary.finite == 0) {
    plcol0(kInk);
    plmtex("t", -6.0, 0.5, 0.5, "no sample is finite");
  }
  std::vector<LegendEntry> upper = {{"sample", kSeries},
                                    {"bracket change", kBracket, false, 2},
                                    {"month start", kMonthLine}};
  if (summary.non_finite() > 0) upper.push_back({"NaN / Inf", kNan, true});
  legend(upper);

  // Lower panel: the weights of the two bracketing months.
  plvpor(kLeft, kRight, kLowerBottom, kLowerTop);
  plwind(0.0, kRunSeconds, -0.05, 1.05);
  draw_period_lines(months, brackets, -0.05, 1.05);
  plwidth(1.5);
  if (shown > 0) {
    plcol0(kSeries);
    plline(static_cast<PLINT>(shown), x.data(), fa.data());
    plcol0(kSecond);
    plline(static_cast<PLINT>(shown), x.data(), fb.data());
  }
  plwidth(1.0);
  plcol0(kInk);
  plbox("bc", 0.0, 0, "bcnstv", 0.5, 5);
  date_axis({-0.05, 1.05}, true);
  plmtex("l", 5.2, 0.5, 0.5, "weight [1]");
  time_axis_label();
  legend({{"FA (for MA)", kSeries}, {"FB (for MB)", kSecond}});
}

void draw_field_picture(const std::string& name, std::span<const float> values) {
  set_palette();
  const ValueStats summary = value_stats(values);
  const Range z = summary.finite > 0 ? padded(summary.min, summary.max, 0.0, 0.0) : Range{};

  // A perceptually even blue-green-yellow scale for the finite values.
  PLFLT pos[5] = {0.0, 0.25, 0.5, 0.75, 1.0};
  PLFLT red[5] = {68 / 255.0, 59 / 255.0, 33 / 255.0, 94 / 255.0, 253 / 255.0};
  PLFLT green[5] = {1 / 255.0, 82 / 255.0, 145 / 255.0, 201 / 255.0, 231 / 255.0};
  PLFLT blue[5] = {84 / 255.0, 139 / 255.0, 140 / 255.0, 98 / 255.0, 37 / 255.0};
  plscmap1n(256);
  plscmap1l(1, 5, pos, red, green, blue, nullptr);

  // Cells that are not finite get a value outside [low, high], which
  // plimagefr leaves undrawn; they are drawn in their own colours.
  const double outside = z.high + (z.high - z.low) + 1.0;
  std::vector<PLFLT> cells(values.size());
  std::vector<const PLFLT*> columns(kGridNi);
  for (int32_t i = 1; i <= kGridNi; ++i) {
    PLFLT* column = &cells[static_cast<size_t>(i - 1) * kGridNj];
    columns[static_cast<size_t>(i - 1)] = column;
    for (int32_t j = 1; j <= kGridNj; ++j) {
      const float v = values[field_offset(i, j)];
      column[j - 1] = std::isfinite(v) ? static_cast<PLFLT>(v) : outside;
    }
  }

  pladv(0);
  std::string title = "monthly field " + name + ": 227 x 351";
  const std::string odd = non_finite_text(summary);
  title += odd.empty() ? ", all values finite" : "; " + odd;
  plvpor(0.05, 0.95, 0.10, 0.87);
  plschr(0.0, kTitleScale);
  plmtex("t", 1.8, 0.5, 0.5, title.c_str());
  plschr(0.0, kTextScale);
  plvpas(0.05, 0.62, 0.10, 0.87, static_cast<double>(kGridNj) / kGridNi);
  plwind(0.5, kGridNi + 0.5, 0.5, kGridNj + 0.5);
  // plimagefr, not plimage: plimage would spread the colours over the range
  // of all cells, the placeholders of the non-finite ones included. Without a
  // transformation plimagefr puts cell k's lower corner at xmin + k * (xmax -
  // xmin) / (nx - 1), so xmax = 226.5 gives cell i the span i -+ 0.5.
  plimagefr(columns.data(), kGridNi, kGridNj, 0.5, kGridNi - 0.5, 0.5, kGridNj - 0.5, z.low,
            z.high, z.low, z.high, nullptr, nullptr);

  // NaN, +Inf and -Inf cells, as runs along i within each row j, drawn over
  // the image and half a cell larger all round, so that a single one (1.6
  // pixels on a PNG) still shows.
  for (int32_t j = 1; j <= kGridNj; ++j) {
    int32_t i = 1;
    while (i <= kGridNi) {
      const PLINT colour = non_finite_colour(values[field_offset(i, j)]);
      if (colour < 0) {
        ++i;
        continue;
      }
      int32_t end = i + 1;
      while (end <= kGridNi && non_finite_colour(values[field_offset(end, j)]) == colour) ++end;
      plcol0(colour);
      const double x0 = i - 1.0, x1 = end, y0 = j - 1.0, y1 = j + 1.0;
      PLFLT xs[4] = {x0, x1, x1, x0};
      PLFLT ys[4] = {y0, y0, y1, y1};
      plfill(4, xs, ys);
      i = end;
    }
  }

  // The sample point: a ring on the map and its value beside it.
  const float sample = values[kSampleOffset];
  plcol0(kInk);
  plarc(kSampleI, kSampleJ, 5.0, 5.0, 0.0, 360.0, 0.0, 1);
  plcol0(kMarker);
  plarc(kSampleI, kSampleJ, 3.5, 3.5, 0.0, 360.0, 0.0, 1);
  plcol0(kInk);
  plarc(kSampleI, kSampleJ, 1.5, 1.5, 0.0, 360.0, 0.0, 1);
  plcol0(kInk);
  plbox("bcnst", 50.0, 5, "bcnstv", 50.0, 5);
  plmtex("b", 2.8, 0.5, 0.5, "i (first grid index)");
  plmtex("l", 3.8, 0.5, 0.5, "j (second grid index)");


  PLINT label_opts[1] = {PL_COLORBAR_LABEL_TOP};
  const char* labels[1] = {"SST [K]"};
  const char* axis_opts[1] = {"bcvtm"};
  PLFLT ticks[1] = {0.0};
  PLINT sub_ticks[1] = {0};
  PLINT n_values[1] = {2};
  PLFLT range[2] = {z.low, z.high};
  const PLFLT* range_rows[1] = {range};
  PLFLT bar_width = 0.0;
  PLFLT bar_height = 0.0;
  plcolorbar(&bar_width, &bar_height, PL_COLORBAR_IMAGE,
             PL_POSITION_RIGHT | PL_POSITION_OUTSIDE | PL_POSITION_VIEWPORT, 0.04, 0.0, 0.05,
             0.9, kPaper, kInk, 1, 0.0, 0.0, 0, 0.0, 1, label_opts, labels, 1, axis_opts, ticks,
             sub_ticks, n_values, range_rows);

  // What the map holds, in words, right of the colour bar.
  plvpor(0.70, 0.98, 0.10, 0.87);
  plwind(0.0, 1.0, 0.0, 1.0);
  std::vector<std::string> lines = {
      "finite values: " + std::to_string(summary.finite) + " of " + std::to_string(values.size()),
  };
  if (summary.finite > 0) {
    lines.push_back("min " + real_text(summary.min) + " K");
    lines.push_back("max " + real_text(summary.max) + " K");
  } else {
    lines.push_back("no finite value to colour");
  }
  lines.push_back("sample point (30, 30): " + real_text(sample) + (std::isfinite(sample) ? " K" : ""));
  plcol0(kInk);
  double row = 0.97;
  for (const std::string& line : lines) {
    plptex(0.0, row, 1.0, 0.0, 0.0, line.c_str());
    row -= 0.06;
  }
  plarc(0.03, row + 0.008, 0.014, 0.011, 0.0, 360.0, 0.0, 1);
  plcol0(kMarker);
  plarc(0.03, row + 0.008, 0.009, 0.007, 0.0, 360.0, 0.0, 1);
  plcol0(kInk);
  plarc(0.03, row + 0.008, 0.004, 0.003, 0.0, 360.0, 0.0, 1);
  plptex(0.09, row, 1.0, 0.0, 0.0, "marks the sample point on the map");
  row -= 0.06;
  row -= 0.03;
  const struct {
    const char* what;
    size_t count;
    PLINT colour;
  } keys[] = {{"NaN", summary.nan, kNan}, {"+Inf", summary.pos_inf, kPosInf},
              {"-Inf", summary.neg_inf, kNegInf}};
  for (const auto& key : keys) {
    PLFLT xs[4] = {0.0, 0.06, 0.06, 0.0};
    PLFLT ys[4] = {row - 0.012, row - 0.012, row + 0.028, row + 0.028};
    plcol0(key.colour);
    plfill(4, xs, ys);
    plcol0(kInk);
    plline(4, xs, ys);
    const std::string text = std::string(key.what) + ": " + plural(key.count, "cell", "cells");
    plptex(0.09, row, 1.0, 0.0, 0.0, text.c_str());
    row -= 0.06;
  }
}

void draw_compare_picture(const std::string& ref_name, const std::string& test_name,
                          std::span<const float> ref, std::span<const float> test) {
  set_palette();
  set_time_axis();
  const std::vector<MonthSpan> months = month_spans();
  const std::vector<BracketSpan> brackets = bracket_spans();
  const SampleDiff d = compare_samples(ref, test, Tolerance{});
  const size_t common = std::min(d.compared, static_cast<size_t>(kStepCount));

  // One column per bin of steps: the largest ulp distance in it, and the
  // range of the finite differences.
  constexpr size_t kBins = 1000;
  std::vector<uint64_t> bin_ulp(kBins, 0);
  std::vector<double> bin_low(kBins, 0.0), bin_high(kBins, 0.0);
  std::vector<bool> bin_has(kBins, false);
  double diff_extent = 0.0;
  for (size_t k = 0; k < common; ++k) {
    const size_t b = k * kBins / static_cast<size_t>(kStepCount);
    const bool nan = std::isnan(ref[k]) || std::isnan(test[k]);
    bin_ulp[b] = std::max(bin_ulp[b], nan ? 0 : ulp_distance(ref[k], test[k]));
    const double v = test[k] - ref[k];
    if (!std::isfinite(v)) continue;
    if (!bin_has[b] || v < bin_low[b]) bin_low[b] = v;
    if (!bin_has[b] || v > bin_high[b]) bin_high[b] = v;
    bin_has[b] = true;
    diff_extent = std::max(diff_extent, std::fabs(v));
  }
  const auto bin_x = [](size_t b) { return (static_cast<double>(b) + 0.5) * kRunSeconds / kBins; };

  const bool diverged = d.first_differing > 0 && d.first_differing <= kStepCount;
  std::vector<std::string> notes;
  if (diverged) {
    const auto k = static_cast<size_t>(d.first_differing - 1);
    notes.push_back("first divergence: step " + std::to_string(d.first_differing) + ", " +
                    step_time_text(d.first_differing) + ": reference " + real_text(ref[k]) +
                    " K (" + bits_hex(ref[k]) + "), test " + real_text(test[k]) + " K (" +
                    bits_hex(test[k]) + ")");
  }
  if (ref.size() != test.size()) {
    notes.push_back("the reference holds " + plural(ref.size(), "step", "steps") +
                    ", the test " + std::to_string(test.size()) +
                    "; the shaded steps are in only one of them");
  }
  if (!d.nan_steps.empty()) {
    notes.push_back(plural(d.nan_steps.size(), "step differs", "steps differ") +
                    " where a sample is NaN");
  }

  // Upper panel: ulp distance, on a log scale once it passes 20, with room
  // above the largest for the notes.
  const bool log_scale = d.max_ulp > 20;
  const double headroom = 0.12 + 0.09 * static_cast<double>(notes.size());
  Range yr;
  if (log_scale) {
    const double top = std::log10(static_cast<double>(d.max_ulp));
    yr = {-0.3, top + (top + 0.3) * headroom / (1.0 - headroom)};
  } else {
    const double top = std::max<double>(1.0, static_cast<double>(d.max_ulp));
    yr = {0.0, top / (1.0 - headroom)};
  }
  const auto ulp_y = [&](uint64_t u) {
    return log_scale ? std::log10(static_cast<double>(u)) : static_cast<double>(u);
  };
  pladv(0);
  plvpor(kLeft, kRight, kUpperBottom, kUpperTop);
  plwind(0.0, kRunSeconds, yr.low, yr.high);
  const size_t longer = std::min(std::max(ref.size(), test.size()), static_cast<size_t>(kStepCount));
  if (longer > common) {
    mark_steps(longer, [&](size_t k) { return k >= common; }, yr.low, yr.high, kShade);
  }
  draw_period_lines(months, brackets, yr.low, yr.high);
  plcol0(kSeries);
  plwidth(1.5);
  for (size_t b = 0; b < kBins; ++b) {
    if (bin_ulp[b] == 0) continue;
    pljoin(bin_x(b), yr.low, bin_x(b), ulp_y(bin_ulp[b]));
  }
  plwidth(1.0);
  if (!d.nan_steps.empty()) {
    std::vector<bool> nan_at(common, false);
    for (const int32_t s : d.nan_steps) {
      if (static_cast<size_t>(s) <= common) nan_at[static_cast<size_t>(s - 1)] = true;
    }
    mark_steps(common, [&](size_t k) { return nan_at[k]; }, yr.high - 0.05 * (yr.high - yr.low),
               yr.high, kNan);
  }
  if (diverged) mark_divergence(d.first_differing, yr);
  plcol0(kInk);
  plbox("bc", 0.0, 0, log_scale ? "bcnstvl" : "bcnstv", !log_scale && d.max_ulp <= 8 ? 1.0 : 0.0,
        !log_scale && d.max_ulp <= 8 ? 1 : 0);
  date_axis(yr, false);
  plmtex("l", 5.2, 0.5, 0.5, log_scale ? "ulp distance (log scale)" : "ulp distance [ulp]");
  name_months(months);

  std::string title = "compare " + test_name + " against " + ref_name + ": ";
  if (d.differing == 0) {
    title += "all " + std::to_string(d.compared) + " common steps have the same bits";
  } else {
    title += std::to_string(d.differing) + " of " + std::to_string(d.compared) +
             " steps differ, at most " + std::to_string(d.max_ulp) + " ulp";
  }
  plschr(0.0, kTitleScale);
  plmtex("t", 2.6, 0.5, 0.5, title.c_str());
  plschr(0.0, kTextScale);
  plcol0(kInk);
  for (size_t k = 0; k < notes.size(); ++k) {
    plmtex("t", -1.5 * static_cast<double>(k + 1), 0.01, 0.0, notes[k].c_str());
  }
  std::vector<LegendEntry> upper = {{"ulp distance", kSeries}};
  if (diverged) upper.push_back({"first divergence", kDivergence});
  upper.push_back({"bracket change", kBracket, false, 2});
  upper.push_back({"month start", kMonthLine});
  if (!d.nan_steps.empty()) upper.push_back({"NaN on one side", kNan, true});
  if (longer > common) upper.push_back({"one run only", kShade, true});
  legend(upper);

  // Lower panel: the signed difference, its range within each column.
  const double extent = diff_extent > 0.0 ? diff_extent * 1.15 : 1.0;
  plvpor(kLeft, kRight, kLowerBottom, kLowerTop);
  plwind(0.0, kRunSeconds, -extent, extent);
  draw_period_lines(months, brackets, -extent, extent);
  plcol0(kInk);
  pljoin(0.0, 0.0, kRunSeconds, 0.0);
  plcol0(kSecond);
  plwidth(1.5);
  for (size_t b = 0; b < kBins; ++b) {
    if (!bin_has[b] || (bin_low[b] == 0.0 && bin_high[b] == 0.0)) continue;
    const double low = std::min(bin_low[b], 0.0);
    const double high = std::max(bin_high[b], 0.0);
    pljoin(bin_x(b), low, bin_x(b), high);
  }
  plwidth(1.0);
  if (diverged) mark_divergence(d.first_differing, {-extent, extent});
  time_box({-extent, extent}, true, "bcnstv");
  plmtex("l", 5.2, 0.5, 0.5, "test - reference [K]");
  time_axis_label();
  legend({{"difference", kSecond}});
}

}  // namespace sstwalk::kit
