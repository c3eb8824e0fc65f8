// The picture of one monthly field: the 227 x 351 map, its colour bar, what
// it holds in words and the histogram of its coloured values.
//
// Contract:
//   - field_picture(name, values, options) (pure; nothing is drawn or read):
//     the 227 x 351 field. Values equal to one of options.fill_values are
//     fill (masked and counted like NaN); the colours span the finite values
//     that are not fill; the colour bar and the histogram are in
//     options.units. The title names the slot and its month when the file's
//     name is monthly_sstNN.bin. The title and subtitle fit the page
//     (picture_layout.h: kTitleChars, kLineChars).
//   - draw_picture(picture): draws the one page (call it as the `draw` of
//     write_picture, plot_output.h); it does not fail. With
//     options.cells_as_shapes the field's cells are filled shapes (runs of one
//     colour along i) instead of an image, for the SVG device, which would
//     write every cell of an image as a shape of its own.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kit/plot/picture_layout.h"

namespace sstwalk::kit {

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

FieldPicture field_picture(const std::string& name, std::span<const float> values,
                           const PictureOptions& options);

void draw_picture(const FieldPicture& picture);

}  // namespace sstwalk::kit
