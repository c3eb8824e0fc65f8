#include "kit/plot/field_picture.h"

#include <plplot.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/field.h"
#include "kit/core/monthly/monthly_files.h"
#include "kit/core/plan/slot_months.h"
#include "kit/core/values/real_values.h"
#include "kit/plot/picture_drawing.h"

namespace sstwalk::kit {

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

// The coloured values counted over kHistogramBins bins of the colour range,
// and the axis of those counts: whole counts while the most is below 5.
void count_histogram(FieldPicture& p) {
  p.histogram.assign(kHistogramBins, 0);
  for (const float v : p.values) {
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
}

// "monthly field of slot 4 (Apr): 227 x 351, all values finite".
std::string field_title(const FieldPicture& p) {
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
  return shortened_title(title);
}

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
  count_histogram(p);
  p.title = field_title(p);
  p.subtitle = wrap_lines({fit_path(name, kLineChars)});
  return p;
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

// Where a viewport lies, as fractions of the page.
struct Viewport {
  PLFLT x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};

// The map: as tall as the page allows, square cells, the sample point
// ringed; returns where it lies.
Viewport draw_map(const FieldPicture& p) {
  plvpas(0.05, 0.45, 0.08, 0.86, static_cast<double>(kGridNj) / kGridNi);
  Viewport map;
  plgvpd(&map.x0, &map.x1, &map.y0, &map.y1);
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
  return map;
}

// The colour bar beside the map, labelled in the data's unit.
void draw_colour_bar(const FieldPicture& p, const Viewport& map) {
  plvpor(map.x1 + 0.02, map.x1 + 0.045, map.y0, map.y1);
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
}

// The left edge of the words and the histogram right of the map.
constexpr double kInfoLeft = 0.58;

// What the map holds: the coloured values and their range, the sample
// point, the fill values.
std::vector<std::string> field_words(const FieldPicture& p) {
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
  std::string fill_names = "fill values:";
  for (const float f : p.fill_values) {
    fill_names += ' ';
    fill_names += shortest_text(f);
  }
  lines.push_back(fill_names);
  return lines;
}

// The words, then a key of the cells that are not coloured with their counts.
void draw_field_words(const FieldPicture& p) {
  plvpor(kInfoLeft, 0.98, 0.58, 0.86);
  plwind(0.0, 1.0, 0.0, 1.0);
  plcol0(kInk);
  struct Key {
    std::string what;
    uint64_t count;
    PLINT colour;
  };
  const Key keys[] = {{"NaN", p.nan, kNan},
                      {"+Inf", p.pos_inf, kPosInf},
                      {"-Inf", p.neg_inf, kNegInf},
                      {"fill", p.fill, kFill}};
  double row = 0.95;
  for (const std::string& line : field_words(p)) {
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
}

// The histogram of the coloured values, each bin in its colour.
void draw_histogram(const FieldPicture& p) {
  plvpor(kInfoLeft + 0.05, 0.97, 0.10, 0.50);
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

}  // namespace

void draw_picture(const FieldPicture& p) {
  set_palette();
  set_colour_scale();
  pladv(0);
  page_titles(p.title, p.subtitle);
  const Viewport map = draw_map(p);
  draw_colour_bar(p, map);
  draw_field_words(p);
  draw_histogram(p);
}

}  // namespace sstwalk::kit
