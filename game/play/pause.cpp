// The pause panel, the rating prompt, the cross-promotion and rating buttons, and the in-play
// music button.

#include "engine/actions.h"
#include "engine/audio.h"
#include "engine/log.h"
#include "engine/menu.h"
#include "engine/settings_store.h"
#include "engine/sprite.h"
#include "host/app_activity.h"
#include "play/helpers.h"
#include "play/node_tags.h"
#include "play/play_layer.h"
#include "play/settings_keys.h"

namespace game {

namespace {

// Gives the music button's item the look of `frame` in both states and `callback`.
void restyleMusicButton(engine::Ref* sender, const char* frame,
                        engine::MenuItem::Callback callback) {
  // Without its item the button keeps its look and callback, but the callers still store the
  // setting and start or stop the music.
  auto* item = dynamic_cast<engine::MenuItemSprite*>(sender);
  if (item == nullptr) {
    engine::log("music button: the call-back came without its button; look unchanged");
    return;
  }
  item->setNormalImage(engine::Sprite::createWithSpriteFrameName(frame));
  item->setSelectedImage(engine::Sprite::createWithSpriteFrameName(frame));
  item->setCallback(std::move(callback));
}

} // namespace

// Handles a tap made while music is on, so it turns the music off. The item then gets `musicOff`
// as its callback, and the two handlers keep replacing each other with each tap.
void PlayLayer::musicOn(engine::Ref* sender) {
  auto& settings = engine::SettingsStore::instance();
  settings.setBoolForKey(kMusicKey, false);
  settings.flush();
  restyleMusicButton(sender, "music_002.png", [this](engine::Ref* item) { musicOff(item); });
  engine::Audio::instance().stopBackgroundMusic(false);
  // The click goes through the sound gate, which depends on the sound setting and not on the music
  // setting just changed, so it can be heard with the music off.
  playMusic("btn.mp3");
}

// The mirror of `musicOn`: a tap made while music is off stores true and starts the looping track
// again.
void PlayLayer::musicOff(engine::Ref* sender) {
  auto& settings = engine::SettingsStore::instance();
  settings.setBoolForKey(kMusicKey, true);
  settings.flush();
  restyleMusicButton(sender, "music_001.png", [this](engine::Ref* item) { musicOn(item); });
  engine::Audio::instance().playBackgroundMusic("gameing.mp3", true);
  playMusic("btn.mp3");
}

// The check for a running ending is made here and not in `gamePause`, so other callers of
// `gamePause` have to make sure themselves that the level is not ending.
void PlayLayer::game_pause(engine::Ref* /*sender*/) {
  // The countdown runs on under a panel and its result would land beside it.
  if (overStarted) {
    engine::log("pause: the level is ending; no pause panel");
    return;
  }
  playMusic("btn.mp3");
  gamePause();
}

void PlayLayer::gamePause() {
  engine::Sprite* panel = dropInPanel("pause_bg.png");
  const float pw = panel->getContentSize().width;
  const float ph = panel->getContentSize().height;

  // Successive pauses promote the two sibling games in turn, the first one first.
  auto& settings = engine::SettingsStore::instance();
  // A missing key reads as false, so the first pause shows `orvo.png` and stores true, the second
  // shows `tiklo.png` and stores false. The value is flushed, so the turn carries over to later
  // play scenes.
  const bool tiklo = settings.getBoolForKey(kShowAdKey, false);
  settings.setBoolForKey(kShowAdKey, !tiklo);
  settings.flush();
  const char* promoted = tiklo ? "tiklo.png" : "orvo.png";
  engine::MenuItemImage* promotion =
      addButton(panel, promoted, promoted, {pw / 2, ph - 520}, 1,
                [this](engine::Ref* sender) { goGoogleStore(sender); });
  // `goGoogleStore` tells the two promotions apart by this tag alone, so it must be chosen by the
  // same flag as the picture.
  promotion->setTag(tiklo ? kTikloTag : kOrvoTag);
  promotion->runAction(breating());

  addButton(panel, "menu_01.png", "menu_02.png", {pw / 3 - 90, ph - 710}, 1,
            [this](engine::Ref* sender) { goMenu(sender); })
      ->runAction(breating());
  addButton(panel, "retry_01.png", "retry_02.png", {pw / 2, ph - 710}, 1,
            [this](engine::Ref* sender) { goNext(sender); })
      ->runAction(breating());
  // The picture is shared with the failure screen's restart of the run: this one restarts the
  // level.
  panel->addChild(frameSprite("caption_restart_level.png", {pw / 2, ph - 774}), 1);
  addButton(panel, "next_01.png", "next_02.png", {pw / 1.3F + 30, ph - 710}, 1,
            [this](engine::Ref* sender) { goContinue(sender); })
      ->runAction(breating());
}

void PlayLayer::gameGood() {
  // The flag belongs to the layer and is not reset here, so a new play scene may prompt again.
  if (goodShown) return;
  goodShown = true;
  bgMenuColor();
  playMusic("goGood.mp3");

  engine::Sprite* panel = engine::Sprite::createWithSpriteFrameName("board-1.png");
  const float pw = panel->getContentSize().width;
  const float ph = panel->getContentSize().height;
  panel->setAnchorPoint({0.5F, 1});
  // With the anchor on the top edge, this puts the panel's bottom edge exactly at the top of the
  // visible area, so it starts just out of sight before the entrance brings it down.
  panel->setPosition({visibleSize.width / 2, visibleSize.height + ph});
  popupNode->addChild(panel, kPopupZ, kPopupTag);
  panel->runAction(popupEntrance(visibleSize.height / 2, [this] { showAd(); }));

  panel->addChild(frameSprite("doyoulikeit.png", {pw / 2, ph / 2}));
  engine::Sprite* dog = frameSprite("dog-01.png", {pw / 2 + 160, ph + 50});
  // The face hangs on the dog and the dog on the panel, so both travel with the panel, and the
  // face is centred by the dog's size.
  panel->addChild(dog);
  const engine::Size dogSize = dog->getContentSize();
  engine::Sprite* face = frameSprite("dog_00.png", {dogSize.width / 2, dogSize.height / 2});
  dog->addChild(face);
  face->runAction(engine::RepeatForever::create(returnAniamte("dog_0%d.png", 2, 0.3F)));

  addButton(panel, "retry_01.png", "retry_02.png", {160, 0}, 0,
            [this](engine::Ref* sender) { goContinue(sender); });
  // The same picture restarts elsewhere; here it only closes the prompt.
  panel->addChild(frameSprite("caption_later.png", {160, -70}), 1);
  // This tag leads the shared handler to the rating call; without it the tap would only make the
  // click sound.
  addButton(panel, "good_01.png", "good_02.png", {520, 0}, 0, [this](engine::Ref* sender) {
    goGoogleStore(sender);
  })->setTag(kRateTag);
}

void PlayLayer::goGoogleStore(engine::Ref* sender) {
  playMusic("btn.mp3");
  // The tag is all that is needed, so a cast to the base node is enough. A null or foreign sender
  // gets the invalid tag and ends in the default branch, with no host call.
  const auto* item = dynamic_cast<engine::Node*>(sender);
  const int tag = item != nullptr ? item->getTag() : engine::Node::kInvalidTag;
  switch (tag) {
  case kOrvoTag:
    callHost("goOrvo", HostCallLog::silent);
    break;
  case kTikloTag:
    callHost("goTiklo", HostCallLog::silent);
    break;
  case kRateTag:
    callHost("goGood", HostCallLog::silent);
    break;
  default:
    break;
  }
}

} // namespace game
