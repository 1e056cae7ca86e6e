/*
 * Plays the opening scene as a chain of timed actions and then hands over to the main menu. init
 * starts separate sequences for the mascot, the arrow and the second character, and the end of the
 * mascot's sequence calls goPlayStore. That step loads the game atlases, shows the advert and
 * starts the progress bar, which advances by rescheduling itself. The advert's own timer, not the
 * bar, brings up the main menu.
 */
#include "scenes/loading_sence.h"

#include "app/visible_rect.h"
#include "engine/menu.h"
#include "engine/progress_timer.h"
#include "engine/ref.h"
#include "engine/settings_store.h"
#include "engine/sprite.h"
#include "engine/sprite_frame.h"
#include "engine/stage.h"
#include "host/app_activity.h"
#include "play/helpers.h"
#include "play/settings_keys.h"
#include "scenes/hello_world.h"

namespace game {

namespace {

constexpr float kFrameSeconds = 0.25F;
constexpr float kBarStepSeconds = 0.1F;
constexpr float kBarStepPercent = 2;
// The bar's height above the bottom edge, used for its frame, its track and its filling, so that
// the three line up.
constexpr float kBarY = 150;

/// Shows the one frame `name` for `duration` seconds.
engine::Animate* showFrameFor(const char* name, double duration) {
  auto* animation = engine::Animation::create();
  animation->addSpriteFrameWithName(name);
  animation->setDelayPerUnit(duration);
  return engine::Animate::create(animation);
}

} // namespace

engine::Scene* loadingSence::createScene() { return engine::Scene::createWith(create()); }

loadingSence* loadingSence::create() { return engine::initAndAutorelease(new loadingSence()); }

bool loadingSence::init() {
  if (!engine::Layer::init()) return false;

  const auto& stage = engine::Stage::instance();
  visibleSize = stage.getVisibleSize();
  visibleOrigin = stage.getVisibleOrigin();
  // Loaded first, because the sprites below look up their frames by name.
  engine::SpriteFrameCache::instance().addSpriteFramesWithFile(kLoadingAtlas);

  const float w = visibleSize.width;
  const float h = visibleSize.height;
  const float s = VisibleRect::getScale();

  engine::Sprite* background = engine::Sprite::create(kLoadingBackground);
  background->setPosition({w / 2, h / 2});
  background->setScale(s);
  addChild(background, -1);

  engine::Sprite* logo = engine::Sprite::createWithSpriteFrameName("velto.png");
  logo->setPosition({w / 2, h / 2});
  addChild(logo, 1);

  engine::Sprite* mascot = engine::Sprite::createWithSpriteFrameName("pirate-0.png");
  mascot->setPosition(logo->getPosition() + engine::Vec2{-30, 185});
  addChild(mascot, 2);
  // Two frames of 0.25 seconds, repeated 8 times, take 4 seconds, and the pause of 1 second brings
  // goPlayStore to the 5 second mark. Changing any of these numbers moves the advert and the menu
  // as well.
  mascot->runAction(engine::Sequence::create(
      {engine::Repeat::create(returnAniamte("pirate-%d.png", 2, kFrameSeconds), 8), wait(1.0F),
       engine::CallFunc::create([this] { goPlayStore(); }), engine::RemoveSelf::create()}));

  engine::Sprite* arrow = engine::Sprite::createWithSpriteFrameName("arrow_down.png");
  // The arrow starts with its centre one full arrow height above the top edge, so it is out of
  // sight until it flies in.
  arrow->setPosition({w / 6, h + arrow->getContentSize().height});
  addChild(arrow, 30);
  // Waits 2.5 seconds, flies for 1 second while shrinking to 0.3, jumps 30 down at full size, then
  // points down for 1.5 seconds. The total is 5 seconds, so it leaves just as the mascot's
  // sequence ends.
  arrow->runAction(engine::Sequence::create(
      {wait(2.5F),
       engine::Spawn::create({showFrameFor("arrow_fly.png", 1),
                              engine::MoveTo::create(1, {w / 2 + 150, h - 400}),
                              engine::ScaleTo::create(1, 0.3F)}),
       engine::Spawn::create({engine::MoveBy::create(0, {0, -30}), engine::ScaleTo::create(0, 1)}),
       showFrameFor("arrow_down.png", 1.5), engine::RemoveSelf::create()}));

  const engine::Vec2 m = mascot->getPosition();
  const engine::Size ms = mascot->getContentSize();
  engine::Sprite* second = engine::Sprite::createWithSpriteFrameName("han-0.png");
  // Placed relative to the mascot's upper right corner: for a mascot of 200 by 260, the offset
  // from its centre is 30 to the right and 50 up.
  second->setPosition({m.x + ms.width / 2 - 70, m.y + ms.height / 2 - 80});
  second->setOpacity(0);
  addChild(second, 20);
  // Stays invisible until the mascot's frames end at 4 seconds. The fade of zero length then shows
  // it at once, and its five frames run for 1.25 seconds.
  second->runAction(engine::Sequence::create({wait(4.0F), engine::FadeIn::create(0),
                                              returnAniamte("han-%d.png", 5, kFrameSeconds),
                                              engine::RemoveSelf::create()}));
  return true;
}

void loadingSence::goPlayStore() {
  loadGameAtlases();

  auto& settings = engine::SettingsStore::instance();
  // The stored flag flips on every run, so the two adverts take turns. With nothing stored, the
  // first run shows "ad_orvo.png" and saves true for the next.
  const bool orvoSd = settings.getBoolForKey(kShowAdLoadingKey, false);
  settings.setBoolForKey(kShowAdLoadingKey, !orvoSd);
  settings.flush();

  const float w = visibleSize.width;
  const float h = visibleSize.height;
  const double s = VisibleRect::getScale();

  const char* picture = orvoSd ? "ad_orvoSd.png" : "ad_orvo.png";
  auto* advert = engine::MenuItemImage::create(picture, picture,
                                               [this](engine::Ref* sender) { playStore(sender); });
  advert->setScale(static_cast<float>(0.8 * s));
  // The tag is how playStore later tells which advert was tapped, so it must be chosen by the same
  // flag as the picture.
  advert->setTag(orvoSd ? kAdvertOrvoSdTag : kAdvertOrvoTag);
  advert->setPosition({w / 2, h / 2 + 100});
  engine::Menu* menu = engine::Menu::createWithItem(advert);
  // With the menu at the origin, the advert's position above is in layer coordinates.
  menu->setPosition({0, 0});
  addChild(menu, 5);
  advert->runAction(engine::Sequence::create(
      {wait(8.0F), engine::RemoveSelf::create(), engine::CallFunc::create([this] { setUp(); })}));

  const engine::Vec2 barPosition{w / 2, kBarY};
  engine::Sprite* frame = engine::Sprite::createWithSpriteFrameName("upload-0.png");
  frame->setPosition(barPosition);
  addChild(frame, 3);
  engine::Sprite* track = engine::Sprite::createWithSpriteFrameName("upload-2.png");
  track->setPosition(barPosition);
  addChild(track, 1);

  // The filling lies above both the track and the frame, with z 4 against 1 and 3.
  progressBar =
      engine::ProgressTimer::create(engine::Sprite::createWithSpriteFrameName("upload-1.png"));
  progressBar->setType(engine::ProgressTimer::Type::Bar);
  // Only the width changes with the percentage, and the midpoint at zero makes the bar grow from
  // its left end.
  progressBar->setBarChangeRate({1, 0});
  progressBar->setMidpoint({0, 0});
  progressBar->setPercentage(0);
  progressBar->setPosition(barPosition);
  addChild(progressBar, 4);
  progressBar->runAction(engine::Sequence::create(
      {wait(kBarStepSeconds),
       engine::CallFuncN::create([this](engine::Node* bar) { percentLoading(bar); })}));
}

// Each call schedules the next one on the bar itself until the limit is passed.
void loadingSence::percentLoading(engine::Node* sender) {
  auto* bar = dynamic_cast<engine::ProgressTimer*>(sender);
  if (bar == nullptr) return;
  const float next = bar->getPercentage() + kBarStepPercent;
  // At 98 the next value is exactly 100, which is shown and schedules one more call. That call
  // finds 102, keeps the bar at 100 and ends the chain. The bar is thus full about 5 seconds after
  // it starts, roughly 3 seconds before the advert's time is up.
  if (next > 100) {
    bar->setPercentage(100);
    return;
  }
  bar->setPercentage(next);
  bar->runAction(engine::Sequence::create(
      {wait(kBarStepSeconds),
       engine::CallFuncN::create([this](engine::Node* node) { percentLoading(node); })}));
}

void loadingSence::playStore(engine::Ref* sender) {
  const auto* item = dynamic_cast<engine::Node*>(sender);
  // A sender that is null or not a node takes the "goOrvoSd" branch, like any tag other than
  // kAdvertOrvoTag.
  callHost(item != nullptr && item->getTag() == kAdvertOrvoTag ? "goOrvo" : "goOrvoSd");
}

void loadingSence::setUp() { showMainMenu(); }

engine::Animate* loadingSence::returnAniamte(const char* pattern, int frameCount, float delay) {
  return makeFrameAnimation(pattern, frameCount, delay, FrameRestore::KeepLast);
}

} // namespace game
