#pragma once

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace test_support {

/// Where the design area lands in a window of `width` x `height` pixels, worked out here from
/// the rule the player sees rather than from the view's code: 800 units wide, the height
/// following the window between a 3:4 and a 9:21 shape, and beyond them the 800 x 1280 design
/// area shown whole and centred.
struct WindowShape {
  double width = 0;
  double height = 0;

  [[nodiscard]] bool letterboxed() const {
    return width * 4 > height * 3 || width * 21 < height * 9;
  }
  [[nodiscard]] double visibleHeight() const {
    return letterboxed() ? 1280 : std::ceil(height * 800 / width);
  }
  /// Pixels per design unit.
  [[nodiscard]] double scale() const {
    return letterboxed() ? std::min(width / 800, height / 1280) : width / 800;
  }
  /// Window pixel (origin top left, y down) of a design point (origin bottom left, y up).
  [[nodiscard]] nlohmann::json pixelOf(double x, double y) const {
    const double s = scale();
    const double left = (width - 800 * s) / 2;
    const double bottom = (height - visibleHeight() * s) / 2;
    return {{"x", left + x * s}, {"y", height - (bottom + y * s)}};
  }
};

/// Centre of board cell (row, col) in design units, from a dump's play fields (the layout's
/// one rule for a cell: the grid's corner plus whole 76-unit cells, 6 units down).
inline nlohmann::json cellCentre(const nlohmann::json& play, int row, int col) {
  constexpr double kCell = 76;
  return {{"x", play["gridLeft"].get<double>() + kCell * col + kCell / 2},
          {"y", play["gridBottom"].get<double>() + kCell * row + kCell / 2 - 6}};
}

/// True when cell `index` of a dump's grid has a side neighbour of its own colour (a tap on it
/// marks a group).
inline bool hasSameColourNeighbour(const nlohmann::json& grid, int index) {
  constexpr int kWidth = 10;
  constexpr int kHeight = 11;
  const int kind = grid[static_cast<std::size_t>(index)].get<int>();
  if (kind < 0 || kind > 4) return false;
  const int row = index / kWidth;
  const int col = index % kWidth;
  const int around[4][2] = {{row - 1, col}, {row + 1, col}, {row, col - 1}, {row, col + 1}};
  for (const auto& cell : around) {
    if (cell[0] < 0 || cell[0] >= kHeight || cell[1] < 0 || cell[1] >= kWidth) continue;
    if (grid[static_cast<std::size_t>(cell[0] * kWidth + cell[1])].get<int>() == kind) return true;
  }
  return false;
}

} // namespace test_support
