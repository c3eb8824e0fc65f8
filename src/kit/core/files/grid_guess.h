// Which grids near sstwalk's 227 x 351 a count of values could be.
//
// Contract of grids_near(count):
//   - Every pair (ni, nj) with ni * nj == count, ni within 10 of 227 and nj
//     within 10 of 351, in order of increasing ni; then the same for the
//     transposed grid (ni near 351, nj near 227), so a field written with its
//     indices swapped is recognised. Empty when none fits.
//   - grids_text(grids) joins them as "226 x 351" or "226 x 351 or 351 x 226",
//     or "no grid near 227 x 351" for none.
//   - Pure.
//
// Example: grids_near(79326) gives {226, 351} and {351, 226}; grids_near(80028)
//   gives {228, 351} and {351, 228}.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sstwalk::kit {

struct GridSize {
  int64_t ni = 0;
  int64_t nj = 0;
};

std::vector<GridSize> grids_near(uint64_t count);

std::string grids_text(const std::vector<GridSize>& grids);

}  // namespace sstwalk::kit
