#include "play/quobi_sprite.h"

#include "engine/audio.h"
#include "engine/log.h"
#include "engine/random.h"
#include "engine/scheduler.h"
#include "play/helpers.h"
#include "play/node_tags.h"

#include <algorithm>
#include <array>
#include <vector>

namespace game {

namespace {

constexpr std::array<const char*, kPieceKindCount> kKindPatterns = {
    "blue_%d.png",    "green_%d.png", "pruple_%d.png", "red_%d.png",   "yellow_%d.png",
    "chicken_%d.png", "dog_%d.png",   "pig_%d.png",    "sheep_%d.png", "ox_%d.png",
};

constexpr float kHop = 15;

float gContentWidth = 0;

} // namespace

const char* pieceFramePattern(int kind) {
  if (kind < 0 || kind >= kPieceKindCount) return nullptr;
  return kKindPatterns[static_cast<std::size_t>(kind)];
}

QuobiSprite* QuobiSprite::create(int row, int col, int kind) {
  const char* pattern = pieceFramePattern(kind);
  if (pattern == nullptr) {
    engine::log("QuobiSprite: kind %d at (%d, %d) is not a piece kind", kind, row, col);
    return nullptr;
  }
  auto* piece = new QuobiSprite();
  piece->row = row;
  piece->col = col;
  piece->imgIndex = kind;
  piece->initWithSpriteFrameName(formatFrameName(pattern, 0));
  piece->autorelease();
  piece->setRunAction();
  piece->imageStr = pattern;
  return piece;
}

QuobiSprite* QuobiSprite::create(int row, int col) {
  const int kind = std::clamp(static_cast<int>(engine::randomFloat01() * 5), 0, kLastColourKind);
  auto* piece = new QuobiSprite();
  piece->row = row;
  piece->col = col;
  piece->imgIndex = kind;
  piece->initWithSpriteFrameName(formatFrameName(pieceFramePattern(kind), 0));
  piece->autorelease();
  return piece;
}

float QuobiSprite::getContentWidth() {
  if (gContentWidth == 0) {
    // A missing frame gives width 0, and the cache stays empty until the atlas is loaded.
    engine::RefPtr<engine::Sprite> probe = engine::Sprite::createWithSpriteFrameName("blue_0.png");
    gContentWidth = probe->getContentSize().width;
  }
  return gContentWidth;
}

void QuobiSprite::setCreateAction(float duration, engine::Vec2 target, int dropRow) {
  std::vector<engine::FiniteTimeAction*> steps;
  if (dropRow != -1) {
    steps.push_back(wait(static_cast<float>(dropRow * 0.15 + 0.1)));
  }
  // A move by the way from here, not a move to the cell: a move to takes its start when its
  // step begins, and a mark's hop under way then would count as part of the way and be taken
  // back a second time when the hop comes down. Moves by add up, so the piece ends on its cell
  // whatever hops come and go meanwhile.
  steps.push_back(engine::MoveBy::create(seconds(duration), target - getPosition()));
  steps.push_back(engine::MoveBy::create(seconds(0.15F), {0, kHop}));
  steps.push_back(engine::CallFunc::create([this] { playMusic(); }));
  steps.push_back(engine::MoveBy::create(seconds(0.1F), {0, -kHop}));
  const bool markedBefore = isNeedRemove;
  steps.push_back(engine::CallFunc::create([this, target, markedBefore] {
    // The moves may round a last bit off: the piece settles on its cell. A hop still running
    // keeps its offset, which it takes back itself.
    if (getActionByTag(kMarkHopTag) == nullptr) setPosition(target);
    // A group marked by a tap while the piece still moved keeps its marks: the confirming tap
    // counts on them.
    if (markedBefore || !isNeedRemove) setNormal();
  }));
  runAction(engine::Sequence::create(steps));
}

void QuobiSprite::setRunAction() {
  if (imgIndex <= kLastColourKind) return;
  const char* pattern = pieceFramePattern(imgIndex);
  if (pattern == nullptr) return;
  const float pause = engine::randomFloat01() * 10 + 2;
  runAction(engine::RepeatForever::create(
      engine::Sequence::create({returnAniamte(pattern, 4, 0.15F), wait(pause)})));
}

engine::Animate* QuobiSprite::returnAniamte(const char* pattern, int frameCount, float delay) {
  return makeFrameAnimation(pattern, frameCount, delay, FrameRestore::RestoreOriginal);
}

void QuobiSprite::playMusic() {
  if (soundEffectsOn() && isMusic)
    engine::Audio::instance().playEffect("quobidown.mp3", 1.0F, 0.0F, 1.0F);
}

void QuobiSprite::showKindFrame(int frame) {
  const char* pattern = pieceFramePattern(imgIndex);
  if (pattern != nullptr) setSpriteFrame(formatFrameName(pattern, frame));
}

void QuobiSprite::setSelected() {
  isNeedRemove = true;
  showKindFrame(1);
  engine::Action* hop =
      engine::Sequence::create({engine::MoveBy::create(seconds(0.15F), {0, kHop}),
                                engine::MoveBy::create(seconds(0.15F), {0, -kHop})});
  hop->setTag(kMarkHopTag);
  runAction(hop);
  setLocalZOrder(kMarkedZ);
}

void QuobiSprite::setSelectedForProp() {
  isNeedRemove = true;
  showKindFrame(1);
  setLocalZOrder(kMarkedZ);
}

void QuobiSprite::setNormal() {
  if (imgIndex <= kLastColourKind) showKindFrame(0);
  setLocalZOrder(kPieceZ);
  isNeedRemove = false;
}

void QuobiSprite::setDisplayMode(DisplayMode mode) {
  displayMode = mode;
  switch (mode) {
  case DisplayMode::Mode1:
  case DisplayMode::Mode2:
  case DisplayMode::Mode3:
    break;
  default:
    removeAllChildren();
    break;
  }
}

} // namespace game
