/*
 * Tells whether the board is at rest and whether its grid and its sprites agree. `boardProblems`
 * looks from both sides: first from each grid cell to the piece it holds, then from each piece in
 * `pieceBatch` back to a cell. Findings are gathered as text, one line each, and an empty string
 * means none were found. `places` chooses which pieces must also stand at their cell's position.
 */
#include "engine/sprite.h"
#include "play/node_tags.h"
#include "play/play_layer.h"
#include "play/quobi_sprite.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace game {

namespace {

// Cells are numbered row by row, so the division gives the row and the remainder the column. The
// 0.01 margin absorbs float rounding left by moves.
bool atCell(const PlayLayer& layer, const QuobiSprite& piece, int cell) {
  const engine::Vec2 at = layer.positionOfItem(cell / kGridWidth, cell % kGridWidth);
  return std::abs(piece.getPositionX() - at.x) <= 0.01F &&
         std::abs(piece.getPositionY() - at.y) <= 0.01F;
}

} // namespace

// Each of a move, a fall, a prop effect, a rescue and the countdown keeps `touchEnabled` false
// or leaves a node or timer behind while it runs, so together these tell an idle board.
bool PlayLayer::boardIdle() const {
  if (!touchEnabled || overStarted || touchState != nullptr) return false;
  if (getChildByTag(kPropEndTimerTag) != nullptr) return false;
  return std::none_of(kSettlingTimers.begin(), kSettlingTimers.end(),
                      [this](const char* timer) { return isScheduled(timer); });
}

std::string boardProblems(const PlayLayer& layer, PiecePlaces places) {
  std::ostringstream problems;
  for (int i = 0; i < kGridCells; ++i) {
    const QuobiSprite* piece = layer.grid[static_cast<std::size_t>(i)];
    if (piece == nullptr) continue;
    if (piece->getParent() != layer.pieceBatch)
      problems << "cell " << i << " holds a piece that has left the board\n";
    // The index alone is not enough: row 1, column -1 gives the same number as row 0, last column,
    // so each coordinate is also held to its range.
    if (piece->getRow() * kGridWidth + piece->getCol() != i || piece->getRow() < 0 ||
        piece->getRow() >= kGridHeight || piece->getCol() < 0 || piece->getCol() >= kGridWidth)
      problems << "cell " << i << " holds a piece that thinks it is at (" << piece->getRow() << ", "
               << piece->getCol() << ")\n";
    if (piece->getImgIndex() < 0 || piece->getImgIndex() >= kPieceKindCount)
      problems << "cell " << i << " holds a piece of unknown kind " << piece->getImgIndex() << "\n";
    // Starting at i + 1 reports a shared piece once per pair of cells and never compares a cell
    // with itself.
    for (int j = i + 1; j < kGridCells; ++j) {
      if (layer.grid[static_cast<std::size_t>(j)] == piece)
        problems << "cells " << i << " and " << j << " hold the same piece\n";
    }
  }
  // With no batch there are no children to look at, so the findings of the grid pass are the whole
  // answer.
  if (layer.pieceBatch == nullptr) return problems.str();
  for (const auto& child : layer.pieceBatch->getChildren()) {
    const auto* piece = dynamic_cast<const QuobiSprite*>(child.get());
    if (piece == nullptr) continue;
    // -1 stands for no cell; the search ends at the first cell that holds the piece.
    int cell = -1;
    for (int i = 0; i < kGridCells && cell < 0; ++i) {
      if (layer.grid[static_cast<std::size_t>(i)] == piece) cell = i;
    }
    if (cell < 0) {
      // A piece drawn at `kGhostZ` and not marked for removal may be on screen without a cell.
      if (piece->getLocalZOrder() == kGhostZ && !piece->getIsNeedRemove()) continue;
      problems << "a " << piece->getImgIndex() << " at (" << piece->getPositionX() << ", "
               << piece->getPositionY() << ") is on screen but in no cell\n";
      continue;
    }
    // An animal's idle animation is its one endless action; it never moves the piece.
    const std::size_t idleActions = piece->getImgIndex() > kLastColourKind ? 1 : 0;
    // `Settled` tests each piece found in a cell; `Idle` passes over those running more than their
    // idle animation, as they may be on their way. Another value of `places` tests no positions.
    const bool check =
        places == PiecePlaces::Settled ||
        (places == PiecePlaces::Idle && piece->getNumberOfRunningActions() <= idleActions);
    if (check && !atCell(layer, *piece, cell))
      problems << "the piece of cell " << cell << " stands at (" << piece->getPositionX() << ", "
               << piece->getPositionY() << "), not at its cell\n";
  }
  return problems.str();
}

} // namespace game
