/*
 * Carries out a move on the board, from the reward for the marked pieces to their emptied cells.
 * removeEffect takes the group's size, grants props, sends a points figure to AddScore and picks
 * an arrow, sword or plain start. Each start leads to beginRemove, whose timer runs removeQuobi:
 * it hands one marked piece per run to explodeQuobi and, after a quiet spell, stops the timer and
 * calls setOrderForDisapper. The marks on the pieces in grid serve as the shared work list, and
 * removeTimer measures the time since the last removal.
 */
#include "engine/actions.h"
#include "engine/label.h"
#include "engine/log.h"
#include "engine/scheduler.h"
#include "engine/sprite.h"
#include "play/helpers.h"
#include "play/node_tags.h"
#include "play/play_layer.h"
#include "play/quobi_sprite.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace game {

namespace {

constexpr int kFigureZ = kOverlayZ;
constexpr int kEffectZ = 19;
constexpr int kBurstZ = kMarkedZ;
constexpr int kPraiseLightZ = kOverlayZ;
constexpr int kPraiseWordZ = kOverlayZ + 1;
constexpr float kDigitPitch = 32;
constexpr float kDigitRise = 25;
constexpr float kPrefixGap = 30;
// Three ticks after the last removal sum to the float 0.3, which is not above it.
constexpr float kRemovalSettleSeconds = 0.3F;

// Colours and kinds out of range share the default sound.
const char* removalSound(int kind) {
  switch (kind) {
  case 5:
    return "chicken.mp3";
  case 6:
    return "dog.mp3";
  case 7:
    return "pig.mp3";
  case 8:
    return "sleep.mp3";
  case 9:
    return "ox.mp3";
  default:
    return "quobidie.mp3";
  }
}

std::string digitFrame(int digit) { return std::to_string(digit) + ".png"; }

// The sprite itself shows the units digit and higher digits become children to its left, so moving
// the sprite moves the whole number. For 120 it shows 0, j = 1 gives (120 % 100) / 10 = 2 at x
// -32, j = 2 gives (120 % 1000) / 100 = 1 at x -64, and the prefix glyph sits at -94. A one-digit
// value skips the loop and gets no glyph.
void buildDigitRow(int value, engine::Sprite* sprite, bool prefix) {
  if (sprite == nullptr) return;
  if (value < 0) {
    engine::log("digit row: negative value %d shown as 0", value);
    value = 0;
  }
  int digits = 1;
  for (int rest = value / 10; rest > 0; rest /= 10)
    ++digits;

  sprite->setSpriteFrame(digitFrame(value % 10));
  // Drops the digits of an earlier value, so a sprite can be rebuilt with a new number.
  sprite->removeAllChildrenWithCleanup(true);
  for (int j = 1; j < digits; ++j) {
    // Needs 64 bits: a ten-digit value reaches j = 9, where high is 10^10.
    const auto high = static_cast<std::int64_t>(std::pow(10.0, j + 1));
    const auto low = static_cast<std::int64_t>(std::pow(10.0, j));
    const auto digit = static_cast<int>((value % high) / low);
    const float x = -kDigitPitch * static_cast<float>(j);
    engine::Sprite* child = engine::Sprite::createWithSpriteFrameName(digitFrame(digit));
    child->setAnchorPoint({0, 0.5F});
    child->setPosition({x, kDigitRise});
    sprite->addChild(child);
    if (prefix && j == digits - 1) {
      engine::Sprite* glyph = engine::Sprite::createWithSpriteFrameName("a.png");
      glyph->setAnchorPoint({0, 0.5F});
      glyph->setPosition({x - kPrefixGap, kDigitRise});
      sprite->addChild(glyph);
    }
  }
  sprite->setTag(digits);
}

} // namespace

// The group's size decides prop, effect and praise separately: 13 pieces earn a bomb, the sword
// and praise level 1, 11 get the sword and praise but no prop, and 10 get none of these.
void PlayLayer::removeEffect() {
  getRemoveCount();
  const int n = selectedCount;

  int prop = kNoProp;
  if (n >= 12 && n <= 14) prop = kBomb;
  if (n >= 15 && n <= 19) prop = kRocket;
  if (n >= 20) prop = kColorful;
  if (prop != kNoProp) {
    // A reference, so the increment changes the stored count. Earning stops at 3, while a higher
    // count is left as it is.
    int& count = propCount(*this, prop);
    if (count <= 2) ++count;
    propEnabel(prop);
    setPropGray(prop);
  }

  const float w = visibleSize.width;
  const float h = visibleSize.height;
  engine::Sprite* figure = engine::Sprite::createWithSpriteFrameName("0.png");
  // Must precede setTag(n), because building the digits leaves their number in the tag.
  setScoreSpriteA(movePoints(n), figure);
  // The figure carries its own piece count: a tap taken before it lands resets selectedCount.
  figure->setTag(n);
  figure->setPosition(RemoveIndexPoint(0));
  addChild(figure, kFigureZ);
  figure->runAction(engine::Sequence::create(
      {engine::MoveTo::create(seconds(1.0F), {w / 2, h - 90}),
       engine::CallFuncN::create([this](engine::Node* node) { AddScore(node); }),
       engine::RemoveSelf::create()}));

  if (n >= 6 && n <= 9) {
    const engine::Vec2 first = RemoveIndexPoint(0);
    // Targets are looked up now, while every mark still stands. Each landing removes the first
    // piece still marked, in the same grid order, so arrow i meets piece i.
    for (int i = 0; i < n; ++i) {
      engine::Sprite* arrow = engine::Sprite::createWithSpriteFrameName("arrow.png");
      arrow->setAnchorPoint({0.9F, 0});
      arrow->setPosition({first.x - 200, first.y + 250});
      arrow->setOpacity(0);
      arrow->setScale(0.8F);
      addChild(arrow, kEffectZ);
      arrow->runAction(engine::Sequence::create(
          {wait(static_cast<float>(i * 0.1)), engine::FadeIn::create(0),
           engine::Spawn::create({engine::MoveTo::create(seconds(0.5F), RemoveIndexPoint(i)),
                                  engine::ScaleBy::create(seconds(0.5F), 0.3F)}),
           wait(0.2F), engine::RemoveSelf::create(),
           engine::CallFunc::create([this] { arrowRemoveQuobi(); })}));
    }
    // Matches the last landing: with n = 6, arrow 5 lands after 0.5 + 0.5 + 0.2 = 1.2, and 6 * 0.1
    // + 0.6 is also 1.2. The timer then finds the marks used up and only has to settle the board.
    runAction(engine::Sequence::create({wait(static_cast<float>(n * 0.1 + 0.6)),
                                        engine::CallFunc::create([this] { beginRemove(); })}));
  } else if (n >= 11) {
    const engine::Vec2 first = RemoveIndexPoint(0);
    engine::Sprite* sword = engine::Sprite::createWithSpriteFrameName("broadsword.png");
    const float hb = sword->getContentSize().height;
    sword->setAnchorPoint({0.104166664F, 0.20416667F});
    sword->setPosition({first.x + hb, first.y + 50});
    addChild(sword, kEffectZ);
    sword->runAction(engine::Sequence::create(
        {engine::RotateBy::create(seconds(0.3F), -150), engine::RemoveSelf::create(),
         engine::CallFunc::create([this] { BroadWorkBack(); })}));
  } else {
    beginRemove();
  }

  if (n >= 11 && n <= 14) GoodTips(1);
  if (n >= 15 && n <= 19) GoodTips(2);
  if (n >= 20) GoodTips(3);
}

void PlayLayer::beginRemove() {
  schedule(
      kRemovalTimer, [this](float dt) { removeQuobi(dt); }, 0.1F);
  touchEnabled = false;
}

// Removes at most one piece per run, so a group bursts one after another.
void PlayLayer::removeQuobi(float /*dt*/) {
  removeTimer = static_cast<float>(static_cast<double>(removeTimer) + 0.1);
  for (QuobiSprite* piece : grid) {
    if (piece == nullptr) {
      // Reached at an empty cell, on the fourth tick after the last removal. While marks remain,
      // each tick's removal resets the timer, so the board cannot close early.
      if (removeTimer > kRemovalSettleSeconds) {
        unschedule(kRemovalTimer);
        setOrderForDisapper();
        removeTimer = 0;
        return;
      }
      continue;
    }
    if (piece->getIsNeedRemove()) {
      explodeQuobi(piece);
      removeTimer = 0;
      return;
    }
  }
}

// Borrows one run of removeQuobi per arrow, before the repeating timer exists.
void PlayLayer::arrowRemoveQuobi() {
  playMusic("arrow.mp3");
  removeQuobi(0);
  touchEnabled = false;
}

void PlayLayer::BroadWorkBack() {
  playMusic("broadswork.mp3");
  engine::Sprite* star = engine::Sprite::createWithSpriteFrameName("star_0.png");
  star->setPosition(RemoveIndexPoint(0));
  addChild(star, kFigureZ);
  star->runAction(engine::Sequence::create(
      {returnAniamte("star_%d.png", 7, 0.1F), engine::RemoveSelf::create()}));
  beginRemove();
}

// Counts marked pieces in grid order from 0. The answer shifts as pieces are removed, and (0, 0)
// means that k or fewer are marked.
engine::Vec2 PlayLayer::RemoveIndexPoint(int k) {
  int count = 0;
  for (const QuobiSprite* piece : grid) {
    if (piece == nullptr || !piece->getIsNeedRemove()) continue;
    if (count == k) return piece->getPosition();
    ++count;
  }
  return {0, 0};
}

// Empties the cell at once and leaves the show to a ghost that is in the batch but not in grid, so
// the board can go on while it plays.
void PlayLayer::explodeQuobi(QuobiSprite* piece) {
  removeTimer = 0;
  if (piece == nullptr) return;

  const int kind = piece->getImgIndex();
  const int row = piece->getRow();
  const int col = piece->getCol();
  const bool marked = piece->getIsNeedRemove();
  const std::string pattern = piece->getImageStr();
  const engine::Vec2 pos = piece->getPosition();
  playMusic(removalSound(kind));

  QuobiSprite* ghost = pieceBatch != nullptr ? QuobiSprite::create(row, col, kind) : nullptr;
  if (ghost != nullptr) {
    ghost->setPosition(pos);
    pieceBatch->addChild(ghost, kGhostZ);
    // A marked animal plays 4 frames of 0.2 s while growing for the same 0.8 s, then returns to
    // normal size and holds frame 4. Other pieces just shrink away.
    if (kind > kLastColourKind && marked) {
      auto* finale = engine::Animation::create();
      finale->addSpriteFrameWithName(formatFrameName(pattern.c_str(), 4));
      finale->setDelayPerUnit(seconds(0.5F));
      ghost->runAction(engine::Sequence::create(
          {engine::Spawn::create({returnAniamte(pattern.c_str(), 4, 0.2F),
                                  engine::ScaleTo::create(seconds(0.8F), 2.0F)}),
           engine::ScaleTo::create(0, 1.0F), engine::Animate::create(finale),
           engine::RemoveSelf::create()}));
    } else {
      ghost->runAction(engine::Sequence::create(
          {engine::ScaleTo::create(seconds(0.5F), 0), engine::RemoveSelf::create()}));
    }
  }

  // The cell must be cleared before the piece is released, or grid would keep a dangling pointer.
  // If the piece is not where its row and column say, the whole grid is searched for it.
  const int index = row * gridWidth + col;
  if (index >= 0 && index < kGridCells && grid[static_cast<std::size_t>(index)] == piece) {
    grid[static_cast<std::size_t>(index)] = nullptr;
  } else {
    engine::log("explodeQuobi: piece at (%d, %d) is not in its cell", row, col);
    for (QuobiSprite*& cell : grid) {
      if (cell == piece) cell = nullptr;
    }
  }

  if (marked || overStarted) {
    engine::Sprite* burst = engine::Sprite::createWithSpriteFrameName("romve_0.png");
    burst->setPosition(pos);
    addChild(burst, kBurstZ);
    burst->runAction(engine::Sequence::create(
        {returnAniamte("romve_%d.png", 7, 0.1F), engine::RemoveSelf::create()}));
  }

  // Last: the batch may hold the only reference to the piece.
  piece->removeFromParent();
}

// Scores the count carried in the figure's tag, so the points added come from the same movePoints
// value that the figure shows. Without a usable tag, selectedCount stands in.
void PlayLayer::AddScore(engine::Node* node) {
  const int c = node != nullptr && node->getTag() >= 0 ? node->getTag() : selectedCount;
  score = addPoints(score, movePoints(c));
  if (scoreLabel != nullptr) scoreLabel->setString(std::to_string(score));
  // Read after the score is updated, since on score levels it is the progress. Later figures may
  // pass the target again, but successTarget acts only once.
  const int metric = levelProgress(*this);
  if (metric >= levelData[1]) successTarget();
}

void PlayLayer::setScoreSprite(int value, engine::Sprite* sprite) {
  buildDigitRow(value, sprite, false);
}

void PlayLayer::setScoreSpriteA(int value, engine::Sprite* sprite) {
  buildDigitRow(value, sprite, true);
}

// Light and word do not remove themselves; they stay until popupNode is cleared. A level outside 1
// to 3 shows the light alone, without sound.
void PlayLayer::GoodTips(int level) {
  if (popupNode == nullptr) return;
  const engine::Vec2 at{visibleSize.width / 2, visibleSize.height - 600};
  engine::Sprite* light = engine::Sprite::createWithSpriteFrameName("light.png");
  light->setPosition(at);
  popupNode->addChild(light, kPraiseLightZ);
  light->runAction(engine::RepeatForever::create(engine::RotateBy::create(seconds(0.2F), 10)));

  const char* sound = nullptr;
  const char* word = nullptr;
  switch (level) {
  case 1:
    sound = "good.mp3";
    word = "good.png";
    break;
  case 2:
    sound = "wonderful.mp3";
    word = "wonderful.png";
    break;
  case 3:
    sound = "perfet.mp3";
    word = "perfect.png";
    break;
  default:
    return;
  }
  playMusic(sound);
  engine::Sprite* praise = engine::Sprite::createWithSpriteFrameName(word);
  praise->setPosition(at);
  popupNode->addChild(praise, kPraiseWordZ);
}

} // namespace game
