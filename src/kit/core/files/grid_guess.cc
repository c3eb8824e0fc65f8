/*
 * Turns a bare count of values into the grid shapes it could fill, and into a phrase for reports.
 * grid_words asks for a common global grid first and falls back to the divisor search around
 * sstwalk's own grid, in both index orders.
 */
#include "kit/core/files/grid_guess.h"

#include "app/field.h"

namespace sstwalk::kit {
namespace {

// How far each dimension may differ from the expected one, either way.
constexpr int64_t kReach = 10;

void add_near(uint64_t count, int64_t ni0, int64_t nj0, std::vector<GridSize>& out) {
  for (int64_t ni = ni0 - kReach; ni <= ni0 + kReach; ++ni) {
    // Only exact divisors count: 79326 leaves a remainder for 227, but 226 divides it and gives
    // 351, which is within reach.
    if (count % static_cast<uint64_t>(ni) != 0) continue;
    const auto nj = static_cast<int64_t>(count / static_cast<uint64_t>(ni));
    if (nj >= nj0 - kReach && nj <= nj0 + kReach) out.push_back({ni, nj});
  }
}

std::string size_text(const GridSize& g) {
  return std::to_string(g.ni) + " x " + std::to_string(g.nj);
}

}  // namespace

std::vector<GridSize> grids_near(uint64_t count) {
  std::vector<GridSize> out;
  if (count == 0) return out;
  add_near(count, kGridNi, kGridNj, out);
  // The swapped order is a separate search; the two ranges of ni do not overlap, so no pair is
  // listed twice.
  add_near(count, kGridNj, kGridNi, out);
  return out;
}

std::optional<GlobalGrid> global_grid(uint64_t count) {
  static const struct {
    int64_t ni, nj;
    const char* degrees;
  } kGrids[] = {{360, 180, "1-degree"}, {720, 360, "0.5-degree"}, {1440, 720, "0.25-degree"}};
  for (const auto& g : kGrids) {
    // Each form adds di columns and dj rows to the base grid: 360 x 180 with {0, 1} becomes 360 x
    // 181, or 65160 values.
    const struct {
      int64_t di, dj;
      const char* how;
    } kForms[] = {{0, 0, ""},
                  {0, 1, " with one more row"},
                  {1, 0, " with one more column"},
                  {1, 1, " with one more row and column"}};
    for (const auto& f : kForms) {
      const int64_t ni = g.ni + f.di, nj = g.nj + f.dj;
      // A product cannot tell ni x nj from nj x ni, so the untransposed size is returned for both
      // and grid_words prints the two orders.
      if (static_cast<uint64_t>(ni * nj) != count) continue;
      return GlobalGrid{{ni, nj}, std::string("the ") + g.degrees + " global grid" + f.how};
    }
  }
  return std::nullopt;
}

std::string grids_text(const std::vector<GridSize>& grids) {
  std::string text;
  for (const GridSize& g : grids) {
    if (!text.empty()) text += " or ";
    text += size_text(g);
  }
  return text;
}

std::string grid_words(uint64_t count) {
  const std::string values = std::to_string(count) + (count == 1 ? " value" : " values");
  if (const auto global = global_grid(count)) {
    return values + ": " + global->name + " (" + size_text(global->size) + " or " +
           size_text({global->size.nj, global->size.ni}) + ")";
  }
  const std::vector<GridSize> near = grids_near(count);
  if (near.empty()) return values + ", which fit no grid near 227 x 351";
  return values + ", which would be a " + grids_text(near) + " grid";
}

}  // namespace sstwalk::kit
