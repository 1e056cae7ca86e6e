/*
 * Decides what follows when the board has no move left, and plays the end of a level.
 * `gameFaidlIsUseProp` either starts the ending through `goOver` or hands the board back with a
 * prop hint or a shop offer. `goOver` sets `overStarted` and schedules `setOverLastExpload`, which
 * takes the remaining pieces off, adds the bonus to `score` and, half a second later, opens the
 * win or the failure flow. The countdown keeps its state in `bonusLeft` and in the tag of
 * `bonusSprite`.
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

#include <string>

namespace game {

namespace {

constexpr int kBonusZ = kOverlayZ;
constexpr int kBonusDigitsZ = 1;
constexpr int kBonusSteps = 10;
constexpr int kBonusStepPoints = 200;
constexpr int kBonusLeftPoints = 100;
constexpr int kHandZ = 50;

} // namespace

// Uses `selectedQuobi` as a probe, which looks for a neighbour of the same colour without marking
// anything, so asking does not change the board. The first piece that can still be grouped ends
// the search.
bool PlayLayer::isOver() {
  for (QuobiSprite* piece : grid) {
    if (piece != nullptr && selectedQuobi(piece, true)) return false;
  }
  return true;
}

void PlayLayer::gameFaidlIsUseProp() {
  bool anyPiece = false;
  for (int row = gridHeight - 1; row >= 0 && !anyPiece; --row) {
    for (int col = 0; col < gridWidth; ++col) {
      if (grid[static_cast<std::size_t>(row * gridWidth + col)] != nullptr) {
        anyPiece = true;
        break;
      }
    }
  }
  const int progress = levelProgress(*this);
  // Reaching the target ends the level even while props remain, and an empty board ends it even
  // short of the target.
  if (progress >= levelData[1] || !anyPiece) {
    goOver();
    return;
  }

  touchEnabled = true;
  // Without props the shop is offered up to three times in a row: the count goes from 0 to 1, 2
  // and 3, and its new value picks the offer. The next dead board without props falls through to
  // `goOver`. Holding a prop at a dead board resets the count.
  if (bombCount == 0 && colorfulCount == 0 && rocketCount == 0 && shopOfferCount <= 2) {
    ++shopOfferCount;
    buyPropLayer(shopOfferCount);
    return;
  }
  if (bombCount > 0 || colorfulCount > 0 || rocketCount > 0) {
    tipsUseProp();
    shopOfferCount = 0;
    if (hintLabel != nullptr) hintLabel->setString(kNoMovesMessage);
    return;
  }
  goOver();
}

void PlayLayer::tipsUseProp() {
  engine::Sprite* button = nullptr;
  if (bombCount > 0) {
    button = bombButton;
  } else if (colorfulCount > 0) {
    button = colorfulButton;
  } else if (rocketCount > 0) {
    button = rocketButton;
  }
  if (button == nullptr) return;

  engine::Sprite* hand = engine::Sprite::createWithSpriteFrameName("help_hand1.png");
  hand->runAction(engine::RepeatForever::create(
      engine::Sequence::create({engine::ScaleTo::create(seconds(0.2F), 0.8F),
                                engine::ScaleTo::create(seconds(0.2F), 1.0F)})));
  hand->setTag(kPropHintTag);
  // The hand becomes a child of the button, so its place is worked out in the button's own space.
  const engine::Size size = button->getContentSize();
  hand->setPosition({size.width / 2 - 10, size.height / 2 - 25});
  button->addChild(hand, kHandZ);
}

void PlayLayer::goOver() {
  // A second call would add another bonus display over the first. The flag also makes `game_pause`
  // refuse from here on.
  if (overStarted) return;
  touchEnabled = false;
  overStarted = true;

  bonusSprite = engine::Sprite::createWithSpriteFrameName("bonus.png");
  bonusSprite->setPosition({visibleSize.width / 3, visibleSize.height - 600});
  const engine::Size size = bonusSprite->getContentSize();
  engine::Sprite* digits = engine::Sprite::createWithSpriteFrameName("0.png");
  digits->setPosition({size.width * 1.5F, size.height / 2});
  setScoreSpriteA(kBonusSteps * kBonusStepPoints, digits);
  // The tag carries the bonus steps left: 10 stands for 10 x 200 = 2000 points, and each piece
  // taken off lowers it by one until it is 0.
  bonusSprite->setTag(kBonusSteps);
  bonusSprite->addChild(digits, kBonusDigitsZ);
  addChild(bonusSprite, kBonusZ);

  schedule(
      kCountdownTimer, [this](float dt) { setOverLastExpload(dt); }, 0.2F);
}

void PlayLayer::setOverLastExpload(float /*dt*/) {
  if (bonusSprite == nullptr) {
    engine::log("setOverLastExpload: no bonus display; countdown stopped");
    unschedule(kCountdownTimer);
    return;
  }

  bool found = false;
  // Top row first, so the pieces leave from the top down.
  for (int row = gridHeight - 1; row >= 0; --row) {
    for (int col = 0; col < gridWidth; ++col) {
      QuobiSprite* piece = grid[static_cast<std::size_t>(row * gridWidth + col)];
      if (piece == nullptr) continue;
      found = true;
      --bonusLeft;
      if (bonusSprite->getTag() > 0) {
        const int steps = bonusSprite->getTag() - 1;
        bonusSprite->setTag(steps);
        bonusSprite->setOpacity(0);
        bonusSprite->removeAllChildren();
        const engine::Size size = bonusSprite->getContentSize();
        engine::Sprite* digits = engine::Sprite::createWithSpriteFrameName("0.png");
        digits->setPosition({size.width * 1.5F, size.height / 2});
        setScoreSpriteA(steps * kBonusStepPoints, digits);
        bonusSprite->addChild(digits, kBonusDigitsZ);
        bonusSprite->runAction(engine::FadeIn::create(seconds(0.05F)));
      }
      explodeQuobi(piece);
      // Ends the tick after one piece while `bonusLeft` is above 0. From its initial 10, nine
      // ticks take one piece each and the tenth takes all that remain, with `bonusLeft` held at 0.
      if (bonusLeft > 0) return;
      bonusLeft = 0;
    }
  }
  if (found) return;

  // With 3 pieces on the board at the start, both counters stand at 7 here: 7 x 100 points are
  // added now and 7 x 200 further down.
  score = addPoints(score, bonusLeft * kBonusLeftPoints);
  if (scoreLabel != nullptr) scoreLabel->setString(std::to_string(score));
  unschedule(kCountdownTimer);
  const int progress = levelProgress(*this);
  // Decided between the two awards, so in a level won by points the first award counts towards the
  // target and the second does not.
  const bool won = progress >= levelData[1];
  if (hintLabel != nullptr) hintLabel->setString("");
  score = addPoints(score, bonusSprite->getTag() * kBonusStepPoints);
  if (scoreLabel != nullptr) scoreLabel->setString(std::to_string(score));
  bonusSprite->removeFromParent();
  bonusSprite = nullptr;

  runAction(engine::Sequence::create({wait(0.5F), engine::CallFunc::create([this, won] {
                                        clearPopupsBeforeResult();
                                        if (won) {
                                          gameWin();
                                        } else {
                                          gameFailedBegain();
                                        }
                                      })}));
}

// A pause panel (or rating prompt) opened just before the countdown began would share the popup
// tag with the result, and its continue button would clear the result away.
void PlayLayer::clearPopupsBeforeResult() {
  if (popupNode->getChildrenCount() == 0) return;
  engine::log("level end: the open panel gives way to the result");
  popupNode->removeAllChildren();
}

} // namespace game
