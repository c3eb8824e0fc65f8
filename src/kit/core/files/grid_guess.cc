#include "kit/core/files/grid_guess.h"

#include "app/field.h"

namespace sstwalk::kit {
namespace {

constexpr int64_t kReach = 10;

void add_near(uint64_t count, int64_t ni0, int64_t nj0, std::vector<GridSize>& out) {
  for (int64_t ni = ni0 - kReach; ni <= ni0 + kReach; ++ni) {
    if (count % static_cast<uint64_t>(ni) != 0) continue;
    const auto nj = static_cast<int64_t>(count / static_cast<uint64_t>(ni));
    if (nj >= nj0 - kReach && nj <= nj0 + kReach) out.push_back({ni, nj});
  }
}

}  // namespace

std::vector<GridSize> grids_near(uint64_t count) {
  std::vector<GridSize> out;
  if (count == 0) return out;
  add_near(count, kGridNi, kGridNj, out);
  add_near(count, kGridNj, kGridNi, out);
  return out;
}

std::string grids_text(const std::vector<GridSize>& grids) {
  if (grids.empty()) return "no grid near 227 x 351";
  std::string text;
  for (const GridSize& g : grids) {
    if (!text.empty()) text += " or ";
    text += std::to_string(g.ni) + " x " + std::to_string(g.nj);
  }
  return text;
}

}  // namespace sstwalk::kit
