/*
 * Keeps the props' counts, buttons and labels in step and takes in purchases. Ids 1-3 become
 * indexes 0-2 into tables of frames and member pointers, so one body of code can serve all three
 * props. useProp turns a tap into activeProp or opens the purchase, setPropGray dresses a button
 * to suit its count, and updateProp carries the counts to the labels.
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

#include <array>
#include <cassert>
#include <string>

namespace game {

namespace {

struct PropLook {
  const char* normalFrame;
  const char* grayFrame;
  int haloTag;
};

// Rows stand in id order, because setPropGray reads row prop - 1. Each prop has a halo tag of its
// own, so that its halo can be removed without touching the others.
constexpr std::array<PropLook, 3> kPropLooks = {{
    {"bomb_normal.png", "bomb_gray.png", kBombHaloTag},
    {"rocket_normal.png", "rocket_gray.png", kRocketHaloTag},
    {"colorful_normal.png", "colorful_gray.png", kColorfulHaloTag},
}};

// Counts last shown on the labels, for the whole process rather than one play scene.
std::array<int, 3> gLastShownCounts = {0, 0, 0};

// The fields of props 1-3, in id order.
constexpr std::array<int PlayLayer::*, 3> kCountFields = {
    &PlayLayer::bombCount, &PlayLayer::rocketCount, &PlayLayer::colorfulCount};
constexpr std::array<engine::Sprite * PlayLayer::*, 3> kButtonFields = {
    &PlayLayer::bombButton, &PlayLayer::rocketButton, &PlayLayer::colorfulButton};

// Release builds read any other id as the colorful prop's.
std::size_t propIndex(int prop) {
  assert(isProp(prop) && "prop id outside 1-3");
  // Bomb 1 gives 0, rocket 2 gives 1 and colorful 3 gives 2; the fallback keeps an id such as 7
  // inside the tables.
  return static_cast<std::size_t>(isProp(prop) ? prop - kBomb : kColorful - kBomb);
}

} // namespace

bool grantToPlayLayer(int prop) {
  if (currentPlayLayer == nullptr) return false;
  currentPlayLayer->grantProp(prop);
  return true;
}

bool storeGrantedProp(int prop) {
  const char* key = propKey(prop);
  // The id must be 1-3: propKey gives null for others, and the key is used both for the setting
  // and in the message.
  assert(key != nullptr && "prop id outside 1-3");
  engine::SettingsStore::instance().setIntegerForKey(key, kGrantedPropCount);
  const std::string what = std::string("the granted ") + key;
  return saveSettings(what.c_str());
}

int& propCount(PlayLayer& layer, int prop) { return layer.*kCountFields[propIndex(prop)]; }

int propCount(const PlayLayer& layer, int prop) { return layer.*kCountFields[propIndex(prop)]; }

engine::Sprite* propButton(const PlayLayer& layer, int prop) {
  return layer.*kButtonFields[propIndex(prop)];
}

void PlayLayer::setPropGray(int prop) {
  if (!isProp(prop)) return;
  const PropLook& look = kPropLooks[static_cast<std::size_t>(prop - 1)];
  engine::Sprite* button = propButton(*this, prop);
  const int count = propCount(*this, prop);
  if (button == nullptr) return;

  // Old decoration goes before new is added, so calling this again does not pile up halos.
  button->removeAllChildren();
  engine::Node* parent = button->getParent();
  if (parent != nullptr) parent->removeChildByTag(look.haloTag);
  if (count > 0) {
    button->setSpriteFrame(look.normalFrame);
    if (parent == nullptr) return;
    engine::Sprite* halo = engine::Sprite::createWithSpriteFrameName("light.png");
    halo->setPosition(button->getPosition());
    halo->setScale(0.5F);
    // 10 degrees every 0.1 s, a full turn in 3.6 s.
    halo->runAction(engine::RepeatForever::create(engine::RotateBy::create(seconds(0.1F), 10)));
    parent->addChild(halo, 1, look.haloTag);
  } else {
    button->setSpriteFrame(look.grayFrame);
  }
}

void PlayLayer::updateProp(float /*dt*/) {
  const std::array<int, 3> counts = {bombCount, rocketCount, colorfulCount};
  const std::array<engine::Label*, 3> labels = {bombCountLabel, rocketCountLabel,
                                                colorfulCountLabel};
  for (std::size_t i = 0; i < counts.size(); ++i) {
    // Only a changed count makes its label pulse, up to 1.5 and then down to 0.6, the scale it is
    // left at.
    if (counts[i] == gLastShownCounts[i]) continue;
    gLastShownCounts[i] = counts[i];
    if (labels[i] != nullptr) {
      labels[i]->runAction(
          engine::Sequence::create({engine::ScaleTo::create(seconds(0.1F), 1.5F),
                                    engine::ScaleTo::create(seconds(0.1F), 0.6F)}));
    }
  }
  // The text is written even for unchanged counts: gLastShownCounts outlives a scene, so a new
  // scene's labels could otherwise miss a count that equals the last one shown.
  for (std::size_t i = 0; i < counts.size(); ++i) {
    if (labels[i] != nullptr) labels[i]->setString(std::to_string(counts[i]));
  }
}

void PlayLayer::propEnabel(int prop) {
  if (!isProp(prop)) return;
  engine::Sprite* button = propButton(*this, prop);
  const int count = propCount(*this, prop);
  if (count <= 0) return;
  if (button != nullptr && button->getParent() != nullptr) {
    engine::Sprite* flash = engine::Sprite::createWithSpriteFrameName("enProp_0.png");
    flash->setPosition(button->getPosition());
    // Added beside the button rather than on it, since setPropGray below removes all the button's
    // children.
    button->getParent()->addChild(flash, 1000);
    flash->runAction(engine::Sequence::create(
        {returnAniamte("enProp_%d.png", 8, 0.15F), engine::RemoveSelf::create()}));
  }
  setPropGray(prop);
}

void PlayLayer::useProp(engine::Vec2 point) {
  struct Button {
    int prop;
    engine::Sprite* sprite;
    int count;
  };
  // Where the rectangles overlap the bomb wins, then the colorful prop, then the rocket.
  const std::array<Button, 3> buttons = {{{kBomb, bombButton, bombCount},
                                          {kColorful, colorfulButton, colorfulCount},
                                          {kRocket, rocketButton, rocketCount}}};
  for (const Button& button : buttons) {
    if (button.sprite == nullptr) continue;
    engine::Node* parent = button.sprite->getParent();
    const engine::Vec2 local = button.sprite->getPosition();
    const engine::Vec2 world = parent != nullptr ? parent->convertToWorldSpace(local) : local;
    // The content size, unscaled, centred on the button.
    const engine::Size size = button.sprite->getContentSize();
    // A button centred at (100, 50) and 60 by 40 in size takes points from (70, 30) to (130, 70).
    // The point has to be in world coordinates to be compared with it.
    const engine::Rect rect{{world.x - size.width / 2, world.y - size.height / 2}, size};
    if (!rect.containsPoint(point)) continue;
    if (button.count <= 0) {
      // With none left, the tap opens the purchase instead, and this function leaves activeProp as
      // it was.
      buyPropLayer(button.prop);
      return;
    }
    activeProp = button.prop;
    playMusic("btn.mp3");
    return;
  }
  // A tap outside the buttons drops the prop chosen before.
  activeProp = kNoProp;
}

} // namespace game
