/*
 * Builds the main menu and answers its buttons. init lays out the pictures and buttons, then reads
 * the music and sound settings to choose the toggles and to start or stop the background music.
 * The play button works in two steps: the tap starts a delay and a spin, and the delayed second
 * call opens the play scene. Each toggle tap removes the shown item, stores the opposite setting
 * and adds the item for the new state, so the tags of the toggles must stay in step with the
 * handlers that remove them.
 */
#include "scenes/hello_world.h"

#include "app/visible_rect.h"
#include "engine/audio.h"
#include "engine/menu.h"
#include "engine/ref.h"
#include "engine/settings_store.h"
#include "engine/sprite.h"
#include "engine/sprite_frame.h"
#include "engine/stage.h"
#include "host/app_activity.h"
#include "play/helpers.h"
#include "play/play_layer.h"
#include "play/settings_keys.h"

namespace game {

namespace {

constexpr int kToggleZ = 5;
constexpr float kLogoFrameSeconds = 0.15F;
constexpr float kPlayDelaySeconds = 0.8F;
// The spin lasts twice as long as the play delay, so the decoration is still turning when the
// scene is replaced.
constexpr float kSpinSeconds = 1.6F;
constexpr float kSpinDegrees = 1056;

} // namespace

// A null scene is skipped, which leaves the running one in place.
void showMainMenu() {
  if (engine::Scene* scene = HelloWorld::createScene())
    engine::Stage::instance().replaceScene(scene);
}

engine::Scene* HelloWorld::createScene() { return engine::Scene::createWith(create()); }

HelloWorld* HelloWorld::create() { return engine::initAndAutorelease(new HelloWorld()); }

// Heights are mostly measured down from the top in scaled units: with a height of 1920 and a scale
// of 1.5, the logo's 210 becomes 1920 - 315 = 1605.
bool HelloWorld::init() {
  if (!engine::Layer::init()) return false;

  visibleSize = engine::Stage::instance().getVisibleSize();
  const float w = visibleSize.width;
  const float h = visibleSize.height;
  const float s = VisibleRect::getScale();

  engine::Sprite* background = engine::Sprite::create(kMenuBackground);
  background->setScale(s);
  background->setPosition({w / 2, h / 2});
  addChild(background, -2);

  // The atlas must be loaded before the sprites below ask for their frames by name.
  engine::SpriteFrameCache::instance().addSpriteFramesWithFile(kMenuAtlas);

  const engine::Vec2 logoPosition{w / 2 + 30 * s, h - 210 * s};
  // A still copy lies one layer below the animated logo at the same spot, so it stays visible
  // wherever an animation frame leaves a gap.
  engine::Sprite* stillLogo = engine::Sprite::createWithSpriteFrameName("logo_hd.png");
  stillLogo->setPosition(logoPosition);
  addChild(stillLogo, -1);
  engine::Sprite* logo = engine::Sprite::createWithSpriteFrameName("logo_hd.png");
  logo->setPosition(logoPosition);
  addChild(logo, 0);
  // 13 frames of 0.15 seconds make one pass of 1.95 seconds.
  logo->runAction(
      engine::RepeatForever::create(returnAniamte("logo-%d.png", 13, kLogoFrameSeconds)));

  const engine::Vec2 playPosition{w / 2, h - 660 * s};
  auto* play = engine::MenuItemImage::create("play_001.png", "play_002.png",
                                             [this](engine::Ref* sender) { goPlay(sender); });
  play->setTag(kPlayButtonTag);
  engine::Menu* playMenu = engine::Menu::createWithItem(play);
  playMenu->setPosition(playPosition);
  addChild(playMenu, 1);

  engine::Sprite* mascot = engine::Sprite::createWithSpriteFrameName("pirate.png");
  mascot->setPosition({w / 2 - 40, h - 560 * s});
  addChild(mascot, 0);

  engine::Sprite* decoration = engine::Sprite::createWithSpriteFrameName("play_003.png");
  decoration->setPosition(playPosition);
  // goPlay finds the decoration again by this tag.
  addChild(decoration, 0, kPlayDecorationTag);
  // The two turns cancel out, so the angle does not drift however long the menu stays open.
  decoration->runAction(engine::RepeatForever::create(engine::Sequence::create(
      {engine::RotateBy::create(1, 100), engine::RotateBy::create(1, -100)})));

  const float buttonsY = h - 1030 * s;
  addButton("gadd_001.png", "gadd_002.png", {w / 2 - 250 * s, buttonsY}, &HelloWorld::goGadd);
  addButton("ranking_002.png", "ranking_001.png", {w / 2, buttonsY}, &HelloWorld::goRank);
  addButton("more_bao_001.png", "more_bao_002.png", {w / 2 + 250 * s, buttonsY},
            &HelloWorld::goMore);
  // addButton returns the item, which lets the anchor move to its top left corner. The button then
  // hangs inside the screen's upper left corner instead of being centred on it.
  engine::MenuItem* tiklo =
      addButton("moregame_001.PNG", "moregame_001.PNG", {0, h}, &HelloWorld::goMoreTiklo);
  tiklo->setAnchorPoint({0, 1});

  engine::Sprite* rope = engine::Sprite::createWithSpriteFrameName("rope_hd.png");
  rope->setAnchorPoint({0.5F, 1});
  rope->setPosition({w / 2 + 318, h - 273 * s});
  addChild(rope, 0);

  // Both settings count as on until they are first stored.
  const bool music = engine::SettingsStore::instance().getBoolForKey(kMusicKey, true);
  addMusicToggle(music);
  addSoundToggle(engine::SettingsStore::instance().getBoolForKey(kSoundKey, true));

  auto& audio = engine::Audio::instance();
  // Any music still playing is stopped first, so "bg.mp3" starts from the beginning when the
  // setting is on and there is silence when it is off.
  audio.stopBackgroundMusic();
  if (music) audio.playBackgroundMusic("bg.mp3", true);
  return true;
}

// Wraps the member handler in a lambda, so that one helper can serve buttons with different
// actions. The menu carries the position and the item sits at the menu's origin.
engine::MenuItem* HelloWorld::addButton(const char* normal, const char* selected,
                                        engine::Vec2 position,
                                        void (HelloWorld::*handler)(engine::Ref*)) {
  auto* item = engine::MenuItemImage::create(
      normal, selected, [this, handler](engine::Ref* sender) { (this->*handler)(sender); });
  item->runAction(breating());
  engine::Menu* menu = engine::Menu::createWithItem(item);
  menu->setPosition(position);
  addChild(menu, 1);
  return item;
}

// `on` is the state shown, not the one a tap leads to. It selects picture, handler and tag
// together: an item showing music on calls musicOn, which removes the menu with that tag and adds
// the item for off.
void HelloWorld::addMusicToggle(bool on) {
  const char* picture = on ? "music_001.png" : "music_002.png";
  auto* item = engine::MenuItemImage::create(picture, picture, [this, on](engine::Ref* sender) {
    if (on) {
      musicOn(sender);
    } else {
      musicOff(sender);
    }
  });
  item->runAction(breating());
  engine::Menu* menu = engine::Menu::createWithItem(item);
  menu->setPosition(
      {visibleSize.width / 2 + 318, visibleSize.height - 821 * VisibleRect::getScale()});
  addChild(menu, kToggleZ, on ? kMenuMusicOnTag : kMenuMusicOffTag);
}

void HelloWorld::addSoundToggle(bool on) {
  const char* picture = on ? "sound_001.png" : "sound_002.png";
  auto* item = engine::MenuItemImage::create(picture, picture, [this, on](engine::Ref* sender) {
    if (on) {
      soundOn(sender);
    } else {
      soundOff(sender);
    }
  });
  item->runAction(breating());
  engine::Menu* menu = engine::Menu::createWithItem(item);
  // Worked out in double and narrowed only at the end. With a height of 1136 and a scale of 1, y
  // is 427.2.
  const double y = static_cast<double>(visibleSize.height) -
                   708.8 * static_cast<double>(VisibleRect::getScale());
  menu->setPosition({visibleSize.width / 2 + 318, static_cast<float>(y)});
  addChild(menu, kToggleZ, on ? kMenuSoundOnTag : kMenuSoundOffTag);
}

// Runs twice for each start: first from the tap, with kPlayButtonTag, then from the delayed
// action, with the tag changed. A null sender or one that is not a menu item is ignored.
void HelloWorld::goPlay(engine::Ref* sender) {
  auto* item = dynamic_cast<engine::MenuItem*>(sender);
  if (item == nullptr) return;
  if (item->getTag() == kPlayButtonTag) {
    // One hand-over per menu: later taps find no call-back.
    item->setCallback({});
    item->runAction(engine::Sequence::create(
        {wait(kPlayDelaySeconds),
         engine::CallFuncN::create([this](engine::Node* node) { goPlay(node); })}));
    // The new tag is in place before the delayed call arrives. Without it, that call would take
    // this branch again and only start another wait.
    item->setTag(kPlayButtonTappedTag);
    if (engine::Node* decoration = getChildByTag(kPlayDecorationTag)) {
      // The endless swing is stopped first, otherwise it would go on turning the sprite against
      // the spin.
      decoration->stopAllActions();
      decoration->runAction(engine::RotateBy::create(seconds(kSpinSeconds), kSpinDegrees));
    }
    playMusic();
    return;
  }
  engine::Audio::instance().stopBackgroundMusic(false);
  // If no play scene can be made, the menu stays on screen.
  if (engine::Scene* scene = PlayLayer::createScene())
    engine::Stage::instance().replaceScene(scene);
}

void HelloWorld::goGadd(engine::Ref* /*sender*/) {
  playMusic();
  callHost("googleSignedIn");
}

void HelloWorld::goRank(engine::Ref* /*sender*/) {
  playMusic();
  callHost("rank");
}

void HelloWorld::goMore(engine::Ref* /*sender*/) {
  playMusic();
  callHost("goOrvoSd");
}

void HelloWorld::goMoreTiklo(engine::Ref* /*sender*/) {
  playMusic();
  callHost("goTiklo");
}

// Called while music is on, so it switches it off. The click at the end depends on the sound
// setting, so it can still be heard with the music off.
void HelloWorld::musicOn(engine::Ref* /*sender*/) {
  removeChildByTag(kMenuMusicOnTag, true);
  auto& settings = engine::SettingsStore::instance();
  settings.setBoolForKey(kMusicKey, false);
  settings.flush();
  addMusicToggle(false);
  engine::Audio::instance().stopBackgroundMusic(false);
  playMusic();
}

void HelloWorld::musicOff(engine::Ref* /*sender*/) {
  removeChildByTag(kMenuMusicOffTag, true);
  auto& settings = engine::SettingsStore::instance();
  settings.setBoolForKey(kMusicKey, true);
  settings.flush();
  addMusicToggle(true);
  engine::Audio::instance().playBackgroundMusic("bg.mp3", true);
  playMusic();
}

// The setting is already false when playMusic checks it, so switching the sound off makes no
// click.
void HelloWorld::soundOn(engine::Ref* /*sender*/) {
  removeChildByTag(kMenuSoundOnTag, true);
  auto& settings = engine::SettingsStore::instance();
  settings.setBoolForKey(kSoundKey, false);
  settings.flush();
  addSoundToggle(false);
  playMusic();
}

// The setting is stored before playMusic checks it, so the click is heard and confirms that sound
// is back.
void HelloWorld::soundOff(engine::Ref* /*sender*/) {
  removeChildByTag(kMenuSoundOffTag, true);
  auto& settings = engine::SettingsStore::instance();
  settings.setBoolForKey(kSoundKey, true);
  settings.flush();
  addSoundToggle(true);
  playMusic();
}

void HelloWorld::playMusic() { playGatedEffect("btn.mp3"); }

engine::Animate* HelloWorld::returnAniamte(const char* pattern, int frameCount, float delay) {
  return makeFrameAnimation(pattern, frameCount, delay, FrameRestore::KeepLast);
}

engine::RepeatForever* HelloWorld::breating() { return makeBreathing(); }

} // namespace game
