// Which grids a count of values could be: near sstwalk's 227 x 351, or one of
// the common global grids.
//
// Contract:
//   - grids_near(count): every pair (ni, nj) with ni * nj == count, ni within
//     10 of 227 and nj within 10 of 351, in order of increasing ni; then the
//     same for the transposed grid (ni near 351, nj near 227), so a field
//     written with its indices swapped is recognised. Empty when none fits.
//   - global_grid(count): the common regular global grid of that many points,
//     with its name: 360 x 180 "the 1-degree global grid", 720 x 360 "the
//     0.5-degree ...", 1440 x 720 "the 0.25-degree ...", also with one more
//     row or column (361 x 181, 360 x 181, ..., the poles or the dateline
//     written twice) and transposed (180 x 360). Nullopt when none is.
//   - grids_text(grids) joins them as "226 x 351" or "226 x 351 or 351 x 226".
//   - grid_words(count) is the phrase the reports use for a field's value
//     count: "79326 values, which would be a 226 x 351 or 351 x 226 grid",
//     "64800 values: the 1-degree global grid (360 x 180)", or "12345
//     values, which fit no grid near 227 x 351".
//   - Pure.
//
// Example: grids_near(79326) gives {226, 351} and {351, 226}; grids_near(80028)
//   gives {228, 351} and {351, 228}; global_grid(1038240) is the 0.25-degree
//   grid with one more row and column (1441 x 721).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sstwalk::kit {

struct GridSize {
  int64_t ni = 0;
  int64_t nj = 0;
};

struct GlobalGrid {
  GridSize size;
  std::string name;  // "the 1-degree global grid"
};

std::vector<GridSize> grids_near(uint64_t count);
std::optional<GlobalGrid> global_grid(uint64_t count);

std::string grids_text(const std::vector<GridSize>& grids);
std::string grid_words(uint64_t count);

}  // namespace sstwalk::kit
