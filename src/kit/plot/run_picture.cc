/*
 * Turns one run's samples into a page in two stages. The first is pure: it picks the window of
 * steps, counts and ranges the samples inside it, and words the title and subtitle. The second
 * scales the samples and month weights to axis fractions and issues the PLplot calls for two
 * panels with a lane between them. The layout passes from one to the other in a RunPicture, which
 * views the caller's samples rather than copying them, so they must outlive the drawing.
 */
#include "kit/plot/run_picture.h"

#include <plplot.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/step_plan.h"
#include "kit/core/plan/step_time.h"
#include "kit/core/values/value_stats.h"
#include "kit/plot/picture_drawing.h"

namespace sstwalk::kit {

namespace {

// NaN is tested before the sign because NaN > 0 is false, which would give it the colour of -Inf.
// A finite sample yields -1, the same value sample_lane passes for a run of no records.
PLINT sample_colour(float v) {
  if (std::isfinite(v)) return -1;
  if (std::isnan(v)) return kNan;
  return v > 0.0f ? kPosInf : kNegInf;
}

}  // namespace

RunPicture run_picture(const std::string& name, std::span<const float> samples,
                       const PictureOptions& options) {
  RunPicture p;
  p.samples = samples;
  p.steps = samples.size();
  // Capping before the cast keeps the count within int32_t and the window within the run's steps.
  // p.steps stays uncapped, so the title still tells how many records there are.
  const auto held = static_cast<int32_t>(std::min<size_t>(samples.size(), kStepCount));
  const StepWindow window = picture_window(options, held);
  if (!window.error.empty()) {
    p.error = window.error;
    return p;
  }
  p.time = time_axis(window);
  // Steps count from 1 and samples from 0: a window of 961 to 1000 reads 40 samples from index
  // 960. An empty run still has a window over step 1, so it must not reach subspan.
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
  // The 40 characters kept back from the name hold the times: ": 2007-11-15 00:00 to 2007-11-16
  // 01:00" takes 38.
  std::vector<std::string> lines = {fit_path(name, kLineChars - 40) + ": " +
                                    (held == 0 ? std::string("the record file holds no records")
                                               : step_time_text(window.first) + " to " +
                                                     step_time_text(window.last))};
  const std::string odd = kinds_text({{p.nan, "NaN"}, {p.pos_inf, "+Inf"}, {p.neg_inf, "-Inf"}});
  // This extends the line just made, so it has to come before the line on surplus records is
  // pushed.
  if (!odd.empty()) lines.back() += "; " + odd + (s.non_finite() == 1 ? " sample" : " samples");
  if (samples.size() > static_cast<size_t>(kStepCount)) {
    lines.push_back(std::to_string(samples.size() - kStepCount) +
                    " records beyond the run's last step are not shown");
  }
  p.subtitle = wrap_lines(lines);
  return p;
}

namespace {

// The weights FA and FB of the two bracketing months, drawn in the lower
// panel: 0 and 1 with a little room around them.
constexpr ValueRange kWeightRange = {-0.05, 1.05};

// The window's steps as the points of the lines drawn: on y the sample (NaN
// and infinities as they are, breaking the line) and the weights, each in
// its axis's fractions.
struct RunLines {
  std::vector<PLFLT> x, y, fa, fb;
};

RunLines run_lines(const RunPicture& p, const ValueAxis& weights) {
  const TimeAxis& t = p.time;
  RunLines l;
  // The test of p.steps stops an empty run, whose window is still step 1, from reading samples[0].
  for (int32_t s = t.window.first; s <= t.window.last && p.steps > 0; ++s) {
    const StepPlan plan = plan_step(s);
    const float v = p.samples[static_cast<size_t>(s - 1)];
    l.x.push_back(step_x(s));
    l.y.push_back(std::isfinite(v) ? p.sample.range.fraction(v) : v);
    l.fa.push_back(weights.range.fraction(plan.FA));
    l.fb.push_back(weights.range.fraction(plan.FB));
  }
  return l;
}

// The narrowest mark of a lone finite value, half of it.
double half_mark(const TimeAxis& t) { return (t.x1 - t.x0) * kMinMark / 2.0; }

// The upper panel: the sample.
void sample_panel(const RunPicture& p, const RunLines& l, double left) {
  const TimeAxis& t = p.time;
  plvpor(left, kRight, kUpperBottom, kUpperTop);
  // The y window is 0 to 1 because run_lines has already scaled the values to fractions of their
  // axis.
  plwind(t.x0, t.x1, 0.0, 1.0);
  period_lines(t);
  name_periods(t);
  plcol0(kSeries);
  plwidth(1.5);
  finite_line(l.x, l.y, half_mark(t));
  plwidth(1.0);
  plcol0(kInk);
  // "bc" draws just the frame's edges; ticks and labels come from the two calls that follow.
  plbox("bc", 0.0, 0, "bc", 0.0, 0);
  value_ticks_left(p.sample, t.x0, t.x1);
  time_ticks_drawn(t, false);
  plmtex("l", axis_title_offset(left), 0.5, 0.5, "sample at (30, 30) [K]");
  // An empty run also has no finite samples, so it is tested first to get its own message. The
  // negative offset puts the text inside the panel.
  if (p.steps == 0) {
    plmtex("t", -6.0, 0.5, 0.5, "the record file holds no records");
  } else if (p.finite == 0) {
    plmtex("t", -6.0, 0.5, 0.5, "no sample in the window is finite");
  }
  std::vector<LegendEntry> upper = {{"sample", kSeries},
                                    {"bracket change", kBracket, false, 2},
                                    {"month start", kMonthLine}};
  legend(upper);
}

// The lane of NaN and infinite samples.
void sample_lane(const RunPicture& p, double left) {
  nan_lane(p.time,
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
}

// The lower panel: the weights of the two bracketing months.
void weight_panel(const RunPicture& p, const RunLines& l, const ValueAxis& weights, double left) {
  const TimeAxis& t = p.time;
  plvpor(left, kRight, kLowerBottom, kLowerTop);
  // The same x range and left margin as the upper panel keep each step aligned in both.
  plwind(t.x0, t.x1, 0.0, 1.0);
  period_lines(t);
  plwidth(1.5);
  plcol0(kSeries);
  finite_line(l.x, l.fa, half_mark(t));
  plcol0(kSecond);
  finite_line(l.x, l.fb, half_mark(t));
  plwidth(1.0);
  plcol0(kInk);
  plbox("bc", 0.0, 0, "bc", 0.0, 0);
  value_ticks_left(weights, t.x0, t.x1);
  time_ticks_drawn(t, true);
  plmtex("l", axis_title_offset(left), 0.5, 0.5, "weight [1]");
  model_time_label(t);
  legend({{"FA (for MA)", kSeries}, {"FB (for MB)", kSecond}});
}

}  // namespace

void draw_picture(const RunPicture& p) {
  set_palette();
  pladv(0);
  page_titles(p.title, p.subtitle);
  const ValueAxis weights = linear_axis(kWeightRange);
  // The margin is worked out from both value axes together, so one left edge serves both panels
  // and the lane.
  const double left = left_margin({&p.sample, &weights});
  const RunLines lines = run_lines(p, weights);
  sample_panel(p, lines, left);
  sample_lane(p, left);
  weight_panel(p, lines, weights, left);
}

}  // namespace sstwalk::kit
