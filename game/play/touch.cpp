/*
 * Turns touches on the play layer into group selection, removal and prop drags. A first tap marks
 * the pieces of one kind that join up with the tapped one, and a tap on a piece already marked
 * removes the group. While a prop is active, a move hands the piece under the finger to
 * exploadWithProp with false, and the release does so with true. The marks on the grid's pieces
 * carry the selection from one touch to the next, and touchEnabled turns touches and moves away
 * while it is false.
 */
#include "engine/touch.h"

#include "engine/label.h"
#include "engine/log.h"
#include "engine/sprite.h"
#include "play/helpers.h"
#include "play/node_tags.h"
#include "play/play_layer.h"
#include "play/quobi_sprite.h"

#include <cstdint>
#include <string>

namespace game {

namespace {

// The search never steps up into the top row, nor sideways along it.
constexpr int kHighestStepIndex = 99;
constexpr int kDragIconZ = kTopmostZ;
constexpr std::uint8_t kDragIconOpacity = 188;

// Null means the prop has no icon, and onTouchBegan then starts the touch without one.
const char* dragIconFrame(int prop) {
  switch (prop) {
  case kBomb:
    return "bomb_normal.png";
  case kRocket:
    return "rocket_normal.png";
  case kColorful:
    return "colorful_normal.png";
  default:
    return nullptr;
  }
}

// Treats the position as the piece's centre and ignores its scale: a 70 by 70 piece at (100, 100)
// covers 65 to 135 both ways. The point must be in the space the pieces are placed in.
bool pieceHolds(const QuobiSprite* piece, engine::Vec2 p) {
  const engine::Size size = piece->getContentSize();
  const engine::Vec2 centre = piece->getPosition();
  const engine::Rect rect{{centre.x - size.width / 2, centre.y - size.height / 2}, size};
  return rect.containsPoint(p);
}

void setText(engine::Label* label, const std::string& text) {
  if (label != nullptr) label->setString(text);
}

} // namespace

bool PlayLayer::onTouchBegan(engine::Touch* touch) {
  const engine::Vec2 p = convertToNodeSpace(touch->getLocation());
  if (!touchEnabled) return false;

  selectedCount = 0;
  quobiOfPoint(p);
  activeProp = kNoProp;
  useProp(touch->getLocation());
  // The layer's children own the icon and touchState only points at it, so the pointer is cleared
  // whenever the icon is removed.
  if (touchState != nullptr) {
    touchState->removeFromParent();
    touchState = nullptr;
  }
  if (const char* frame = dragIconFrame(activeProp)) {
    engine::Sprite* icon = engine::Sprite::createWithSpriteFrameName(frame);
    icon->setScale(1.5F);
    icon->setOpacity(kDragIconOpacity);
    icon->setPosition(p);
    addChild(icon, kDragIconZ);
    touchState = icon;
  }
  // A confirming tap has cleared the flag by now, so that touch is not claimed.
  return touchEnabled;
}

void PlayLayer::onTouchMoved(engine::Touch* touch) {
  const engine::Vec2 p = convertToNodeSpace(touch->getLocation());
  if (!touchEnabled) return;
  if (activeProp > 0) {
    if (touchState != nullptr) touchState->setPosition(p);
    exploadWithProp(activeProp, quobiOfPoint2(p), false);
  }
}

void PlayLayer::onTouchEnded(engine::Touch* touch) {
  const engine::Vec2 p = convertToNodeSpace(touch->getLocation());
  if (activeProp > 0) {
    if (touchState != nullptr) {
      touchState->removeFromParent();
      touchState = nullptr;
    }
    // Input is locked before the prop is applied, so finding the flag true further down means the
    // call itself opened it again.
    touchEnabled = false;
    exploadWithProp(activeProp, quobiOfPoint2(p), true);
    if (propPopupNode != nullptr) propPopupNode->removeAllChildren();
    if (activeProp == kRocket) removeChildByTag(kRocketLineTag);
    // Let go over nothing, the prop settles nothing: a celebration's closing that met the drag
    // is made now.
    if (touchEnabled && targetReached == 1 && getActionByTag(kCelebrationClosingTag) == nullptr)
      closeAfterCelebration();
  } else if (touchState != nullptr) {
    setAllQuobiNormal();
    touchState->removeFromParent();
    touchState = nullptr;
  }
}

QuobiSprite* PlayLayer::quobiOfPoint(engine::Vec2 p) {
  QuobiSprite* piece = quobiOfPoint2(p);
  if (piece == nullptr) {
    setAllQuobiNormal();
    setText(hintLabel, "");
    return nullptr;
  }
  if (!piece->getIsNeedRemove()) {
    // Old marks go first because the probe skips marked neighbours, and a leftover mark would hide
    // a valid one.
    setAllQuobiNormal();
    if (selectedQuobi(piece, true)) {
      piece->setSelected();
      selectedQuobi(piece, false);
      getRemoveCount();
      setText(hintLabel, moveHint(selectedCount));
      playMusic("exit.mp3");
    } else {
      setText(hintLabel, "");
    }
    return piece;
  }
  touchEnabled = false;
  removeEffect();
  setText(hintLabel, "");
  playMusic("squobi.mp3");
  return nullptr;
}

QuobiSprite* PlayLayer::quobiOfPoint2(engine::Vec2 p) {
  for (QuobiSprite* piece : grid) {
    if (piece != nullptr && pieceHolds(piece, p)) return piece;
  }
  return nullptr;
}

// With probeOnly it marks nothing and returns true at the first unmarked neighbour of the same
// kind. Otherwise it floods outwards, marking neighbours, and returns false, so the caller must
// mark the starting piece itself.
bool PlayLayer::selectedQuobi(QuobiSprite* piece, bool probeOnly) {
  if (piece == nullptr) return false;
  const int k = piece->getImgIndex();
  if (k > kLastColourKind) return false;
  const int i = piece->getRow() * gridWidth + piece->getCol();
  if (i < 0 || i >= kGridCells) return false;
  const int c = i % 10;

  auto visit = [&](int neighbour) {
    QuobiSprite* other = grid[static_cast<std::size_t>(neighbour)];
    if (other == nullptr || other->getImgIndex() != k || other->getIsNeedRemove()) return false;
    if (probeOnly) return true;
    // Marked before the recursion, so the neighbour's own search does not come back to it.
    other->setSelected();
    selectedQuobi(other, false);
    return false;
  };
  // With a gridWidth of 10, cell 23 looks at 13, 33, 24 and 22. Cell 95 does not look at 105,
  // which lies above the limit of 99, while cell 105 can still look down at 95.
  if (i - gridWidth >= 0 && visit(i - gridWidth)) return true;
  if (i + gridWidth <= kHighestStepIndex && visit(i + gridWidth)) return true;
  if (c != 9 && i + 1 <= kHighestStepIndex && visit(i + 1)) return true;
  if (c != 0 && i - 1 <= kHighestStepIndex && visit(i - 1)) return true;
  return false;
}

void PlayLayer::setAllQuobiNormal() {
  for (QuobiSprite* piece : grid) {
    if (piece != nullptr) piece->setNormal();
  }
}

// Counts over the whole grid, the tapped piece included, so after a successful probe the result is
// at least 2.
void PlayLayer::getRemoveCount() {
  int count = 0;
  for (const QuobiSprite* piece : grid) {
    if (piece != nullptr && piece->getIsNeedRemove()) ++count;
  }
  selectedCount = count;
}

} // namespace game
