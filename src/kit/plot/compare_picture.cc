/*
 * Works in two phases. compare_picture clips the window to the steps both runs hold, counts the
 * pairs whose bits differ, and derives the axes, title and subtitle from those counts into a
 * ComparePicture. draw_picture later reads the same sample spans again through that struct,
 * gathers them into columns and paints the two panels with the lane of NaN and infinity marks
 * between the two drawing calls. Steps are 1-based in the struct and on the time axis, while span
 * indices are 0-based, hence the many conversions by one. Both phases must sort a pair into the
 * same kind, or the counts and the marks disagree.
 */
#include "kit/plot/compare_picture.h"

#include <plplot.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "app/step_plan.h"
#include "kit/core/plan/step_time.h"
#include "kit/core/values/real_values.h"
#include "kit/plot/picture_drawing.h"

namespace sstwalk::kit {

namespace {

// The columns of a comparison over its window.
constexpr size_t kBins = 1000;

// The ulp axis: whole ulps, on a log scale once they pass 20; room above
// the largest for the marks.
ValueAxis ulp_axis(uint64_t max_ulp) {
  ValueAxis a;
  if (max_ulp > 20) {
    a.log = true;
    const double top = std::log10(static_cast<double>(max_ulp));
    // The range is in log10 units. Starting at -0.3 rather than 0 keeps 1 ulp, whose log is 0,
    // above the panel's bottom edge. For a largest distance of 1000, top is 3 and the range ends
    // at 3 + 0.12 * 3.3 = 3.396, so the ticks are 1, 10, 100 and 1000.
    a.range = {-0.3, top + 0.12 * (top + 0.3)};
    for (int p = 0; p <= static_cast<int>(std::floor(a.range.high)); ++p) {
      a.ticks.at.push_back(p);
      a.ticks.labels.push_back(p <= 4 ? std::to_string(static_cast<long long>(std::pow(10, p)))
                                      : "1e" + std::to_string(p));
    }
    return a;
  }
  // At least 1, so that runs without a difference still get an axis of some height: 0 to 1.12,
  // with ticks at 0 and 1.
  const double top = std::max<double>(1.0, static_cast<double>(max_ulp));
  a.range = {0.0, top * 1.12};
  // The step keeps the labels few: a largest distance of 7 gives ticks at 0, 2, 4 and 6, and 20
  // gives 0, 5, 10, 15 and 20.
  const double step = top <= 6 ? 1.0 : top <= 12 ? 2.0 : 5.0;
  for (double u = 0.0; u <= a.range.high; u += step) {
    a.ticks.at.push_back(u);
    a.ticks.labels.push_back(std::to_string(static_cast<long long>(u)));
  }
  return a;
}

}  // namespace

std::vector<std::string> stop_lines(const ComparePicture& p) {
  std::vector<std::string> out;
  if (!p.ref_stop.empty()) out.push_back("reference: " + p.ref_stop);
  if (!p.test_stop.empty()) out.push_back("test: " + p.test_stop);
  return out;
}

namespace {

// Counts the common steps in [first, end) whose bits differ, by kind, and
// sets the axes the differences need.
void count_differences(ComparePicture& p, size_t first, size_t end) {
  double extent = 0.0;
  for (size_t k = first; k < end; ++k) {
    const float r = p.ref[k], t = p.test[k];
    // Comparing bits, not values, makes +0 against -0 a difference and lets two NaNs with the same
    // bits count as equal; with == both would come out the other way.
    if (float_bits(r) == float_bits(t)) continue;
    ++p.differing;
    // Stored as a 1-based step, which leaves 0 free to mean that none was found.
    if (p.first_differing == 0) p.first_differing = static_cast<int32_t>(k + 1);
    // NaN is tested before infinity, so a NaN against an infinity counts once, as NaN.
    // odd_pair_lane tests in the same order, and the two must stay alike.
    if (std::isnan(r) || std::isnan(t)) {
      ++p.nan_differences;
    } else if (std::isinf(r) || std::isinf(t)) {
      ++p.inf_differences;
    } else {
      ++p.value_differences;
      p.max_ulp = std::max(p.max_ulp, ulp_distance(r, t));
      // The subtraction is done in double so that the difference is not rounded to float first.
      extent = std::max(extent, std::fabs(static_cast<double>(t) - static_cast<double>(r)));
    }
  }
  p.ulp = ulp_axis(p.max_ulp);
  // The range is symmetric about zero with 15% of room. The extent stays 0 when nothing differs or
  // when only signed zeros do; the fixed range then avoids one of zero width.
  p.difference = linear_axis(extent > 0.0 ? ValueRange{-extent * 1.15, extent * 1.15}
                                          : ValueRange{-1.0, 1.0});
}

// "compare: 3 of 132480 common steps shown differ", and where a run cut
// short stops: after its last whole record.
std::string compare_title(const ComparePicture& p, size_t compared) {
  std::string title = "compare: ";
  // Tested before the count of differences, which is 0 here too: otherwise the title would claim
  // that all 0 steps have the same bits.
  if (compared == 0) {
    title += "no common steps to compare";
  } else if (p.differing == 0) {
    title += "all " + std::to_string(compared) + " common steps shown have the same bits";
  } else {
    title += std::to_string(p.differing) + " of " + std::to_string(compared) +
             " common steps shown differ";
  }
  const std::string ref_stops = "stops after step " + std::to_string(p.ref.size());
  const std::string test_stops = "stops after step " + std::to_string(p.test.size());
  if (!p.ref_stop.empty() && !p.test_stop.empty()) {
    title += "; reference " + ref_stops + ", test after step " + std::to_string(p.test.size());
  } else if (!p.ref_stop.empty()) {
    title += "; the reference " + ref_stops;
  } else if (!p.test_stop.empty()) {
    title += "; the test " + test_stops;
  }
  return shortened_title(title);
}

// "2 by at most 1 ulp, 1 where a side is NaN": the differing steps by kind.
std::string kinds_line(const ComparePicture& p) {
  std::string kinds;
  const auto add = [&kinds](size_t n, const std::string& what) {
    // A kind that did not occur is left out, along with its comma.
    if (n == 0) return;
    if (!kinds.empty()) kinds += ", ";
    kinds += std::to_string(n);
    kinds += what;
  };
  add(p.value_differences, " by at most " + plural(p.max_ulp, "ulp", "ulp"));
  add(p.nan_differences, " where a side is NaN");
  add(p.inf_differences, " where a side is infinite");
  return kinds;
}

// The subtitle: the runs, the differences by kind, the first difference,
// the steps only one run holds, where a run cut short stops.
std::vector<std::string> compare_lines(const ComparePicture& p, const std::string& ref_name,
                                       const std::string& test_name) {
  std::vector<std::string> lines = {"test " + fit_path(test_name, 60) + " against reference " +
                                    fit_path(ref_name, 60)};
  if (p.differing > 0) lines.push_back(kinds_line(p));
  if (p.first_differing > 0) {
    // Back to a 0-based index. It is within both spans, because count_differences looks at common
    // steps alone.
    const auto k = static_cast<size_t>(p.first_differing - 1);
    lines.push_back("first difference: step " + std::to_string(p.first_differing) + ", " +
                    step_time_text(p.first_differing) + ": reference " +
                    value_text(p.ref[k], "K") + " (" + bits_hex(p.ref[k]) + "), test " +
                    value_text(p.test[k], "K") + " (" + bits_hex(p.test[k]) + ")");
  }
  if (p.ref.size() != p.test.size()) {
    lines.push_back("the reference holds " + plural(p.ref.size(), "step", "steps") +
                    ", the test " + std::to_string(p.test.size()) +
                    "; the shaded steps are in only one of them");
  }
  for (std::string& line : stop_lines(p)) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

ComparePicture compare_picture(const std::string& ref_name, const std::string& test_name,
                               std::span<const float> ref, std::span<const float> test,
                               const PictureOptions& options, std::string ref_stop,
                               std::string test_stop) {
  ComparePicture p;
  // The spans refer to the caller's samples without copying them, so that storage must outlive the
  // picture: draw_picture reads it again.
  p.ref = ref;
  p.test = test;
  p.ref_stop = std::move(ref_stop);
  p.test_stop = std::move(test_stop);
  p.ref_steps = ref.size();
  p.test_steps = test.size();
  p.common = std::min(ref.size(), test.size());
  // The longer run sets how many steps can be shown, capped at kStepCount.
  const auto held =
      static_cast<int32_t>(std::min<size_t>(std::max(ref.size(), test.size()), kStepCount));
  const StepWindow window = picture_window(options, held);
  // On an error the axes, title and subtitle stay unset, so such a picture is not ready for
  // drawing.
  if (!window.error.empty()) {
    p.error = window.error;
    return p;
  }
  p.time = time_axis(window);
  const size_t first = static_cast<size_t>(window.first - 1);
  const size_t end = std::min(static_cast<size_t>(window.last), p.common);
  // Must come before the title and subtitle, which read the counts it fills in.
  count_differences(p, first, end);
  // The window can begin past the shorter run's end. With steps 101 to 200 and 50 in common, first
  // is 100 and end is 50; the unsigned subtraction would wrap to a huge number, so 0 is passed
  // instead.
  p.title = compare_title(p, end > first ? end - first : 0);
  p.subtitle = wrap_lines(compare_lines(p, ref_name, test_name));
  return p;
}

namespace {

// The common steps of the window gathered into kBins columns across it: per
// column the largest ulp distance (0 when no pair of numbers in it differs)
// and the range of the differences of those pairs.
struct Columns {
  double x0 = 0.0;        // the window's left edge
  double width = 0.0;     // of a column, in the window's seconds
  double min_half = 0.0;  // half the narrowest mark
  std::vector<uint64_t> ulp = std::vector<uint64_t>(kBins, 0);
  // Starting low and high at 0 makes each column's range include zero, so its bar reaches the zero
  // line even when its differences all have one sign.
  std::vector<double> low = std::vector<double>(kBins, 0.0);
  std::vector<double> high = std::vector<double>(kBins, 0.0);
};

Columns columns_of(const ComparePicture& p) {
  const TimeAxis& t = p.time;
  Columns c;
  c.x0 = t.x0;
  c.width = (t.x1 - t.x0) / kBins;
  c.min_half = (t.x1 - t.x0) * kMinMark / 2.0;
  const auto bin_of = [&](size_t k) {
    // The division truncates to a column number; the cap puts a step on the window's right edge
    // into the last column, 999, rather than past the vectors' end.
    return std::min(kBins - 1, static_cast<size_t>((step_x(static_cast<int32_t>(k + 1)) - t.x0) /
                                                   c.width));
  };
  const size_t first = static_cast<size_t>(t.window.first - 1);
  // The same clipping as in compare_picture, so the bars cover the steps that were counted.
  const size_t end = std::min(static_cast<size_t>(t.window.last), p.common);
  for (size_t k = first; k < end; ++k) {
    const float r = p.ref[k], v = p.test[k];
    if (float_bits(r) == float_bits(v) || !std::isfinite(r) || !std::isfinite(v)) continue;
    const size_t b = bin_of(k);
    // Raised to at least 1 because both panels read 0 as "nothing to draw here". A pair differing
    // in its bits, such as +0 and -0, thus keeps its mark whatever distance ulp_distance gives.
    c.ulp[b] = std::max<uint64_t>(c.ulp[b], std::max<uint64_t>(1, ulp_distance(r, v)));
    const double d = static_cast<double>(v) - static_cast<double>(r);
    c.low[b] = std::min(c.low[b], d);
    c.high[b] = std::max(c.high[b], d);
  }
  return c;
}

// Column b as a bar from y0 to y1, at least kMinMark of the window wide.
void fill_column(const Columns& c, size_t b, double y0, double y1) {
  const double mid = c.x0 + (static_cast<double>(b) + 0.5) * c.width;
  // Where the narrowest mark is wider than a column, the bar spreads over its neighbours, so a
  // single differing step stays visible.
  const double half = std::max(c.width / 2.0, c.min_half);
  fill_box(mid - half, mid + half, y0, y1);
}

// The upper panel: the ulp distance per column, the steps only one run
// holds shaded, the first difference marked.
void ulp_panel(const ComparePicture& p, const Columns& c, double left) {
  const TimeAxis& t = p.time;
  const auto ulp_y = [&](uint64_t u) {
    // On a log axis u must not be 0, whose logarithm is minus infinity; the loop below skips empty
    // columns before calling this.
    return p.ulp.range.fraction(p.ulp.log ? std::log10(static_cast<double>(u)) : static_cast<double>(u));
  };
  const bool diverged = p.first_differing > 0;
  plvpor(left, kRight, kUpperBottom, kUpperTop);
  plwind(t.x0, t.x1, 0.0, 1.0);
  const size_t held = std::min(std::max(p.ref.size(), p.test.size()), static_cast<size_t>(kStepCount));
  const auto one_side = [&](int32_t s) {
    const auto k = static_cast<size_t>(s - 1);
    // For runs of 100 and 80 steps this shades steps 81 to 100. The value -1 means no mark.
    return k >= p.common && k < held ? kShade : -1;
  };
  // The shading goes down first so that the lines and bars drawn later lie on top of it.
  mark_steps(t, one_side, 0.0, 1.0);
  period_lines(t);
  if (diverged) {
    plcol0(kDivergence);
    pllsty(3);
    pljoin(step_x(p.first_differing), 0.0, step_x(p.first_differing), 1.0);
    // The line style is PLplot state that lasts until changed, so it is set back to solid for what
    // follows.
    pllsty(1);
  }
  plcol0(kSeries);
  // On a log axis the bars start a little below the height of 1 ulp, or a distance of 1 would have
  // no height. On a tall axis that start can fall below the panel, so it is held at 0 when used.
  const double zero = p.ulp.log ? p.ulp.range.fraction(0.0) - 0.04 : 0.0;
  for (size_t b = 0; b < kBins; ++b) {
    if (c.ulp[b] > 0) fill_column(c, b, std::max(0.0, zero), std::max(ulp_y(c.ulp[b]), 0.025));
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
}

// The lane of NaN and infinity differences.
void odd_pair_lane(const ComparePicture& p, double left) {
  const auto odd_pair = [&](int32_t s) -> PLINT {
    const auto k = static_cast<size_t>(s - 1);
    // The bounds test must come first: past the common steps one of the spans has no element to
    // read.
    if (k >= p.common || float_bits(p.ref[k]) == float_bits(p.test[k])) return -1;
    if (std::isnan(p.ref[k]) || std::isnan(p.test[k])) return kNan;
    if (std::isinf(p.ref[k]) || std::isinf(p.test[k])) return kPosInf;
    return -1;
  };
  nan_lane(p.time, odd_pair, left);
  std::vector<LegendEntry> lane;
  if (p.nan_differences > 0) lane.push_back({"NaN on a side", kNan, true});
  if (p.inf_differences > 0) lane.push_back({"Inf on a side", kPosInf, true});
  // An entry in the paper colour, so the lane's legend states the absence instead of being empty.
  if (lane.empty()) lane.push_back({"no NaN or Inf", kPaper, true});
  legend(lane);
}

// The lower panel: the signed difference, its range within each column.
void difference_panel(const ComparePicture& p, const Columns& c, double left) {
  const TimeAxis& t = p.time;
  plvpor(left, kRight, kLowerBottom, kLowerTop);
  plwind(t.x0, t.x1, 0.0, 1.0);
  period_lines(t);
  const double y_zero = p.difference.range.fraction(0.0);
  plcol0(kInk);
  pljoin(t.x0, y_zero, t.x1, y_zero);
  plcol0(kSecond);
  const double min_height = 0.02;
  for (size_t b = 0; b < kBins; ++b) {
    if (c.ulp[b] == 0) continue;
    double y0 = p.difference.range.fraction(c.low[b]);
    double y1 = p.difference.range.fraction(c.high[b]);
    if (y1 - y0 < min_height) {
      // A bar too short to see is redrawn at the minimum height, on the side of its sign. With
      // zero at 0.5 and the column's high at 0.504 it runs from 0.50 to 0.52; a small negative one
      // runs from 0.48 to 0.50. A short column holding both signs is drawn upwards.
      y0 = c.high[b] > 0.0 ? y_zero : y_zero - min_height;
      y1 = y0 + min_height;
    }
    fill_column(c, b, y0, y1);
  }
  plcol0(kInk);
  plbox("bc", 0.0, 0, "bc", 0.0, 0);
  value_ticks_left(p.difference, t.x0, t.x1);
  time_ticks_drawn(t, true);
  plmtex("l", axis_title_offset(left), 0.5, 0.5, "test - reference [K]");
  model_time_label(t);
  legend({{"difference", kSecond}});
}

}  // namespace

void draw_picture(const ComparePicture& p) {
  set_palette();
  pladv(0);
  page_titles(p.title, p.subtitle);
  // One margin wide enough for both value axes' labels, shared by the panels and the lane so that
  // their time axes line up.
  const double left = left_margin({&p.ulp, &p.difference});
  const Columns columns = columns_of(p);
  ulp_panel(p, columns, left);
  odd_pair_lane(p, left);
  difference_panel(p, columns, left);
}

}  // namespace sstwalk::kit
