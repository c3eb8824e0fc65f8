#include "kit/plot/plot_pictures.h"

#include <plplot.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/field.h"
#include "app/step_plan.h"
#include "kit/core/compare/sample_diff.h"
#include "kit/core/files/monthly_files.h"
#include "kit/core/plan/slot_months.h"
#include "kit/core/plan/step_time.h"
#include "kit/core/values/real_values.h"
#include "kit/core/values/value_stats.h"

// Plot coordinates are PLplot's doubles: seconds of model time on x; every
// value axis is drawn in its range's fractions (0 at the bottom, 1 at the
// top), so that PLplot never sees a range of one ulp at 1e20 nor labels an
// axis itself. The quantities shown come in as the binary32 values the run,
// the plan and the field hold.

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
  kFill = 12,      // fill values on a map
  kColourCount = 13
};

// Text sizes relative to PLplot's default, which is large on a 1200 x 700 page.
constexpr double kTextScale = 0.62;
constexpr double kTitleScale = 0.8;
// About the width of a character of kTextScale, as a fraction of the page.
constexpr double kCharWidth = 0.0066;

// Panels over model time, from the top: the value panel, the lane of NaN and
// infinities, the lower panel; the legends right of them.
constexpr double kRight = 0.835;
constexpr double kUpperBottom = 0.47;
constexpr double kUpperTop = 0.79;
constexpr double kLaneBottom = 0.41;
constexpr double kLaneTop = 0.44;
constexpr double kLowerBottom = 0.15;
constexpr double kLowerTop = 0.36;
constexpr int kValueTicks = 6;
constexpr int kTimeTicks = 10;
// The columns of a comparison over its window.
constexpr size_t kBins = 1000;
// The narrowest mark of one step, as a fraction of the window.
constexpr double kMinMark = 0.004;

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

double step_x(int32_t step) { return static_cast<double>(step_seconds(step)); }

std::string plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A value with its unit; NaN and infinities have none.
std::string value_text(float v, const std::string& units) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0.0f ? "+Inf" : "-Inf";
  return shortest_text(v) + " " + units;
}

// "2 NaN, 1 +Inf": the kinds that are present.
std::string kinds_text(std::initializer_list<std::pair<uint64_t, const char*>> kinds) {
  std::string text;
  for (const auto& [n, what] : kinds) {
    if (n == 0) continue;
    if (!text.empty()) text += ", ";
    text += std::to_string(n);
    text += ' ';
    text += what;
  }
  return text;
}

std::vector<std::string> wrapped(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    for (std::string& part : wrap_words(line, kLineChars)) out.push_back(std::move(part));
  }
  return out;
}

std::string shortened_title(std::string title) {
  if (title.size() > kTitleChars) {
    title.resize(kTitleChars - 3);
    title.append("...");
  }
  return title;
}

TimeAxis time_axis(const StepWindow& window) {
  TimeAxis a;
  a.window = window;
  a.x0 = step_x(window.first) - kStepSeconds / 2.0;
  a.x1 = step_x(window.last) + kStepSeconds / 2.0;
  a.ticks = time_ticks(a.x0, a.x1, kTimeTicks);
  for (const MonthSpan& m : month_spans()) {
    if (m.last_step >= window.first && m.first_step <= window.last) a.months.push_back(m);
  }
  for (const BracketSpan& b : bracket_spans()) {
    if (b.last_step >= window.first && b.first_step <= window.last) a.brackets.push_back(b);
  }
  return a;
}

ValueAxis linear_axis(ValueRange range) { return {range, value_ticks(range.low, range.high, kValueTicks), false}; }

// The ulp axis: whole ulps, on a log scale once they pass 20; room above
// the largest for the marks.
ValueAxis ulp_axis(uint64_t max_ulp) {
  ValueAxis a;
  if (max_ulp > 20) {
    a.log = true;
    const double top = std::log10(static_cast<double>(max_ulp));
    a.range = {-0.3, top + 0.12 * (top + 0.3)};
    for (int p = 0; p <= static_cast<int>(std::floor(a.range.high)); ++p) {
      a.ticks.at.push_back(p);
      a.ticks.labels.push_back(p <= 4 ? std::to_string(static_cast<long long>(std::pow(10, p)))
                                      : "1e" + std::to_string(p));
    }
    return a;
  }
  const double top = std::max<double>(1.0, static_cast<double>(max_ulp));
  a.range = {0.0, top * 1.12};
  const double step = top <= 6 ? 1.0 : top <= 12 ? 2.0 : 5.0;
  for (double u = 0.0; u <= a.range.high; u += step) {
    a.ticks.at.push_back(u);
    a.ticks.labels.push_back(std::to_string(static_cast<long long>(u)));
  }
  return a;
}

// ---- drawing helpers ----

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

// The visible part of a span of steps, as seconds within the window.
std::pair<double, double> visible(const TimeAxis& t, int32_t first, int32_t last) {
  return {std::max(t.x0, step_x(first) - kStepSeconds / 2.0),
          std::min(t.x1, step_x(last) + kStepSeconds / 2.0)};
}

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
template <typename ColourOf>
void mark_steps(const TimeAxis& t, ColourOf colour_of, double y0, double y1) {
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
template <typename ColourOf>
void nan_lane(const TimeAxis& t, ColourOf colour_of, double left) {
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
void finite_line(const std::vector<PLFLT>& x, const std::vector<PLFLT>& y, double mark) {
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

PLINT sample_colour(float v) {
  if (std::isfinite(v)) return -1;
  if (std::isnan(v)) return kNan;
  return v > 0.0f ? kPosInf : kNegInf;
}

void model_time_label(const TimeAxis& t) {
  const std::string text = "model time, " + step_time_text(t.window.first) + " (step " +
                           std::to_string(t.window.first) + ") to " +
                           step_time_text(t.window.last) + " (step " +
                           std::to_string(t.window.last) + "); step n lies n x 90 s after " +
                           kTimeOrigin;
  plmtex("b", 4.0, 0.5, 0.5, text.c_str());
}

}  // namespace

// ---- layouts ----

namespace {

// The window of a picture of `held` steps; a picture of no records without
// window options is drawn over the first step, empty.
StepWindow picture_window(const PictureOptions& options, int32_t held) {
  const bool bounded =
      options.from.step || options.from.instant || options.to.step || options.to.instant;
  return held > 0 || bounded ? step_window(options.from, options.to, held) : StepWindow{1, 1, ""};
}

}  // namespace

RunPicture run_picture(const std::string& name, std::span<const float> samples,
                       const PictureOptions& options) {
  RunPicture p;
  p.samples = samples;
  p.steps = samples.size();
  const auto held = static_cast<int32_t>(std::min<size_t>(samples.size(), kStepCount));
  const StepWindow window = picture_window(options, held);
  if (!window.error.empty()) {
    p.error = window.error;
    return p;
  }
  p.time = time_axis(window);
  const ValueStats s =
      held == 0 ? ValueStats{}
                : value_stats(samples.subspan(static_cast<size_t>(window.first - 1),
                                              static_cast<size_t>(window.count())));
  p.nan = s.nan;
  p.pos_inf = s.pos_inf;
  p.neg_inf = s.neg_inf;
  p.finite = s.finite;
  p.sample = linear_axis(s.finite > 0 ? padded_range(s.min, s.max, 0.08, 0.16) : ValueRange{});

  p.title = shortened_title(
      held == 0 ? "sstwalk run: no records (a whole run has " + std::to_string(kStepCount) +
                      " steps)"
                : "sstwalk run: steps " + std::to_string(window.first) + " to " +
                      std::to_string(window.last) + " of its " +
                      plural(p.steps, "step", "steps") + " (a whole run has " +
                      std::to_string(kStepCount) + ")");
  std::vector<std::string> lines = {fit_path(name, kLineChars - 40) + ": " +
                                    (held == 0 ? std::string("the record file holds no records")
                                               : step_time_text(window.first) + " to " +
                                                     step_time_text(window.last))};
  const std::string odd = kinds_text({{p.nan, "NaN"}, {p.pos_inf, "+Inf"}, {p.neg_inf, "-Inf"}});
  if (!odd.empty()) lines.back() += "; " + odd + (s.non_finite() == 1 ? " sample" : " samples");
  if (samples.size() > static_cast<size_t>(kStepCount)) {
    lines.push_back(std::to_string(samples.size() - kStepCount) +
                    " records beyond the run's last step are not shown");
  }
  p.subtitle = wrapped(lines);
  return p;
}

ComparePicture compare_picture(const std::string& ref_name, const std::string& test_name,
                               std::span<const float> ref, std::span<const float> test,
                               const PictureOptions& options) {
  ComparePicture p;
  p.ref = ref;
  p.test = test;
  p.ref_steps = ref.size();
  p.test_steps = test.size();
  p.common = std::min(ref.size(), test.size());
  const auto held =
      static_cast<int32_t>(std::min<size_t>(std::max(ref.size(), test.size()), kStepCount));
  const StepWindow window = picture_window(options, held);
  if (!window.error.empty()) {
    p.error = window.error;
    return p;
  }
  p.time = time_axis(window);
  const size_t first = static_cast<size_t>(window.first - 1);
  const size_t end = std::min(static_cast<size_t>(window.last), p.common);
  double extent = 0.0;
  for (size_t k = first; k < end; ++k) {
    const float r = ref[k], t = test[k];
    if (float_bits(r) == float_bits(t)) continue;
    ++p.differing;
    if (p.first_differing == 0) p.first_differing = static_cast<int32_t>(k + 1);
    if (std::isnan(r) || std::isnan(t)) {
      ++p.nan_differences;
    } else if (std::isinf(r) || std::isinf(t)) {
      ++p.inf_differences;
    } else {
      ++p.value_differences;
      p.max_ulp = std::max(p.max_ulp, ulp_distance(r, t));
      extent = std::max(extent, std::fabs(static_cast<double>(t) - static_cast<double>(r)));
    }
  }
  p.ulp = ulp_axis(p.max_ulp);
  p.difference = linear_axis(extent > 0.0 ? ValueRange{-extent * 1.15, extent * 1.15}
                                          : ValueRange{-1.0, 1.0});

  std::string title = "compare: ";
  const size_t compared = end > first ? end - first : 0;
  std::vector<std::string> lines;
  if (compared == 0) {
    title += "no common steps to compare";
  } else if (p.differing == 0) {
    title += "all " + std::to_string(compared) + " common steps shown have the same bits";
  } else {
    title += std::to_string(p.differing) + " of " + std::to_string(compared) +
             " common steps shown differ";
    std::string kinds;
    const auto add = [&kinds](size_t n, const std::string& what) {
      if (n == 0) return;
      if (!kinds.empty()) kinds += ", ";
      kinds += std::to_string(n);
      kinds += what;
    };
    add(p.value_differences, " by at most " + plural(p.max_ulp, "ulp", "ulp"));
    add(p.nan_differences, " where a side is NaN");
    add(p.inf_differences, " where a side is infinite");
    lines.push_back(kinds);
  }
  p.title = shortened_title(title);
  lines.insert(lines.begin(), "test " + fit_path(test_name, 60) + " against reference " +
                                  fit_path(ref_name, 60));
  if (p.first_differing > 0) {
    const auto k = static_cast<size_t>(p.first_differing - 1);
    lines.push_back("first difference: step " + std::to_string(p.first_differing) + ", " +
                    step_time_text(p.first_differing) + ": reference " +
                    value_text(ref[k], "K") + " (" + bits_hex(ref[k]) + "), test " +
                    value_text(test[k], "K") + " (" + bits_hex(test[k]) + ")");
  }
  if (ref.size() != test.size()) {
    lines.push_back("the reference holds " + plural(ref.size(), "step", "steps") + ", the test " +
                    std::to_string(test.size()) + "; the shaded steps are in only one of them");
  }
  p.subtitle = wrapped(lines);
  return p;
}

namespace {

bool is_fill_value(float v, const std::vector<float>& fills) {
  for (const float f : fills) {
    if (float_bits(v) == float_bits(f)) return true;
  }
  return false;
}

// The slot a monthly file's name gives ("work/monthly_sst07.bin" -> 7), or 0.
int32_t slot_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  for (int32_t slot = 1; slot <= kMonthlySlots; ++slot) {
    if (name == monthly_file_name(slot)) return slot;
  }
  return 0;
}

constexpr size_t kHistogramBins = 40;

}  // namespace

FieldPicture field_picture(const std::string& name, std::span<const float> values,
                           const PictureOptions& options) {
  FieldPicture p;
  p.values = values;
  p.units = options.units;
  p.fill_values = options.fill_values;
  p.cells_as_shapes = options.cells_as_shapes;
  p.slot = slot_of(name);
  p.sample = values[kSampleOffset];
  double low = 0.0, high = 0.0;
  for (const float v : values) {
    if (std::isnan(v)) {
      ++p.nan;
    } else if (std::isinf(v)) {
      ++(v > 0 ? p.pos_inf : p.neg_inf);
    } else if (is_fill_value(v, p.fill_values)) {
      ++p.fill;
    } else {
      if (p.finite == 0 || v < low) low = v;
      if (p.finite == 0 || v > high) high = v;
      ++p.finite;
    }
  }
  p.min = static_cast<float>(low);
  p.max = static_cast<float>(high);
  p.colours = linear_axis(p.finite > 0 ? padded_range(low, high, 0.0, 0.0) : ValueRange{});
  p.histogram.assign(kHistogramBins, 0);
  for (const float v : values) {
    if (!std::isfinite(v) || is_fill_value(v, p.fill_values)) continue;
    const double f = p.colours.range.fraction(v);
    p.histogram[std::min(kHistogramBins - 1, static_cast<size_t>(f * kHistogramBins))]++;
  }
  const uint64_t most = *std::max_element(p.histogram.begin(), p.histogram.end());
  p.counts.range = {0.0, std::max<double>(1.0, static_cast<double>(most)) * 1.08};
  p.counts.ticks = value_ticks(0.0, p.counts.range.high, 5);
  if (most < 5) {
    p.counts.ticks = {};
    for (uint64_t c = 0; c <= std::max<uint64_t>(1, most); ++c) {
      p.counts.ticks.at.push_back(static_cast<double>(c));
      p.counts.ticks.labels.push_back(std::to_string(c));
    }
  }

  std::string title = "monthly field";
  if (p.slot > 0) {
    const SlotMonth m = slot_month(p.slot);
    title += " of slot " + std::to_string(p.slot) + " (" + month_name(m.month) +
             (p.slot > 12 ? ", never blended" : "") + ")";
  }
  title += ": 227 x 351";
  const std::string odd = kinds_text(
      {{p.nan, "NaN"}, {p.pos_inf, "+Inf"}, {p.neg_inf, "-Inf"}, {p.fill, "fill"}});
  title += odd.empty() ? ", all values finite" : "; " + odd;
  p.title = shortened_title(title);
  p.subtitle = wrapped({fit_path(name, kLineChars)});
  return p;
}

// ---- drawing ----

void draw_picture(const RunPicture& p) {
  set_palette();
  pladv(0);
  page_titles(p.title, p.subtitle);
  const ValueAxis weights = linear_axis({-0.05, 1.05});
  const double left = left_margin({&p.sample, &weights});
  const TimeAxis& t = p.time;
  const double mark = (t.x1 - t.x0) * kMinMark / 2.0;

  std::vector<PLFLT> x, y, fa, fb;
  for (int32_t s = t.window.first; s <= t.window.last && p.steps > 0; ++s) {
    const StepPlan plan = plan_step(s);
    const float v = p.samples[static_cast<size_t>(s - 1)];
    x.push_back(step_x(s));
    y.push_back(std::isfinite(v) ? p.sample.range.fraction(v) : v);
    fa.push_back(weights.range.fraction(plan.FA));
    fb.push_back(weights.range.fraction(plan.FB));
  }

  // Upper panel: the sample.
  plvpor(left, kRight, kUpperBottom, kUpperTop);
  plwind(t.x0, t.x1, 0.0, 1.0);
  period_lines(t);
  name_periods(t);
  plcol0(kSeries);
  plwidth(1.5);
  finite_line(x, y, mark);
  plwidth(1.0);
  plcol0(kInk);
  plbox("bc", 0.0, 0, "bc", 0.0, 0);
  value_ticks_left(p.sample, t.x0, t.x1);
  time_ticks_drawn(t, false);
  plmtex("l", axis_title_offset(left), 0.5, 0.5, "sample at (30, 30) [K]");
  if (p.steps == 0) {
    plmtex("t", -6.0, 0.5, 0.5, "the record file holds no records");
  } else if (p.finite == 0) {
    plmtex("t", -6.0, 0.5, 0.5, "no sample in the window is finite");
  }
  std::vector<LegendEntry> upper = {{"sample", kSeries},
                                    {"bracket change", kBracket, false, 2},
                                    {"month start", kMonthLine}};
  legend(upper);

  // The lane of NaN and infinite samples.
  nan_lane(t,
           [&](int32_t s) {
             return p.steps == 0 ? -1 : sample_colour(p.samples[static_cast<size_t>(s - 1)]);
           },
           left);
  std::vector<LegendEntry> lane;
  if (p.nan > 0) lane.push_back({"NaN sample", kNan, true});
  if (p.pos_inf > 0) lane.push_back({"+Inf sample", kPosInf, true});
  if (p.neg_inf > 0) lane.push_back({"-Inf sample", kNegInf, true});
  if (lane.empty()) lane.push_back({"no NaN or Inf", kPaper, true});
  legend(lane);

  // Lower panel: the weights of the two bracketing months.
  plvpor(left, kRight, kLowerBottom, kLowerTop);
  plwind(t.x0, t.x1, 0.0, 1.0);
  period_lines(t);
  plwidth(1.5);
  plcol0(kSeries);
  finite_line(x, fa, mark);
  plcol0(kSecond);
  finite_line(x, fb, mark);
  plwidth(1.0);
  plcol0(kInk);
  plbox("bc", 0.0, 0, "bc", 0.0, 0);
  value_ticks_left(weights, t.x0, t.x1);
  time_ticks_drawn(t, true);
  plmtex("l", axis_title_offset(left), 0.5, 0.5, "weight [1]");
  model_time_label(t);
  legend({{"FA (for MA)", kSeries}, {"FB (for MB)", kSecond}});
}

void draw_picture(const ComparePicture& p) {
  set_palette();
  pladv(0);
  page_titles(p.title, p.subtitle);
  const double left = left_margin({&p.ulp, &p.difference});
  const TimeAxis& t = p.time;
  const size_t first = static_cast<size_t>(t.window.first - 1);
  const size_t end = std::min(static_cast<size_t>(t.window.last), p.common);
  const double bin_width = (t.x1 - t.x0) / kBins;
  const auto bin_of = [&](size_t k) {
    return std::min(kBins - 1, static_cast<size_t>((step_x(static_cast<int32_t>(k + 1)) - t.x0) /
                                                   bin_width));
  };

  // Per column: the largest ulp distance and the range of the differences
  // of the pairs of numbers in it.
  std::vector<uint64_t> bin_ulp(kBins, 0);
  std::vector<double> bin_low(kBins, 0.0), bin_high(kBins, 0.0);
  for (size_t k = first; k < end; ++k) {
    const float r = p.ref[k], v = p.test[k];
    if (float_bits(r) == float_bits(v) || !std::isfinite(r) || !std::isfinite(v)) continue;
    const size_t b = bin_of(k);
    bin_ulp[b] = std::max<uint64_t>(bin_ulp[b], std::max<uint64_t>(1, ulp_distance(r, v)));
    const double d = static_cast<double>(v) - static_cast<double>(r);
    bin_low[b] = std::min(bin_low[b], d);
    bin_high[b] = std::max(bin_high[b], d);
  }
  const double min_half = (t.x1 - t.x0) * kMinMark / 2.0;
  const auto column = [&](size_t b, double y0, double y1) {
    const double mid = t.x0 + (static_cast<double>(b) + 0.5) * bin_width;
    const double half = std::max(bin_width / 2.0, min_half);
    fill_box(mid - half, mid + half, y0, y1);
  };
  const auto ulp_y = [&](uint64_t u) {
    return p.ulp.range.fraction(p.ulp.log ? std::log10(static_cast<double>(u)) : static_cast<double>(u));
  };
  const bool diverged = p.first_differing > 0;

  // Upper panel: ulp distance.
  plvpor(left, kRight, kUpperBottom, kUpperTop);
  plwind(t.x0, t.x1, 0.0, 1.0);
  const size_t held = std::min(std::max(p.ref.size(), p.test.size()), static_cast<size_t>(kStepCount));
  const auto one_side = [&](int32_t s) {
    const auto k = static_cast<size_t>(s - 1);
    return k >= p.common && k < held ? kShade : -1;
  };
  mark_steps(t, one_side, 0.0, 1.0);
  period_lines(t);
  if (diverged) {
    plcol0(kDivergence);
    pllsty(3);
    pljoin(step_x(p.first_differing), 0.0, step_x(p.first_differing), 1.0);
    pllsty(1);
  }
  plcol0(kSeries);
  const double zero = p.ulp.log ? p.ulp.range.fraction(0.0) - 0.04 : 0.0;
  for (size_t b = 0; b < kBins; ++b) {
    if (bin_ulp[b] > 0) column(b, std::max(0.0, zero), std::max(ulp_y(bin_ulp[b]), 0.025));
  }
  name_periods(t);
  plcol0(kInk);
  plbox("bc", 0.0, 0, "bc", 0.0, 0);
  value_ticks_left(p.ulp, t.x0, t.x1);
  time_ticks_drawn(t, false);
  plmtex("l", axis_title_offset(left), 0.5, 0.5,
         p.ulp.log ? "ulp distance (log scale)" : "ulp distance [ulp]");
  if (p.value_differences == 0) {
    plmtex("t", -3.0, 0.5, 0.5,
           p.differing == 0 ? "no step differs" : "no two numbers differ: no ulp distance");
  }
  std::vector<LegendEntry> upper = {{"ulp distance", kSeries}};
  if (diverged) upper.push_back({"first difference", kDivergence, false, 3});
  upper.push_back({"bracket change", kBracket, false, 2});
  upper.push_back({"month start", kMonthLine});
  if (held > p.common) upper.push_back({"one run only", kShade, true});
  legend(upper);

  // The lane of NaN and infinity differences.
  const auto odd_pair = [&](int32_t s) -> PLINT {
    const auto k = static_cast<size_t>(s - 1);
    if (k >= p.common || float_bits(p.ref[k]) == float_bits(p.test[k])) return -1;
    if (std::isnan(p.ref[k]) || std::isnan(p.test[k])) return kNan;
    if (std::isinf(p.ref[k]) || std::isinf(p.test[k])) return kPosInf;
    return -1;
  };
  nan_lane(t, odd_pair, left);
  std::vector<LegendEntry> lane;
  if (p.nan_differences > 0) lane.push_back({"NaN on a side", kNan, true});
  if (p.inf_differences > 0) lane.push_back({"Inf on a side", kPosInf, true});
  if (lane.empty()) lane.push_back({"no NaN or Inf", kPaper, true});
  legend(lane);

  // Lower panel: the signed difference, its range within each column.
  plvpor(left, kRight, kLowerBottom, kLowerTop);
  plwind(t.x0, t.x1, 0.0, 1.0);
  period_lines(t);
  const double y_zero = p.difference.range.fraction(0.0);
  plcol0(kInk);
  pljoin(t.x0, y_zero, t.x1, y_zero);
  plcol0(kSecond);
  const double min_height = 0.02;
  for (size_t b = 0; b < kBins; ++b) {
    if (bin_ulp[b] == 0) continue;
    double y0 = p.difference.range.fraction(bin_low[b]);
    double y1 = p.difference.range.fraction(bin_high[b]);
    if (y1 - y0 < min_height) {
      y0 = bin_high[b] > 0.0 ? y_zero : y_zero - min_height;
      y1 = y0 + min_height;
    }
    column(b, y0, y1);
  }
  plcol0(kInk);
  plbox("bc", 0.0, 0, "bc", 0.0, 0);
  value_ticks_left(p.difference, t.x0, t.x1);
  time_ticks_drawn(t, true);
  plmtex("l", axis_title_offset(left), 0.5, 0.5, "test - reference [K]");
  model_time_label(t);
  legend({{"difference", kSecond}});
}

namespace {

// cmap1: a perceptually even blue-green-yellow scale for the coloured values.
void set_colour_scale() {
  PLFLT pos[5] = {0.0, 0.25, 0.5, 0.75, 1.0};
  PLFLT red[5] = {68 / 255.0, 59 / 255.0, 33 / 255.0, 94 / 255.0, 253 / 255.0};
  PLFLT green[5] = {1 / 255.0, 82 / 255.0, 145 / 255.0, 201 / 255.0, 231 / 255.0};
  PLFLT blue[5] = {84 / 255.0, 139 / 255.0, 140 / 255.0, 98 / 255.0, 37 / 255.0};
  plscmap1n(256);
  plscmap1l(1, 5, pos, red, green, blue, nullptr);
}

// The colour class of a cell: -1 for a coloured one.
PLINT cell_class(float v, const std::vector<float>& fills) {
  if (std::isnan(v)) return kNan;
  if (std::isinf(v)) return v > 0.0f ? kPosInf : kNegInf;
  if (is_fill_value(v, fills)) return kFill;
  return -1;
}

void draw_map_cells(const FieldPicture& p) {
  const auto level = [&p](float v) {
    return std::clamp(p.colours.range.fraction(v), 0.0, 1.0);
  };
  if (p.cells_as_shapes) {
    // Runs of one colour level along i, each one filled shape.
    for (int32_t j = 1; j <= kGridNj; ++j) {
      int32_t i = 1;
      while (i <= kGridNi) {
        const float v = p.values[field_offset(i, j)];
        if (cell_class(v, p.fill_values) >= 0) {
          ++i;
          continue;
        }
        const int lv = static_cast<int>(std::lround(level(v) * 255.0));
        int32_t end = i + 1;
        while (end <= kGridNi) {
          const float w = p.values[field_offset(end, j)];
          if (cell_class(w, p.fill_values) >= 0 || std::lround(level(w) * 255.0) != lv) break;
          ++end;
        }
        plcol1(lv / 255.0);
        fill_box(i - 0.5, end - 0.5, j - 0.5, j + 0.5);
        i = end;
      }
    }
    return;
  }
  // An image of the levels; cells that are not coloured get a level outside
  // [0, 1], which plimagefr leaves undrawn. Without a transformation
  // plimagefr puts cell k's lower corner at xmin + k * (xmax - xmin) / (nx -
  // 1), so xmax = 226.5 gives cell i the span i -+ 0.5.
  std::vector<PLFLT> cells(p.values.size());
  std::vector<const PLFLT*> columns(kGridNi);
  for (int32_t i = 1; i <= kGridNi; ++i) {
    PLFLT* column = &cells[static_cast<size_t>(i - 1) * kGridNj];
    columns[static_cast<size_t>(i - 1)] = column;
    for (int32_t j = 1; j <= kGridNj; ++j) {
      const float v = p.values[field_offset(i, j)];
      column[j - 1] = cell_class(v, p.fill_values) < 0 ? level(v) : 2.0;
    }
  }
  plimagefr(columns.data(), kGridNi, kGridNj, 0.5, kGridNi - 0.5, 0.5, kGridNj - 0.5, 0.0, 1.0,
            0.0, 1.0, nullptr, nullptr);
}

// NaN, +Inf, -Inf and fill cells, as runs along i within each row j; all but
// fill half a cell larger all round, so that a single one still shows.
void draw_odd_cells(const FieldPicture& p) {
  for (int32_t j = 1; j <= kGridNj; ++j) {
    int32_t i = 1;
    while (i <= kGridNi) {
      const PLINT colour = cell_class(p.values[field_offset(i, j)], p.fill_values);
      if (colour < 0) {
        ++i;
        continue;
      }
      int32_t end = i + 1;
      while (end <= kGridNi && cell_class(p.values[field_offset(end, j)], p.fill_values) == colour) {
        ++end;
      }
      plcol0(colour);
      const double grow = colour == kFill ? 0.0 : 0.5;
      fill_box(i - 0.5 - grow, end - 0.5 + grow, j - 0.5 - grow, j + 0.5 + grow);
      i = end;
    }
  }
}

}  // namespace

void draw_picture(const FieldPicture& p) {
  set_palette();
  set_colour_scale();
  pladv(0);
  page_titles(p.title, p.subtitle);

  // The map: as tall as the page allows, square cells.
  plvpas(0.05, 0.45, 0.08, 0.86, static_cast<double>(kGridNj) / kGridNi);
  PLFLT vx0 = 0, vx1 = 0, vy0 = 0, vy1 = 0;
  plgvpd(&vx0, &vx1, &vy0, &vy1);
  plwind(0.5, kGridNi + 0.5, 0.5, kGridNj + 0.5);
  draw_map_cells(p);
  draw_odd_cells(p);
  plcol0(kInk);
  plarc(kSampleI, kSampleJ, 5.0, 5.0, 0.0, 360.0, 0.0, 1);
  plcol0(kMarker);
  plarc(kSampleI, kSampleJ, 3.5, 3.5, 0.0, 360.0, 0.0, 1);
  plcol0(kInk);
  plarc(kSampleI, kSampleJ, 1.5, 1.5, 0.0, 360.0, 0.0, 1);
  plbox("bcnst", 50.0, 5, "bcnstv", 50.0, 5);
  plmtex("b", 2.8, 0.5, 0.5, "i (first grid index)");
  plmtex("l", 3.8, 0.5, 0.5, "j (second grid index)");

  // The colour bar beside it, labelled in the data's unit.
  plvpor(vx1 + 0.02, vx1 + 0.045, vy0, vy1);
  plwind(0.0, 1.0, 0.0, 1.0);
  constexpr int kBarSteps = 128;
  for (int k = 0; k < kBarSteps; ++k) {
    plcol1((k + 0.5) / kBarSteps);
    fill_box(0.0, 1.0, static_cast<double>(k) / kBarSteps, static_cast<double>(k + 1) / kBarSteps);
  }
  plcol0(kInk);
  plbox("bc", 0.0, 0, "bc", 0.0, 0);
  for (size_t k = 0; k < p.colours.ticks.at.size(); ++k) {
    const double y = p.colours.range.fraction(p.colours.ticks.at[k]);
    pljoin(0.0, y, 0.3, y);
    plmtex("rv", 0.5, y, 0.0, p.colours.ticks.labels[k].c_str());
  }
  const std::string unit = "SST [" + p.units + "]";
  plmtex("t", 0.8, 0.5, 0.5, unit.c_str());

  // What the map holds, in words, then the histogram of its coloured values.
  const double info_left = 0.58;
  plvpor(info_left, 0.98, 0.58, 0.86);
  plwind(0.0, 1.0, 0.0, 1.0);
  plcol0(kInk);
  std::vector<std::string> lines = {
      "coloured: " + std::to_string(p.finite) + " of " + std::to_string(p.values.size()) +
      " values"};
  if (p.finite > 0) {
    lines.push_back("min " + value_text(p.min, p.units) + ", max " + value_text(p.max, p.units));
  } else {
    lines.push_back("no value to colour");
  }
  lines.push_back("sample point (30, 30): " + (is_fill_value(p.sample, p.fill_values)
                                                    ? shortest_text(p.sample) + ", a fill value"
                                                    : value_text(p.sample, p.units)));
  struct Key {
    std::string what;
    uint64_t count;
    PLINT colour;
  };
  std::string fill_names = "fill values:";
  for (const float f : p.fill_values) {
    fill_names += ' ';
    fill_names += shortest_text(f);
  }
  lines.push_back(fill_names);
  const Key keys[] = {{"NaN", p.nan, kNan},
                      {"+Inf", p.pos_inf, kPosInf},
                      {"-Inf", p.neg_inf, kNegInf},
                      {"fill", p.fill, kFill}};
  double row = 0.95;
  for (const std::string& line : lines) {
    plptex(0.0, row, 1.0, 0.0, 0.0, line.c_str());
    row -= 0.11;
  }
  for (size_t k = 0; k < std::size(keys); ++k) {
    const double x = static_cast<double>(k % 2) * 0.5;
    const double y = row - 0.11 * static_cast<double>(k / 2);
    plcol0(keys[k].colour);
    fill_box(x, x + 0.05, y - 0.02, y + 0.06);
    plcol0(kInk);
    PLFLT xs[5] = {x, x + 0.05, x + 0.05, x, x};
    PLFLT ys[5] = {y - 0.02, y - 0.02, y + 0.06, y + 0.06, y - 0.02};
    plline(5, xs, ys);
    const std::string text = keys[k].what + ": " + plural(keys[k].count, "cell", "cells");
    plptex(x + 0.07, y, 1.0, 0.0, 0.0, text.c_str());
  }

  plvpor(info_left + 0.05, 0.97, 0.10, 0.50);
  plwind(0.0, 1.0, 0.0, 1.0);
  const auto bins = static_cast<double>(p.histogram.size());
  for (size_t b = 0; b < p.histogram.size(); ++b) {
    if (p.histogram[b] == 0) continue;
    const double x0 = static_cast<double>(b) / bins;
    plcol1((static_cast<double>(b) + 0.5) / bins);
    fill_box(x0, x0 + 1.0 / bins, 0.0,
             p.counts.range.fraction(static_cast<double>(p.histogram[b])));
  }
  plcol0(kInk);
  plbox("bc", 0.0, 0, "bc", 0.0, 0);
  value_ticks_left(p.counts, 0.0, 1.0);
  const Ticks across = value_ticks(p.colours.range.low, p.colours.range.high, 4);
  for (size_t k = 0; k < across.at.size(); ++k) {
    const double x = p.colours.range.fraction(across.at[k]);
    pljoin(x, 0.0, x, 0.03);
    plmtex("b", 1.2, x, 0.5, across.labels[k].c_str());
  }
  const std::string axis = "SST [" + p.units + "] of the coloured cells";
  plmtex("b", 2.6, 0.5, 0.5, axis.c_str());
  plmtex("t", 0.6, 0.5, 0.5, "cells per bin");
}

}  // namespace sstwalk::kit
