#include "kit/plot/picture_drawing.h"

#include <plplot.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "app/step_plan.h"
#include "kit/core/plan/slot_months.h"
#include "kit/core/plan/step_time.h"

namespace sstwalk::kit {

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
  plscol0(kNegInf, 0, 200, 230);
  plscol0(kShade, 225, 225, 225);
  plscol0(kMarker, 255, 255, 255);
  plscol0(kDivergence, 0, 150, 60);
  plscol0(kFill, 150, 150, 150);
  plschr(0.0, kTextScale);
}

// The left margin: room for the longest tick label of the axes and the
// axis title beside them.
double left_margin(std::initializer_list<const ValueAxis*> axes) {
  size_t longest = 0;
  for (const ValueAxis* a : axes) {
    for (const std::string& l : a->ticks.labels) longest = std::max(longest, l.size());
  }
  return 0.035 + kCharWidth * static_cast<double>(longest) + 0.012;
}

// Distance of the axis title from the axis, in character heights.
double axis_title_offset(double left) { return (left - 0.025) / 0.0098; }

void page_titles(const std::string& title, const std::vector<std::string>& subtitle) {
  plvpor(0.0, 1.0, 0.0, 1.0);
  plwind(0.0, 1.0, 0.0, 1.0);
  plcol0(kInk);
  plschr(0.0, kTitleScale);
  plptex(0.5, 0.955, 1.0, 0.0, 0.5, title.c_str());
  plschr(0.0, kTextScale);
  double y = 0.918;
  for (const std::string& line : subtitle) {
    plptex(0.5, y, 1.0, 0.0, 0.5, line.c_str());
    y -= 0.03;
  }
}

// The value ticks and labels of the current window (y in range fractions)
// on its left edge, tick marks on both edges.
void value_ticks_left(const ValueAxis& a, double x0, double x1) {
  plcol0(kInk);
  const double length = (x1 - x0) * 0.008;
  for (size_t k = 0; k < a.ticks.at.size(); ++k) {
    const double y = a.range.fraction(a.ticks.at[k]);
    if (y < -1e-9 || y > 1.0 + 1e-9) continue;
    pljoin(x0, y, x0 + length, y);
    pljoin(x1, y, x1 - length, y);
    plmtex("lv", 0.6, y, 1.0, a.ticks.labels[k].c_str());
  }
}

// The time ticks on the bottom and top edges of the current window, labelled
// below it when `labels`.
void time_ticks_drawn(const TimeAxis& t, bool labels) {
  plcol0(kInk);
  const auto frac = [&t](double x) { return (x - t.x0) / (t.x1 - t.x0); };
  for (const double x : t.ticks.minor) {
    pljoin(x, 0.0, x, 0.02);
    pljoin(x, 1.0, x, 0.98);
  }
  for (size_t k = 0; k < t.ticks.at.size(); ++k) {
    const double x = t.ticks.at[k];
    pljoin(x, 0.0, x, 0.045);
    pljoin(x, 1.0, x, 0.955);
    if (labels) plmtex("b", 1.3, frac(x), 0.5, t.ticks.labels[k].c_str());
  }
  if (labels) {
    for (const auto& [x, text] : t.ticks.dates) plmtex("b", 2.5, frac(x), 0.5, text.c_str());
  }
}

// Month starts (grey) and bracket changes (dashed) inside the window.
void period_lines(const TimeAxis& t) {
  plwidth(1.0);
  plcol0(kMonthLine);
  for (const MonthSpan& m : t.months) {
    if (m.first_step > t.window.first) pljoin(step_x(m.first_step), 0.0, step_x(m.first_step), 1.0);
  }
  plcol0(kBracket);
  pllsty(2);
  for (const BracketSpan& b : t.brackets) {
    if (b.first_step > t.window.first) pljoin(step_x(b.first_step), 0.0, step_x(b.first_step), 1.0);
  }
  pllsty(1);
}

namespace {

// The visible part of a span of steps, as seconds within the window.
std::pair<double, double> visible(const TimeAxis& t, int32_t first, int32_t last) {
  return {std::max(t.x0, step_x(first) - kStepSeconds / 2.0),
          std::min(t.x1, step_x(last) + kStepSeconds / 2.0)};
}

}  // namespace

// Month names above the window, brackets named inside its top, each where
// enough of it is visible to hold the name.
void name_periods(const TimeAxis& t) {
  const double width = t.x1 - t.x0;
  plcol0(kInk);
  for (const MonthSpan& m : t.months) {
    const auto [a, b] = visible(t, m.first_step, m.last_step);
    if (b - a < 0.07 * width) continue;
    const std::string name = std::string(month_name(m.month)) + " " + std::to_string(m.year);
    plmtex("t", 0.6, ((a + b) / 2.0 - t.x0) / width, 0.5, name.c_str());
  }
  plcol0(kBracket);
  for (const BracketSpan& b : t.brackets) {
    const auto [x0, x1] = visible(t, b.first_step, b.last_step);
    const std::string name = std::string(month_name(b.MA)) + "-" + month_name(b.MB);
    // The name's width, in the window's seconds.
    const double needed = kCharWidth / (kRight - 0.1) * width * static_cast<double>(name.size() + 1);
    if (x1 - x0 >= std::max(0.12 * width, needed)) {
      plptex((x0 + x1) / 2.0, 0.93, 1.0, 0.0, 0.5, name.c_str());
    } else if (x1 - x0 >= needed) {
      plptex(x0 + 0.005 * width, 0.86, 1.0, 0.0, 0.0, name.c_str());
    }
  }
}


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
  pllegend(&width, &height, 0, PL_POSITION_RIGHT | PL_POSITION_OUTSIDE, 0.01, 0.0, 0.03, kPaper,
           kInk, 1, 0, 0, n, opts.data(), 0.6, kTextScale, 1.8, 0.0, text_colours.data(),
           texts.data(), colours.data(), patterns.data(), scales.data(), box_widths.data(),
           colours.data(), styles.data(), widths.data(), nullptr, nullptr, nullptr, nullptr);
}

void fill_box(double x0, double x1, double y0, double y1) {
  PLFLT xs[4] = {x0, x1, x1, x0};
  PLFLT ys[4] = {y0, y0, y1, y1};
  plfill(4, xs, ys);
}

// Runs of steps of the window whose `colour(step)` is not negative, as bars
// from y0 to y1 in that colour, each at least kMinMark of the window wide;
// runs of one colour closer than that are drawn as one bar.
void mark_steps(const TimeAxis& t, const StepColour& colour_of, double y0, double y1) {
  const double min_width = (t.x1 - t.x0) * kMinMark;
  const auto close_steps = static_cast<int32_t>(min_width / kStepSeconds);
  int32_t s = t.window.first;
  while (s <= t.window.last) {
    const PLINT c = colour_of(s);
    if (c < 0) {
      ++s;
      continue;
    }
    int32_t end = s;
    for (int32_t next = s + 1; next <= t.window.last && next - end <= close_steps + 1; ++next) {
      if (colour_of(next) == c) end = next;
    }
    double x0 = step_x(s) - kStepSeconds / 2.0;
    double x1 = step_x(end) + kStepSeconds / 2.0;
    if (x1 - x0 < min_width) {
      const double mid = (x0 + x1) / 2.0;
      x0 = mid - min_width / 2.0;
      x1 = mid + min_width / 2.0;
    }
    plcol0(c);
    fill_box(x0, x1, y0, y1);
    s = end + 1;
  }
}

// The lane below the upper panel where NaN and infinities are marked.
void nan_lane(const TimeAxis& t, const StepColour& colour_of, double left) {
  plvpor(left, kRight, kLaneBottom, kLaneTop);
  plwind(t.x0, t.x1, 0.0, 1.0);
  mark_steps(t, colour_of, 0.0, 1.0);
  plcol0(kInk);
  plbox("bc", 0.0, 0, "bc", 0.0, 0);
  plmtex("lv", 0.6, 0.5, 1.0, "NaN/Inf");
}

// Consecutive finite values drawn as lines (NaN and infinities break the
// line); a lone finite value as a short mark. Within a run of equal values
// only its two ends are passed on: the line is the same, and a run's
// 132480 steps, which change about once an hour, stay a few thousand points.
void finite_line(const std::vector<double>& x, const std::vector<double>& y, double mark) {
  std::vector<PLFLT> xs, ys;
  size_t k = 0;
  while (k < y.size()) {
    while (k < y.size() && !std::isfinite(y[k])) ++k;
    size_t end = k;
    while (end < y.size() && std::isfinite(y[end])) ++end;
    if (end - k == 1) {
      pljoin(x[k] - mark, y[k], x[k] + mark, y[k]);
    } else if (end > k) {
      xs.clear();
      ys.clear();
      for (size_t n = k; n < end; ++n) {
        const bool inside = n > k && n + 1 < end && y[n - 1] == y[n] && y[n + 1] == y[n];
        if (inside) continue;
        xs.push_back(x[n]);
        ys.push_back(y[n]);
      }
      plline(static_cast<PLINT>(xs.size()), xs.data(), ys.data());
    }
    k = end;
  }
}


void model_time_label(const TimeAxis& t) {
  const std::string text = "model time, " + step_time_text(t.window.first) + " (step " +
                           std::to_string(t.window.first) + ") to " +
                           step_time_text(t.window.last) + " (step " +
                           std::to_string(t.window.last) + "); step n lies n x 90 s after " +
                           kTimeOrigin;
  plmtex("b", 4.0, 0.5, 0.5, text.c_str());
}

}  // namespace sstwalk::kit
