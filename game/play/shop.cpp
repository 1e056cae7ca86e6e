// The prop shop: its panel, the buy button that hands the purchase to the host, the closing
// that gives a dead board its decision again, and the grant that ends a purchase.

#include "engine/actions.h"
#include "engine/layer.h"
#include "engine/log.h"
#include "engine/menu.h"
#include "engine/sprite.h"
#include "host/app_activity.h"
#include "play/helpers.h"
#include "play/node_tags.h"
#include "play/play_layer.h"

#include <array>
#include <cstdint>

namespace game {

namespace {

constexpr int kPanelZ = 10;
constexpr int kOfferPictureZ = 2;
constexpr std::uint8_t kShadeAlpha = 180;

struct Offer {
  const char* picture;
  const char* propPicture;
  const char* buyFrame;
  const char* hostMethod;
};

// By prop id 1-3; the price is part of the buy button's picture.
constexpr std::array<Offer, 3> kOffers = {{
    {"bomb_work.png", "bomb.png", "money-0.png", "goBuyHammer"},
    {"rocket_work.png", "rocket.png", "money-0.png", "goBuyBooms"},
    {"colorful_work.png", "colorful.png", "money-1.png", "goBuyLightning"},
}};

bool closing(const engine::Node* panel) {
  return panel->getActionByTag(kShopExitActionTag) != nullptr;
}

const Offer* offerOf(int prop) {
  if (prop < 1 || prop > 3) return nullptr;
  return &kOffers[static_cast<std::size_t>(prop - 1)];
}

} // namespace

void PlayLayer::buyPropLayer(int offer) {
  const float w = visibleSize.width;
  const float h = visibleSize.height;
  propPopupNode->setPosition({0, 0});

  engine::LayerColor* shade = engine::LayerColor::create({0, 0, 0, kShadeAlpha}, w, 4 * h);
  shade->setTag(kShopShadeTag);
  propPopupNode->addChild(shade);
  auto* catcher = engine::MenuItemImage::create();
  catcher->setContentSize({w, 4 * h});
  shade->addChild(engine::Menu::createWithItem(catcher));

  engine::Sprite* panel = engine::Sprite::createWithSpriteFrameName("shop.png");
  const float pw = panel->getContentSize().width;
  const float ph = panel->getContentSize().height;
  panel->setPosition({w / 2, h + ph});
  propPopupNode->addChild(panel, kPanelZ, kShopPanelTag);
  panel->runAction(
      engine::Sequence::create({engine::MoveTo::create(seconds(0.5F), {w / 2, h / 1.5F}),
                                engine::MoveBy::create(seconds(0.15F), {0, 20}),
                                engine::MoveBy::create(seconds(0.1F), {0, -20})}));

  addButton(panel, "close_01.png", "close_02.png", {pw / 1.1F - 40, ph / 1.3F + 80}, 0,
            [this](engine::Ref* /*sender*/) { PropLayerRemove(); });

  const Offer* shown = offerOf(offer);
  if (shown == nullptr) return;
  panel->addChild(frameSprite(shown->picture, {pw / 2, ph / 4 + 150}), kOfferPictureZ);
  panel->addChild(frameSprite(shown->propPicture, {pw / 2 - 50, ph / 2 + 70}), kOfferPictureZ);
  engine::MenuItemImage* buy =
      addButton(panel, shown->buyFrame, shown->buyFrame, {pw / 2 + 10, ph / 5 + 30}, 0,
                [this](engine::Ref* sender) { buyProp(sender); });
  buy->setTag(offer);
  buy->runAction(breating());
}

void PlayLayer::buyProp(engine::Ref* sender) {
  playMusic("btn.mp3");
  const auto* item = dynamic_cast<engine::Node*>(sender);
  const Offer* offer = item != nullptr ? offerOf(item->getTag()) : nullptr;
  // The host calls a grant entry point back when the purchase succeeds; nothing is granted here.
  if (offer != nullptr) callHost(offer->hostMethod);
}

void PlayLayer::PropLayerRemove() {
  engine::Node* panel = propPopupNode->getChildByTag(kShopPanelTag);
  // Closed already (or closing): a second close must not run the dead-board decision again.
  if (panel == nullptr || closing(panel)) return;

  playMusic("btn.mp3");
  const bool dead = isOver();
  if (dead) touchEnabled = true;

  auto* exit =
      engine::Sequence::create({engine::MoveBy::create(seconds(0.15F), {0, -20}),
                                engine::MoveBy::create(seconds(0.5F), {0, visibleSize.height}),
                                engine::CallFunc::create([this, dead] {
                                  propPopupNode->removeAllChildren();
                                  if (dead) gameFaidlIsUseProp();
                                })});
  exit->setTag(kShopExitActionTag);
  panel->runAction(exit);

  for (int prop : {kBomb, kColorful, kRocket}) {
    if (propCount(*this, prop) <= 0) continue;
    setPropGray(prop);
    propEnabel(prop);
  }
}

void PlayLayer::grantProp(int prop) {
  if (propKey(prop) == nullptr) {
    engine::log("grantProp: no prop %d; nothing granted", prop);
    return;
  }
  propCount(*this, prop) = kGrantedPropCount;
  storeGrantedProp(prop);

  engine::Node* panel = propPopupNode->getChildByTag(kShopPanelTag);
  if (panel != nullptr && !closing(panel)) {
    PropLayerRemove();
    return;
  }
  // No shop open: closing one now could hand the board back mid-move or decide a dead board
  // twice, so only the prop's button shows the grant.
  setPropGray(prop);
  propEnabel(prop);
}

void PlayLayer::showAd() { callHost("showInterstitial"); }

} // namespace game
