#include "engine/actions.h"
#include "engine/label.h"
#include "engine/layer.h"
#include "engine/log.h"
#include "engine/menu.h"
#include "engine/scheduler.h"
#include "engine/sprite.h"
#include "play/helpers.h"
#include "play/node_tags.h"
#include "play/play_layer.h"
#include "play/quobi_sprite.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace game {

namespace {

constexpr std::uint8_t kTipShadeAlpha = 180;
constexpr int kTipPanelZ = 20;
constexpr int kTipTextZ = kOverlayZ;
/// The rescue sentence's colour: the art's navy, 12:1 against the tip panel's cream.
constexpr engine::Color3B kTipTextColor{24, 36, 78};
constexpr int kBannerZ = 10;
constexpr int kRunnerZ = kOverlayZ;
constexpr int kStarZ = kOverlayZ;
// Levels (zero-based) whose tip is followed by the rating prompt.
constexpr std::array<int, 5> kRatingLevels = {4, 9, 15, 21, 30};

std::string rescueSentence(int target) {
  char text[96];
  std::snprintf(text, sizeof text, "The rescue of the %d\npoultry\nyou will level up", target);
  return text;
}

// A piece standing above an empty cell of its column: only a rescue leaves one behind.
bool pieceAboveHole(const PlayLayer& layer) {
  for (int col = 0; col < kGridWidth; ++col) {
    bool emptyBelow = false;
    for (int row = 0; row < kGridHeight; ++row) {
      const bool filled = layer.grid[static_cast<std::size_t>(row * kGridWidth + col)] != nullptr;
      if (filled && emptyBelow) return true;
      emptyBelow = emptyBelow || !filled;
    }
  }
  return false;
}

// A hole under a piece, or an empty column left of a non-empty one.
bool boardHasGap(const PlayLayer& layer) {
  if (pieceAboveHole(layer)) return true;
  bool emptyColumnBefore = false;
  for (int col = 0; col < kGridWidth; ++col) {
    const bool any = layer.grid[static_cast<std::size_t>(col)] != nullptr;
    if (any && emptyColumnBefore) return true;
    emptyColumnBefore = emptyColumnBefore || !any;
  }
  return false;
}

bool anyMarked(const PlayLayer& layer) {
  return std::any_of(layer.grid.begin(), layer.grid.end(), [](const QuobiSprite* piece) {
    return piece != nullptr && piece->getIsNeedRemove();
  });
}

} // namespace

bool isRescueLevel(const PlayLayer& layer) { return layer.levelData[0] == kRescueLevelType; }

int levelProgress(const PlayLayer& layer) {
  return isRescueLevel(layer) ? layer.rescuedCount : layer.score;
}

void PlayLayer::gameTagget() {
  playMusic("exit.mp3");
  popupNode->removeAllChildren();

  const float w = visibleSize.width;
  const float h = visibleSize.height;

  engine::LayerColor* shade = engine::LayerColor::create({0, 0, 0, kTipShadeAlpha}, w, h);
  popupNode->addChild(shade);
  auto* catcher = engine::MenuItemImage::create();
  catcher->setContentSize(visibleSize);
  catcher->setCallback([this](engine::Ref* sender) { removeGameTipsChildren(sender); });
  shade->addChild(engine::Menu::createWithItem(catcher));

  engine::Sprite* panel = engine::Sprite::createWithSpriteFrameName("target_bg.png");
  const float pw = panel->getContentSize().width;
  const float ph = panel->getContentSize().height;
  panel->setPosition({w + pw / 2, h - 500});
  popupNode->addChild(panel, kTipPanelZ);

  std::vector<engine::FiniteTimeAction*> steps = {
      engine::MoveBy::create(seconds(0.5F), {-w / 2 - pw / 2, 0}),
      engine::MoveBy::create(seconds(0.15F), {40, 0}),
      engine::MoveBy::create(seconds(0.15F), {-40, 0}),
  };

  auto addPicture = [panel](const char* frame) {
    engine::Sprite* picture = engine::Sprite::createWithSpriteFrameName(frame);
    picture->setPosition({540, picture->getContentSize().height / 2});
    panel->addChild(picture);
  };

  if (levelData[0] == kScoreLevelType && levelIndex > 0) {
    panel->addChild(frameSprite("target-x.png", {200, 280}));
    panel->addChild(frameSprite("score_down.png", {200, 220}));
    addDigitRow(panel, levelData[1], {190, 220}, {190, 220}, 1);
    addPicture("target_pic.png");
    steps.push_back(wait(2.0F));
    steps.push_back(engine::MoveBy::create(seconds(0.5F), {w / 2 + pw / 2, 0}));
    steps.push_back(engine::CallFunc::create([this] { playMusicIn(); }));
    steps.push_back(
        engine::CallFuncN::create([this](engine::Node* node) { removeGameTipsChildren(node); }));
  } else if (levelData[0] == kScoreLevelType) {
    engine::Sprite* props = frameSprite("daojutishi-2.png", {0, ph / 2 + 80});
    props->setAnchorPoint({0, 0.5F});
    panel->addChild(props);
    addPicture("target_pic.png");
    steps.push_back(engine::CallFunc::create([this] { playMusicIn(); }));
  } else {
    engine::Label* sentence = engine::Label::createWithTTF(rescueSentence(levelData[1]), "Bold.ttf",
                                                           36, {}, engine::TextHAlignment::Left);
    // Dark on the panel's cream: white text there could hardly be read.
    sentence->setColor(kTipTextColor);
    sentence->setAnchorPoint({0, 0.5F});
    sentence->setPosition({50, ph / 2 + 80});
    panel->addChild(sentence, kTipTextZ);
    addPicture("target_pic2.png");
  }
  panel->runAction(engine::Sequence::create(steps));
}

void PlayLayer::removeGameTipsChildren(engine::Ref* /*sender*/) {
  popupNode->removeAllChildren();
  if (std::find(kRatingLevels.begin(), kRatingLevels.end(), levelIndex) != kRatingLevels.end()) {
    gameGood();
    tipPending = false;
  }
}

void PlayLayer::removeDoc(float /*dt*/) {
  bool rescued = false;
  for (int col = 0; col < gridWidth; ++col) {
    QuobiSprite* animal = grid[static_cast<std::size_t>(col)];
    if (animal == nullptr || animal->getImgIndex() <= kLastColourKind) continue;
    animal->setIsNeedRemove(true);
    explodeQuobi(animal);
    ++rescuedCount;
    const int remaining = levelData[1] - rescuedCount;
    if (remaining >= 0 && targetLabel != nullptr) targetLabel->setString(std::to_string(remaining));
    showRescuedCount();
    rescued = true;
  }
  // The tick that reaches the target stays scheduled: its next run finds no animal.
  if (levelProgress(*this) >= levelData[1] && successTarget()) return;
  unschedule(kRescueTimer);
  if (!rescued) {
    touchEnabled = true;
    return;
  }
  runAction(
      engine::Sequence::create({wait(2.0F), engine::CallFunc::create([this] { calDocBack(); })}));
}

void PlayLayer::calDocBack() {
  // Pieces above a rescued animal fall first: the column closing takes a column whose bottom
  // cell is empty for an empty column and would write over the pieces still standing in it.
  if (pieceAboveHole(*this)) {
    setOrderForDisapper();
  } else {
    moveCol(0);
  }
}

bool PlayLayer::successTarget() {
  if (targetReached == 1) return false;
  targetReached = 1;

  engine::Action* closing = engine::Sequence::create(
      {wait(3.5F), engine::CallFunc::create([this] { closeAfterCelebration(); })});
  closing->setTag(kCelebrationClosingTag);
  runAction(closing);
  playMusic("targetComplite.mp3");

  const float w = visibleSize.width;
  const float h = visibleSize.height;

  engine::Sprite* banner = engine::Sprite::createWithSpriteFrameName("success_1.png");
  const float bw = banner->getContentSize().width;
  const float bh = banner->getContentSize().height;
  addChild(banner, kBannerZ);
  banner->setAnchorPoint({0.5F, 0.8F});
  banner->setPosition({w + bw / 2, h - 400});
  engine::Sprite* word = frameSprite("success_0.png", {bw / 2, bh / 2});
  banner->addChild(word, 1);
  word->runAction(engine::RepeatForever::create(engine::Sequence::create(
      {engine::FadeOut::create(seconds(0.15F)), engine::FadeIn::create(seconds(0.15F))})));
  banner->runAction(engine::Sequence::create(
      {engine::MoveBy::create(seconds(0.5F), {-w / 2 - bw / 2, 0}), wait(2.0F),
       engine::Spawn::create({engine::MoveTo::create(seconds(0.5F), positionOfItem(-1, 1)),
                              engine::ScaleTo::create(seconds(0.5F), 0.5F)}),
       engine::CallFuncN::create([](engine::Node* node) { node->removeAllChildren(); })}));

  engine::Sprite* runner = engine::Sprite::createWithSpriteFrameName("ox-0.png");
  const float ow = runner->getContentSize().width;
  addChild(runner, kRunnerZ);
  runner->setAnchorPoint({0.5F, 0.8F});
  runner->setPosition({w + ow / 2, h - 550});
  runner->runAction(engine::RepeatForever::create(returnAniamte("ox-%d.png", 4, 0.15F)));
  runner->runAction(engine::Sequence::create(
      {engine::MoveBy::create(seconds(0.5F), {-w / 2 - ow / 2, 0}), wait(2.0F),
       engine::MoveBy::create(seconds(0.5F), {w / 2 + ow / 2, 0}), engine::RemoveSelf::create()}));

  setStarEffect();
  return true;
}

void PlayLayer::closeAfterCelebration() {
  // Whatever runs now settles the board by itself, and decides it with the target reached.
  // An open shop runs the dead-board decision when it closes.
  if (!boardIdle() || (propPopupNode != nullptr && propPopupNode->getChildrenCount() > 0)) return;
  const bool gap = boardHasGap(*this);
  if (anyMarked(*this)) {
    // A marked group is a move left: with no gap there is nothing to close. A gap would move
    // the marked pieces under the hint line, so the marks go first, as a tap beside the board.
    if (!gap) return;
    setAllQuobiNormal();
    selectedCount = 0;
    if (hintLabel != nullptr) hintLabel->setString("");
  }
  // A dead board here was decided before the target was reached (its prop hint may stand), or
  // not at all after the rescue that reached it; decided now, the level ends.
  if (!gap && !isOver()) return;
  touchEnabled = false;
  calDocBack();
}

void PlayLayer::setStarEffect() {
  const float w = visibleSize.width;
  const float h = visibleSize.height;
  struct Star {
    engine::Vec2 position;
    float wait;
  };
  const Star stars[] = {
      {{w / 3 - 10, h - 500}, 0.8F},
      {{w / 1.5F, h - 450}, 1.4F},
      {{w / 4, h - 800}, 2.0F},
  };
  for (const Star& star : stars) {
    engine::Sprite* sprite = frameSprite("star_0.png", star.position);
    sprite->setOpacity(0);
    addChild(sprite, kStarZ);
    sprite->runAction(engine::Sequence::create(
        {wait(star.wait), engine::FadeIn::create(seconds(0.1F)),
         returnAniamte("star_%d.png", 7, 0.2F), engine::RemoveSelf::create()}));
  }
}

} // namespace game
