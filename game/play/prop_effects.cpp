/*
 * Previews or fires one of three props on the board. exploadWithProp turns away a target that is
 * missing or not a coloured piece, resets the pieces and hands over to one effect function. Each
 * effect walks grid cells and counts the qualifying pieces, marking them in a preview and
 * exploding them, at once or through delayed callbacks, when fired. showCount is the fork: a
 * preview stops there, while a fired prop sends off the score figure, spends and stores its count
 * and starts the timer whose PropBack finishes the move.
 */
#include "engine/actions.h"
#include "engine/label.h"
#include "engine/log.h"
#include "engine/scheduler.h"
#include "engine/settings_store.h"
#include "engine/sprite.h"
#include "play/helpers.h"
#include "play/node_tags.h"
#include "play/play_layer.h"
#include "play/quobi_sprite.h"

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace game {

namespace {

// Props take pieces from the lower ten rows only.
constexpr int kLastPropCell = 99;
// The rocket takes row * 10 as its row's first cell, so row 3 begins at cell 30. The bomb's
// offsets rest on the same ten cells to a row.
constexpr int kStride = 10;
constexpr int kLineZ = kOverlayZ;
constexpr int kFlyingRocketZ = kOverlayZ + 1;
constexpr int kFigureZ = kOverlayZ;
constexpr int kBeamZ = kOverlayZ;
constexpr int kSpinnerZ = kOverlayZ;

// Target, above, below, left, right, above-left, above-right, below-left, below-right.
constexpr std::array<int, 9> kBombOffsets = {0, +10, -10, -1, +1, +9, +11, -11, -9};

// Empty cells and kinds past the colours are passed over: they are not marked, exploded or
// counted.
bool qualifies(const QuobiSprite* piece) {
  return piece != nullptr && piece->getImgIndex() <= kLastColourKind;
}

// Keeps a neighbour from landing on the opposite side. For target 30 in column 0, the offsets -1,
// +9 and -11 give 29, 39 and 19, all in column 9; for target 39, the offsets +1, -9 and +11 give
// 40, 30 and 50, all in column 0.
bool bombSkips(int target, int offset) {
  const int col = target % 10;
  if (col == 0 && (offset == -1 || offset == +9 || offset == -11)) return true;
  if (col == 9 && (offset == +1 || offset == -9 || offset == +11)) return true;
  return false;
}

QuobiSprite* pieceOf(engine::Node* node, const char* who) {
  auto* piece = dynamic_cast<QuobiSprite*>(node);
  if (piece == nullptr) engine::log("%s: not called on a piece; ignored", who);
  return piece;
}

// Plays `pattern` once at `at` above everything, then goes.
void burstAt(PlayLayer& layer, const char* firstFrame, const char* pattern, int frames, float delay,
             engine::Vec2 at, float scale = 1) {
  engine::Sprite* sprite = engine::Sprite::createWithSpriteFrameName(firstFrame);
  sprite->setPosition(at);
  sprite->setScale(scale);
  layer.addChild(sprite, kTopmostZ);
  sprite->runAction(engine::Sequence::create(
      {layer.returnAniamte(pattern, frames, delay), engine::RemoveSelf::create()}));
}

// One fewer of `prop`; its button turns gray at 0.
void spendProp(PlayLayer& layer, int prop) {
  // A reference to the layer's own field, so the decrement below changes the real count.
  // setPropGray reads that field again and picks the gray look only when no prop is left, which is
  // why it comes last.
  int& count = propCount(layer, prop);
  if (count > 0) {
    --count;
  } else {
    engine::log("prop %d fired with a count of %d; left as it is", prop, count);
  }
  if (count == 0) layer.setPropGray(prop);
}

// Call it after spendProp: it writes the count the layer holds at that moment, and storing first
// would keep the spent prop on record.
void storePropCount(PlayLayer& layer, int prop) {
  auto& settings = engine::SettingsStore::instance();
  settings.setIntegerForKey(propKey(prop), propCount(layer, prop));
  saveSettings("the spent prop");
}

// The move's count on the hint line. A preview ends there (false); a fired prop goes on to its
// finish with the line cleared (true).
bool showCount(PlayLayer& layer, int n, bool fire) {
  layer.selectedCount = n;
  if (layer.hintLabel != nullptr) layer.hintLabel->setString(moveHint(n));
  if (!fire) return false;
  if (layer.hintLabel != nullptr) layer.hintLabel->setString("");
  return true;
}

// The move's points flying from `from` to the score. Tagged with n so that AddScore adds this
// move's points whatever is tapped before it lands. A negative delay means none: visible at once.
void scoreFlight(PlayLayer& layer, engine::Vec2 from, int n, float delay) {
  engine::Sprite* figure = engine::Sprite::createWithSpriteFrameName("0.png");
  layer.setScoreSpriteA(movePoints(n), figure);
  figure->setTag(n);
  figure->setPosition(from);
  layer.addChild(figure, kFigureZ);
  std::vector<engine::FiniteTimeAction*> steps;
  if (delay >= 0) {
    figure->setCascadeOpacityEnabled(true);
    // Hidden through the wait, then shown in one step by the zero-length fade. A delay of 0 takes
    // this path too; only a negative one skips it.
    figure->setOpacity(0);
    steps.push_back(wait(delay));
    steps.push_back(engine::FadeIn::create(0));
  }
  const engine::Size visible = layer.visibleSize;
  steps.push_back(engine::MoveTo::create(seconds(1.0F), {visible.width / 2, visible.height - 90}));
  steps.push_back(
      engine::CallFuncN::create([&layer](engine::Node* node) { layer.AddScore(node); }));
  steps.push_back(engine::RemoveSelf::create());
  figure->runAction(engine::Sequence::create(steps));
}

// The node whose end hands the board back (PropBack), `delay` s from now.
void endTimer(PlayLayer& layer, float delay) {
  engine::Node* timer = engine::Node::create();
  layer.addChild(timer, 0, kPropEndTimerTag);
  timer->runAction(engine::Sequence::create(
      {wait(delay),
       engine::CallFuncN::create([&layer](engine::Node* node) { layer.PropBack(node); })}));
}

// The target and its eight neighbours, without wrapping round the board's sides.
void bombEffect(PlayLayer& layer, QuobiSprite* piece, bool fire) {
  // Copied before the loop because offset 0 makes the target itself the first hit; the figure and
  // the burst then need nothing from the piece after explodeQuobi.
  const engine::Vec2 p = piece->getPosition();
  int n = 0;
  const int target = piece->getRow() * layer.gridWidth + piece->getCol();
  for (int offset : kBombOffsets) {
    const int index = target + offset;
    // The range check catches the top and bottom edges: target 5 with -10 gives -5, and target 95
    // with +10 gives 105. The sides need bombSkips, since a wrapped index can still lie within 0
    // to 99.
    if (bombSkips(target, offset) || index > kLastPropCell || index < 0) continue;
    QuobiSprite* hit = layer.grid[static_cast<std::size_t>(index)];
    if (!qualifies(hit)) continue;
    ++n;
    if (fire) {
      layer.explodeQuobi(hit);
    } else {
      hit->setSelectedForProp();
    }
  }
  if (!showCount(layer, n, fire)) return;

  scoreFlight(layer, p, n, -1);
  layer.playMusic("bomb.mp3");
  burstAt(layer, "bomb_0.png", "bomb_%d.png", 6, 0.2F, p);
  spendProp(layer, kBomb);
  storePropCount(layer, kBomb);
  endTimer(layer, 1.0F);
}

// The target's whole row, taken one column after the other as the rocket flies over.
void rocketEffect(PlayLayer& layer, QuobiSprite* piece, bool fire) {
  const engine::Vec2 p = piece->getPosition();
  const float w = layer.visibleSize.width;
  int n = 0;
  const int first = piece->getRow() * kStride;
  for (int col = 0; col < kGridWidth; ++col) {
    const int index = first + col;
    if (index > kLastPropCell || index < 0) continue;
    QuobiSprite* hit = layer.grid[static_cast<std::size_t>(index)];
    if (!qualifies(hit)) continue;
    ++n;
    if (fire) {
      // The delay follows the rocket, which sets off at 1.0 s and crosses in 1.0 s: column 0 goes
      // at 1.0 s, column 4 at 1.4 s and column 9 at 1.9 s.
      hit->runAction(engine::Sequence::create(
          {wait(static_cast<float>(1.0 + 0.1 * col)),
           engine::CallFuncN::create([&layer](engine::Node* node) { layer.recketBack(node); })}));
    } else {
      hit->setSelectedForProp();
      // This runs for each hit, so the old line goes first; otherwise a row of eight pieces would
      // stack eight lines.
      layer.removeChildByTag(kRocketLineTag);
      layer.addChild(frameSprite("line_0.png", {w / 2, p.y}), kLineZ, kRocketLineTag);
    }
  }
  if (!showCount(layer, n, fire)) return;

  scoreFlight(layer, p, n, 1.0F);
  layer.removeChildByTag(kRocketLineTag);
  layer.touchEnabled = false;
  layer.playMusic("rocket.mp3");
  spendProp(layer, kRocket);

  // Untagged, unlike the preview's line: it removes itself after four fades of 0.25 s, just as the
  // rocket sets off.
  engine::Sprite* line = frameSprite("line_0.png", {w / 2, p.y});
  layer.addChild(line, kLineZ);
  line->runAction(engine::Sequence::create(
      {engine::FadeOut::create(seconds(0.25F)), engine::FadeIn::create(seconds(0.25F)),
       engine::FadeOut::create(seconds(0.25F)), engine::FadeIn::create(seconds(0.25F)),
       engine::RemoveSelf::create()}));

  engine::Sprite* rocket = engine::Sprite::createWithSpriteFrameName("rocket_fly.png");
  const float rw = rocket->getContentSize().width;
  rocket->setPosition({-rw, p.y});
  layer.addChild(rocket, kFlyingRocketZ);
  rocket->runAction(
      engine::Sequence::create({wait(1.0F), engine::MoveBy::create(seconds(1.0F), {w + rw, 0}),
                                engine::RemoveSelf::create()}));

  storePropCount(layer, kRocket);
  // Just past the last event: column 9 goes at 1.9 s and the rocket is gone at 2.0 s.
  endTimer(layer, 2.1F);
}

// Every piece of the target's colour, each reached by a beam from the target.
void colorfulEffect(PlayLayer& layer, QuobiSprite* piece, bool fire) {
  const engine::Vec2 p = piece->getPosition();
  int n = 0;
  const int kind = piece->getImgIndex();
  for (int index = 0; index < layer.gridWidth * layer.gridHeight; ++index) {
    if (index > kLastPropCell) continue;
    QuobiSprite* hit = layer.grid[static_cast<std::size_t>(index)];
    if (!qualifies(hit) || hit->getImgIndex() != kind) continue;
    ++n;
    if (!fire) {
      hit->setSelectedForProp();
      continue;
    }
    const engine::Vec2 at = hit->getPosition();
    // n sets the pieces off one by one, 0.1 s apart. For the third, the beam appears at 0.4 s, the
    // piece goes at 0.8 s and the beam arrives at 0.9 s.
    hit->runAction(engine::Sequence::create(
        {wait(static_cast<float>(0.1 * n + 0.5)),
         engine::CallFuncN::create([&layer](engine::Node* node) { layer.colorfulBack(node); })}));
    engine::Sprite* beam = engine::Sprite::createWithSpriteFrameName("color_fly.png");
    beam->setAnchorPoint({0.5F, 0.9F});
    beam->setOpacity(0);
    beam->setPosition(p);
    // The angle of the line from hit to target, shifted by half a turn to point at the hit. A hit
    // straight to the right gives 180 - 180 = 0 and a rotation of 90; one straight above gives -90
    // - 180 = -270 and a rotation of 360, the image upright.
    const double degrees =
        std::atan2(static_cast<double>(p.y - at.y), static_cast<double>(p.x - at.x)) * 180 /
            std::numbers::pi -
        180;
    const int a = static_cast<int>(degrees); // towards zero
    beam->setRotation(static_cast<float>(90 - a));
    layer.addChild(beam, kBeamZ);
    beam->runAction(engine::Sequence::create(
        {wait(static_cast<float>(0.1 * n + 0.1)), engine::FadeIn::create(0),
         engine::CallFunc::create([&layer] { layer.playMusicColor(); }),
         engine::MoveTo::create(seconds(0.5F), at), engine::RemoveSelf::create()}));
  }
  if (!showCount(layer, n, fire)) return;

  scoreFlight(layer, p, n, static_cast<float>(0.1 * n + 0.6));
  layer.touchEnabled = false;
  spendProp(layer, kColorful);
  engine::Sprite* spinner = frameSprite("colorful.png", p);
  layer.addChild(spinner, kSpinnerZ);
  spinner->runAction(engine::Sequence::create(
      {engine::RotateBy::create(0.1 * n + 0.6, static_cast<float>((0.1 * n + 0.5) * 200)),
       engine::RemoveSelf::create()}));
  // After the loop n is the total, so the delay fits the last hit: with three hits the last piece
  // goes at 0.8 s and the timer ends at 0.9 s, which puts PropBack after the last explosion.
  endTimer(layer, static_cast<float>(0.1 * n + 0.6));
  storePropCount(layer, kColorful);
}

} // namespace

void PlayLayer::exploadWithProp(int prop, QuobiSprite* piece, bool fire) {
  if (piece == nullptr || piece->getImgIndex() > kLastColourKind) {
    touchEnabled = true;
    setAllQuobiNormal();
    if (prop == kRocket) removeChildByTag(kRocketLineTag);
    // Nothing is spent; without a word the release would look like a prop that failed.
    if (fire && hintLabel != nullptr) {
      hintLabel->setString(piece == nullptr ? kPropOffPieceMessage : kPropOnAnimalMessage);
    }
    return;
  }
  // Before the effect, not after: the reset would undo the marks that a preview is about to set.
  setAllQuobiNormal();
  if (!isProp(prop)) return;
  if (propPopupNode != nullptr) propPopupNode->removeAllChildren();

  switch (prop) {
  case kBomb:
    bombEffect(*this, piece, fire);
    break;
  case kRocket:
    rocketEffect(*this, piece, fire);
    break;
  // Only kColorful gets here, since isProp has turned away ids outside 1-3.
  default:
    colorfulEffect(*this, piece, fire);
    break;
  }
}

void PlayLayer::recketBack(engine::Node* node) {
  QuobiSprite* piece = pieceOf(node, "recketBack");
  if (piece == nullptr) return;
  const engine::Vec2 at = piece->getPosition();
  explodeQuobi(piece);
  burstAt(*this, "rocket_0.png", "rocket_%d.png", 6, 0.2F, at);
}

void PlayLayer::colorfulBack(engine::Node* node) {
  QuobiSprite* piece = pieceOf(node, "colorfulBack");
  if (piece == nullptr) return;
  burstAt(*this, "guanyun-0.png", "guanyun-%d.png", 8, 0.1F, piece->getPosition(), 1.5F);
  explodeQuobi(piece);
}

void PlayLayer::PropBack(engine::Node* node) {
  if (node == nullptr) return;
  // The timer leaves the layer first, so its tag is free again when setOrderForDisapper runs.
  node->removeFromParent();
  setOrderForDisapper();
}

void PlayLayer::playMusicColor() { playMusic("Colorful.mp3"); }

} // namespace game
