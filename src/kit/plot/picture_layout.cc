/*
 * Turns raw numbers and user text into the plain data a picture is drawn from: axis ranges, tick
 * positions with their labels, step windows and lines of text. For a time axis, parsed bounds go
 * through picture_window and step_window to a window of steps, which time_axis widens to seconds
 * and hands to time_ticks. For a value axis, linear_axis passes a range to value_ticks. Nothing is
 * kept between calls, and bad bounds or windows come back as an `error` text in the result, so a
 * caller has to look at it before using the rest.
 */
#include "kit/plot/picture_layout.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "app/step_plan.h"
#include "kit/core/plan/step_time.h"
#include "kit/core/values/real_values.h"

namespace sstwalk::kit {

namespace {

constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr double kDay = 86400.0;
// The most ticks of a picture's value axes and of its time axis.
constexpr int kValueTicks = 6;
constexpr int kTimeTicks = 10;

// Model time 0 is the midnight that begins this day, which is why whole multiples of kDay are
// midnights everywhere below.
std::chrono::sys_days origin() {
  using namespace std::chrono;
  return year{kStartYear} / kStartMonth / kStartDay;
}

// The calendar date of an instant of model time (seconds since the start).
std::chrono::year_month_day date_at(double t) {
  using namespace std::chrono;
  // Floor, not truncation, so an instant just before the start (t = -1) falls on the previous day.
  const auto days_since = static_cast<int>(std::floor(t / kDay));
  return year_month_day{origin() + days{days_since}};
}

std::string date_label(const std::chrono::year_month_day& d) {
  return std::string(kMonthNames[unsigned(d.month()) - 1]) + " " +
         std::to_string(unsigned(d.day()));
}

std::string clock_label(double t) {
  // Seconds into the day: t = 91800 leaves 5400, which prints as "01:30".
  const auto of_day = static_cast<long long>(std::llround(t - std::floor(t / kDay) * kDay));
  char text[48];
  std::snprintf(text, sizeof text, "%02lld:%02lld", of_day / 3600, of_day / 60 % 60);
  return text;
}

// Ticks at multiples of `spacing` seconds in [t0, t1].
std::vector<double> every(double spacing, double t0, double t1) {
  std::vector<double> at;
  // Each tick is computed as n * spacing rather than by repeated addition, so rounding errors do
  // not build up along the axis.
  for (double n = std::ceil(t0 / spacing); n * spacing <= t1; n += 1.0) at.push_back(n * spacing);
  return at;
}

// Midnights in [t0, t1] whose day of month is one of `days`.
std::vector<double> on_days(std::initializer_list<unsigned> days, double t0, double t1) {
  std::vector<double> at;
  for (double t = std::ceil(t0 / kDay) * kDay; t <= t1; t += kDay) {
    const unsigned d = unsigned(date_at(t).day());
    if (std::find(days.begin(), days.end(), d) != days.end()) at.push_back(t);
  }
  return at;
}

}  // namespace

// Starts at the power of ten at or below span / most and tries 1, 2 and 5 times it, then the next
// power, until few enough multiples fit. For 0 to 10 with most = 6, raw is 1.67 and the exponent
// 0; a step of 1 gives 11 ticks, a step of 2 gives 6 and is taken. `low` must be below `high`,
// since the logarithm needs a positive span, and `most` at least 1, since a range around zero
// holds a tick at any step.
Ticks value_ticks(double low, double high, int most) {
  const double span = high - low;
  const double raw = span / std::max(1, most);
  int exponent = static_cast<int>(std::floor(std::log10(raw)));
  double step = 0.0;
  for (;;) {
    const double base = std::pow(10.0, exponent);
    bool found = false;
    for (const double m : {1.0, 2.0, 5.0}) {
      step = m * base;
      if (std::floor(high / step) - std::ceil(low / step) + 1.0 <= most) {
        found = true;
        break;
      }
    }
    if (found) break;
    ++exponent;
  }
  Ticks t;
  const double first = std::ceil(low / step);
  const double last = std::floor(high / step);
  double largest = 0.0;
  for (double n = first; n <= last; n += 1.0) {
    t.at.push_back(n * step);
    largest = std::max(largest, std::fabs(n * step));
  }
  // The step has one significant digit, at 10^exponent, so that place decides how many digits a
  // label needs: a step of 0.0002 has exponent -4 and gets 4 decimals.
  const bool fixed = largest < 1e7 && step >= 1e-6;
  for (double& v : t.at) {
    // Only the multiple n = 0 can be this small; setting it to 0.0 also removes a negative zero
    // left by ceil.
    if (std::fabs(v) < step / 2.0) v = 0.0;
    char text[64];
    if (v == 0.0) {
      std::snprintf(text, sizeof text, "0");
    } else if (fixed) {
      std::snprintf(text, sizeof text, "%.*f", std::max(0, -exponent), v);
    } else {
      // Counts digits from the leading one of the largest tick down to the step's: 1e20 with
      // exponent 12 needs 20 - 12 + 1 = 9, printed with 8 after the point.
      const int digits = static_cast<int>(std::floor(std::log10(largest))) - exponent + 1;
      std::snprintf(text, sizeof text, "%.*e", std::max(0, digits - 1), v);
    }
    t.labels.push_back(text);
  }
  return t;
}

ValueRange padded_range(double min, double max, double below, double above) {
  // Written as a negation so that a NaN bound also takes this branch. The 2^-20 term exceeds 0.5
  // once the magnitude passes 2^19 = 524288.
  if (!(max > min)) {
    const double d = std::max(0.5, std::fabs(min) * 0x1p-20);
    return {min - d, max + d};
  }
  const double h = max - min;
  return {min - below * h, max + above * h};
}

namespace {

// Reads `count` digits of `s` from `at` into `value`; false when they are
// not all there.
bool digits(const std::string& s, size_t at, size_t count, int& value) {
  if (at + count > s.size()) return false;
  value = 0;
  for (size_t k = at; k < at + count; ++k) {
    if (s[k] < '0' || s[k] > '9') return false;
    value = value * 10 + (s[k] - '0');
  }
  return true;
}

}  // namespace

StepBound parse_step_bound(std::string_view text) {
  StepBound b;
  const std::string s(text);
  int value = 0;
  // At most 9 digits, so the value fits an int. A bare "2001" is therefore step 2001, not a year.
  if (!s.empty() && s.size() <= 9 && digits(s, 0, s.size(), value)) {
    b.step = value;
    return b;
  }
  // YYYY-MM-DD, then optionally [ T]hh:mm, then optionally :ss.
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
  // The length is tested first, which keeps the fixed positions read below inside the string.
  bool ok = (s.size() == 10 || s.size() == 16 || s.size() == 19) && digits(s, 0, 4, y) &&
            s[4] == '-' && digits(s, 5, 2, mo) && s[7] == '-' && digits(s, 8, 2, d);
  if (ok && s.size() >= 16) {
    ok = (s[10] == ' ' || s[10] == 'T') && digits(s, 11, 2, h) && s[13] == ':' &&
         digits(s, 14, 2, mi);
  }
  if (ok && s.size() == 19) ok = s[16] == ':' && digits(s, 17, 2, se);
  if (!ok) {
    b.error = "'" + s + "' is neither a step number nor a date (YYYY-MM-DD [hh:mm[:ss]])";
    return b;
  }
  using namespace std::chrono;
  const year_month_day date{year{y}, month{unsigned(mo)}, day{unsigned(d)}};
  // The digits may be well formed and still name no day, such as February 30; 24:00 and a second
  // of 60 are refused too.
  if (!date.ok() || h > 23 || mi > 59 || se > 59) {
    b.error = "'" + s + "' is not a date of the calendar";
    return b;
  }
  b.instant = static_cast<double>((sys_days{date} - origin()).count()) * kDay + h * 3600.0 +
              mi * 60.0 + se;
  return b;
}

// Instants outside the run are pulled to its first or last step, while step numbers are taken as
// given and fail the check below. A bound that failed to parse holds neither value and counts as
// not given, so its own error must be checked first.
StepWindow step_window(const StepBound& from, const StepBound& to, int32_t steps) {
  StepWindow w{1, steps, ""};
  if (from.step) {
    w.first = *from.step;
  } else if (from.instant) {
    w.first = static_cast<int32_t>(std::max(1.0, std::ceil(*from.instant / kStepSeconds)));
  }
  if (to.step) {
    w.last = *to.step;
  } else if (to.instant) {
    w.last = static_cast<int32_t>(std::min<double>(steps, std::floor(*to.instant / kStepSeconds)));
  }
  // Two instants between the same two steps end up here: with both at 100 s, `from` rounds up to
  // step 2 and `to` down to step 1.
  if (w.first < 1 || w.first > steps || w.last < 1 || w.last > steps || w.first > w.last) {
    w.error = "the window from step " + std::to_string(w.first) + " to step " +
              std::to_string(w.last) + " holds no steps of a run of " + std::to_string(steps) +
              (steps == 1 ? " step" : " steps");
  }
  return w;
}

TimeTicks time_ticks(double t0, double t1, int most) {
  // The spacings in seconds below a day and up to two days, then the
  // calendar's: the 1st and 15th, the 1st.
  static constexpr double kSpacings[] = {60,    120,   300,   600,   900,   1800,  3600,
                                         7200,  10800, 21600, 43200, 86400, 172800};
  // Indices below kFixed (13) are the fixed spacings, 13 is the 1st and 15th, and 14 is the 1st
  // alone.
  constexpr size_t kFixed = std::size(kSpacings);
  const auto ticks_of = [&](size_t k) {
    if (k < kFixed) return every(kSpacings[k], t0, t1);
    if (k == kFixed) return on_days({1, 15}, t0, t1);
    return on_days({1}, t0, t1);
  };
  // The coarsest choice stands when nothing fits, so a very long window can get more than `most`
  // ticks.
  size_t chosen = kFixed + 1;
  for (size_t k = 0; k <= kFixed + 1; ++k) {
    if (ticks_of(k).size() <= static_cast<size_t>(most)) {
      chosen = k;
      break;
    }
  }
  TimeTicks t;
  t.at = ticks_of(chosen);
  // Below the 1st and 15th the minor ticks are index 11, every day, rather than the two-day
  // spacing just before it. The finest spacing has no minor ticks.
  if (chosen > 0) t.minor = ticks_of(chosen == kFixed ? 11 : chosen - 1);
  t.spacing = chosen < kFixed ? kSpacings[chosen] : 0.0;
  const bool clock = chosen < kFixed && kSpacings[chosen] < kDay;
  for (size_t k = 0; k < t.at.size(); ++k) {
    const double at = t.at[k];
    if (clock) {
      t.labels.push_back(clock_label(at));
      // The exact comparison works because these ticks are whole seconds, and every spacing below
      // a day divides a day, so each midnight in the window is a tick.
      if (k == 0 || std::fmod(at, kDay) == 0.0) t.dates.push_back({at, date_label(date_at(at))});
    } else {
      t.labels.push_back(date_label(date_at(at)));
    }
  }
  return t;
}

// Components are added from the right while they fit with the lead: "/data/runs/a/field.bin" with
// most = 16 becomes ".../a/field.bin".
std::string fit_path(const std::string& path, size_t most) {
  if (path.size() <= most) return path;
  const std::string lead = ".../";
  std::string kept;
  size_t end = path.size();
  while (end > 0) {
    const size_t slash = path.rfind('/', end - 1);
    const size_t begin = slash == std::string::npos ? 0 : slash + 1;
    const std::string part = path.substr(begin, end - begin);
    const std::string joined = kept.empty() ? part : part + "/" + kept;
    if (lead.size() + joined.size() > most) break;
    kept = joined;
    if (slash == std::string::npos) break;
    end = slash;
  }
  // Not even the last component fits with ".../", so its tail is kept after "...": with most = 10,
  // "verylongname.bin" gives "...ame.bin".
  if (kept.empty()) {
    const size_t slash = path.rfind('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t room = most > 3 ? most - 3 : 0;
    return "..." + last.substr(last.size() > room ? last.size() - room : 0);
  }
  return lead + kept;
}

std::vector<std::string> wrap_words(const std::string& text, size_t most) {
  std::vector<std::string> lines;
  std::string line;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    // An empty line takes any word, so an overlong word is never split. Empty text yields no
    // lines, and wrap_lines therefore drops empty entries.
    if (!line.empty() && line.size() + 1 + word.size() > most) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    at = end + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string shortened_title(std::string title) {
  if (title.size() > kTitleChars) {
    title.resize(kTitleChars - 3);
    title.append("...");
  }
  return title;
}

std::vector<std::string> wrap_lines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    for (std::string& part : wrap_words(line, kLineChars)) out.push_back(std::move(part));
  }
  return out;
}

double step_x(int32_t step) { return static_cast<double>(step_seconds(step)); }

StepWindow picture_window(const PictureOptions& options, int32_t held) {
  const bool bounded =
      options.from.step || options.from.instant || options.to.step || options.to.instant;
  // With no steps held but a bound given, step_window runs with steps = 0 and always reports an
  // error.
  return held > 0 || bounded ? step_window(options.from, options.to, held) : StepWindow{1, 1, ""};
}

TimeAxis time_axis(const StepWindow& window) {
  TimeAxis a;
  a.window = window;
  // Half a step is added on either side, so even a one-step window is 90 s wide and time_ticks
  // gets t0 < t1.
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

ValueAxis linear_axis(ValueRange range) {
  return {range, value_ticks(range.low, range.high, kValueTicks), false};
}

std::string plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string value_text(float v, const std::string& units) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0.0f ? "+Inf" : "-Inf";
  return shortest_text(v) + " " + units;
}

// Empty when every count is zero, so a caller can test for that.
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

}  // namespace sstwalk::kit
