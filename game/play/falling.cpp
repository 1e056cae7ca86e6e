/*
 * Closes the holes a move leaves, then decides how play goes on. `setOrderForDisapper` packs each
 * column downwards and starts a timer; `moveColSche` ends that timer and calls `moveCol`, which
 * shifts columns left over empty ones. Both go through `setRowColMove`, which updates the grid at
 * once while the sprite slides after it, so later steps can rely on the grid before the slide
 * ends. When no gap is left, `moveCol` starts a rescue, gives touch back or goes to the failure
 * path.
 */
#include "engine/layer.h"
#include "engine/log.h"
#include "play/node_tags.h"
#include "play/play_layer.h"
#include "play/quobi_sprite.h"

#include <vector>

namespace game {

namespace {

constexpr int kLastCellIndex = kGridCells - 1;
constexpr float kSlideSeconds = 0.1F;

// The move's praise goes; a panel opened during the move (the pause menu) stays with its
// shade, to be closed by its own buttons.
void clearPendingTip(engine::Node* popupNode) {
  if (popupNode == nullptr) return;
  if (popupNode->getChildByTag(kPopupTag) == nullptr) {
    popupNode->removeAllChildren();
    return;
  }
  // The nodes are collected first because removing a child while walking the child list would
  // upset the walk.
  std::vector<engine::Node*> praise;
  for (const auto& child : popupNode->getChildren()) {
    if (child->getTag() != kPopupTag && dynamic_cast<engine::LayerColor*>(child.get()) == nullptr)
      praise.push_back(child.get());
  }
  for (engine::Node* node : praise)
    node->removeFromParent();
}

} // namespace

void PlayLayer::setOrderForDisapper() {
  bool firstMoved = false;
  for (int col = 0; col < gridWidth; ++col) {
    // Rows go from the bottom up, so a cell emptied by one move is filled by a later one. With
    // rows 0 and 1 empty, A in row 2 and B in row 3, row 0 takes A, then row 1 finds row 2 empty
    // and takes B.
    for (int row = 0; row < gridHeight; ++row) {
      const int i = row * gridWidth + col;
      if (grid[static_cast<std::size_t>(i)] != nullptr) continue;
      QuobiSprite* above = nullptr;
      int k = 1;
      for (;; ++k) {
        const int j = i + k * gridWidth;
        if (j > kLastCellIndex) break;
        above = grid[static_cast<std::size_t>(j)];
        if (above != nullptr) break;
      }
      if (above == nullptr) continue;
      // At least the first piece to move makes the landing sound.
      if (!firstMoved) {
        above->setIsMusic(true);
        firstMoved = true;
      }
      setRowColMove(row, col, above, k * gridWidth);
    }
  }
  // The delay is longer than `kSlideSeconds`, so the fall is over before columns shift. It is
  // scheduled even when nothing fell, because the rest of the turn hangs on it.
  schedule(
      kColumnTimer, [this](float dt) { moveColSche(dt); }, 0.3F);
}

// `offset` is the distance in cells from the target to the piece's old cell: a multiple of
// `gridWidth` for a fall, 1 for a shift left. It must not be 0, since the old cell is cleared
// after the target is written.
void PlayLayer::setRowColMove(int row, int col, QuobiSprite* piece, int offset) {
  const int to = row * gridWidth + col;
  const int from = to + offset;
  if (piece == nullptr || to < 0 || to >= kGridCells || from < 0 || from >= kGridCells) {
    engine::log("setRowColMove: no move from cell %d to cell %d", from, to);
    return;
  }
  grid[static_cast<std::size_t>(to)] = piece;
  grid[static_cast<std::size_t>(from)] = nullptr;
  const engine::Vec2 target = positionOfItem(row, col);
  // `moveCol` can shift the same piece several times in a row, so an earlier slide is stopped
  // before the new one is set.
  piece->stopAllActions();
  piece->setRunAction();
  piece->setCreateAction(kSlideSeconds, target, -1);
  piece->setRow(row);
  piece->setCol(col);
}

void PlayLayer::moveColSche(float /*dt*/) {
  // Unscheduling here makes the repeating timer fire once.
  unschedule(kColumnTimer);
  moveCol(0);
}

void PlayLayer::moveCol(int lastCol) {
  engine::log("moveCol lastCol %d", lastCol);
  // After a fall every column is packed from row 0, so its bottom cell tells whether it is empty.
  auto columnEmpty = [this](int c) { return grid[static_cast<std::size_t>(c)] == nullptr; };

  // `lastCol` counts the empty columns already known at the right edge, which need no visit. Each
  // empty column pulls those to its right one step left, nearest first, so a column is vacated
  // before the next one enters it.
  for (int c = 0; c <= gridWidth - lastCol - 1; ++c) {
    if (!columnEmpty(c)) continue;
    for (int b = c + 1; b < gridWidth; ++b) {
      for (int r = 0; r < gridHeight; ++r) {
        QuobiSprite* piece = grid[static_cast<std::size_t>(r * gridWidth + b)];
        if (piece != nullptr) setRowColMove(r, b - 1, piece, 1);
      }
    }
  }

  // Adjacent columns emptied by one move leave a gap after a single pass.
  bool gap = false;
  for (int c = 0; c < gridWidth && !gap; ++c) {
    if (!columnEmpty(c)) continue;
    for (int b = c + 1; b < gridWidth; ++b) {
      if (!columnEmpty(b)) {
        gap = true;
        break;
      }
    }
  }
  // With columns A, empty, empty, D, the first pass brings D to column 2 and leaves column 1
  // empty. One column is then empty at the right, so `moveCol(1)` runs and brings D to column 1.
  if (gap) {
    int emptyAtRight = 0;
    for (int c = gridWidth - 1; c >= 0 && columnEmpty(c); --c)
      ++emptyAtRight;
    moveCol(emptyAtRight);
    return;
  }

  engine::log("moveCol 2lastCol %d", lastCol);
  if (tipPending) {
    clearPendingTip(popupNode);
  } else {
    tipPending = true;
  }

  bool animalOnBottom = false;
  for (int c = 0; c < gridWidth; ++c) {
    const QuobiSprite* piece = grid[static_cast<std::size_t>(c)];
    if (piece != nullptr && piece->getImgIndex() > kLastColourKind) animalOnBottom = true;
  }
  if (animalOnBottom) {
    // On a rescue level touch is not given back here; `removeDoc` takes over after 0.3 s.
    if (isRescueLevel(*this)) {
      schedule(
          kRescueTimer, [this](float dt) { removeDoc(dt); }, 0.3F);
    } else {
      touchEnabled = true;
    }
    return;
  }

  // Touch is left as it is when the game is over and given back otherwise.
  if (isOver()) {
    gameFaidlIsUseProp();
  } else {
    touchEnabled = true;
  }
}

} // namespace game
