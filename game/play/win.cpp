// The win screen, the dark overlay and the result background every outcome popup shares, and
// the handlers that leave the play scene or reach the host from its buttons.

#include "engine/actions.h"
#include "engine/layer.h"
#include "engine/log.h"
#include "engine/menu.h"
#include "engine/settings_store.h"
#include "engine/sprite.h"
#include "engine/stage.h"
#include "host/app_activity.h"
#include "host/velto_umeng.h"
#include "play/helpers.h"
#include "play/node_tags.h"
#include "play/play_layer.h"
#include "play/settings_keys.h"
#include "scenes/hello_world.h"

#include <cstdint>

namespace game {

namespace {

constexpr int kWinTextZ = 4;
constexpr int kWinButtonZ = 5;
constexpr std::uint8_t kOverlayAlpha = 180;
// levelIndex of the 40th level: winning it (or any later one) saves nothing.
constexpr int kLastSavedLevelIndex = 38;
constexpr float kDigitShift = 16;
constexpr float kDigitScale = 0.8F;

// A slow swing between two scales, for the leaderboard and Google+ buttons.
engine::RepeatForever* swing(float low, float high) {
  return engine::RepeatForever::create(engine::Sequence::create(
      {engine::ScaleTo::create(2, low), engine::ScaleTo::create(2, high)}));
}

} // namespace

// Draws a number as a row of digit sprites. The row stands at `first` while setScoreSprite fills
// it and is then moved to `second`, shifted right by 16 for each unit of its tag above one: a tag
// of 3 gives 32.
engine::Sprite* PlayLayer::addDigitRow(engine::Node* parent, int value, engine::Vec2 first,
                                       engine::Vec2 second, int z) {
  engine::Sprite* row = frameSprite("0.png", first);
  parent->addChild(row, z);
  setScoreSprite(value, row);
  row->setPosition({second.x + static_cast<float>(row->getTag() - 1) * kDigitShift, second.y});
  row->setScale(kDigitScale);
  return row;
}

// Returns the higher of the stored best and the current score. Only a strictly higher score is
// written, so an equal one causes no save.
int PlayLayer::updateBestScore() {
  auto& settings = engine::SettingsStore::instance();
  const int stored = settings.getIntegerForKey(kBestScoreKey, 0);
  if (score <= stored) return stored;
  settings.setIntegerForKey(kBestScoreKey, score);
  saveSettings("the best score");
  return score;
}

void PlayLayer::replaceWith(engine::Scene* scene) {
  if (scene != nullptr) engine::Stage::instance().replaceScene(scene);
}

// Drops a panel into popupNode over the dark overlay and returns it, so that the caller can add
// buttons in the panel's own coordinates.
engine::Sprite* PlayLayer::dropInPanel(const char* frame) {
  bgMenuColor();
  engine::Sprite* panel = engine::Sprite::createWithSpriteFrameName(frame);
  const float ph = panel->getContentSize().height;
  panel->setAnchorPoint({0.5F, 1});
  // With the anchor at the top centre, this puts the panel just above the screen: for a visible
  // height of 960 and a panel of 700, its top is at 1660 and its bottom at 960.
  panel->setPosition({visibleSize.width / 2, visibleSize.height + ph});
  popupNode->addChild(panel, kPopupZ, kPopupTag);
  panel->runAction(popupEntrance(ph, [this] { showAd(); }));
  return panel;
}

// Adds the overlay to popupNode, which must already exist. Callers run it before adding their
// panel.
void PlayLayer::bgMenuColor() {
  engine::LayerColor* overlay =
      engine::LayerColor::create({0, 0, 0, kOverlayAlpha}, visibleSize.width, visibleSize.height);
  popupNode->addChild(overlay);
  // An item without a picture is given the visible size by hand. It covers the whole area and has
  // no tap action, so a tap landing on it starts nothing.
  auto* catcher = engine::MenuItemImage::create();
  catcher->setContentSize(visibleSize);
  overlay->addChild(engine::Menu::createWithItem(catcher));
}

// Builds the background with its two share buttons and returns it. The button positions are in the
// background's coordinates, so they travel with it during the entrance.
engine::Sprite* PlayLayer::addResultBackground() {
  bgMenuColor();
  engine::Sprite* background = engine::Sprite::createWithSpriteFrameName("gamewin_bg.png");
  const float bh = background->getContentSize().height;
  background->setAnchorPoint({0.5F, 1});
  background->setPosition({visibleSize.width / 2, visibleSize.height + bh});
  popupNode->addChild(background, kPopupZ, kPopupTag);
  background->runAction(popupEntrance(bh, [this] { showAd(); }));

  engine::MenuItemImage* google = addButton(background, "gadd_001.png", "gadd_002.png", {430, 70},
                                            1, [this](engine::Ref* sender) { goGAdd(sender); });
  // The swing's first leg starts here and shrinks to 0.65, and from then on the scale runs between
  // 0.65 and 0.85.
  google->setScale(0.75F);
  google->runAction(swing(0.65F, 0.85F));
  engine::MenuItemImage* facebook = addButton(background, "F_001.png", "F_002.png", {570, 50}, 1,
                                              [this](engine::Ref* sender) { goFacebook(sender); });
  facebook->runAction(breating());
  return background;
}

void PlayLayer::winOrFailedBg() { addResultBackground(); }

// Records the win, saves the run and builds the win screen. levelIndex counts from zero: index 38,
// the 39th level, still saves 39 as the current level, while index 39 goes to the all-levels panel
// instead.
void PlayLayer::gameWin() {
  VeltoUmeng::finishLevel(levelIndex + 1);
  playMusic("success.mp3");
  if (levelIndex > kLastSavedLevelIndex) {
    // The run's progress is not saved, but a best score below the one just reached is plainly
    // wrong.
    updateBestScore();
    showAllLevelsPanel();
    return;
  }

  // Saved before anything else, so leaving the app from here on resumes at the next level.
  auto& settings = engine::SettingsStore::instance();
  settings.setIntegerForKey(kCurrentScoreKey, score);
  // The same sum has two meanings here: saved, it is the zero-based index of the next level, but
  // in finishLevel and in the digit row below it is the number of the level just won, counted from
  // one.
  settings.setIntegerForKey(kCurrentLevelKey, levelIndex + 1);
  for (const int prop : {kBomb, kRocket, kColorful}) {
    settings.setIntegerForKey(propKey(prop), propCount(*this, prop));
  }
  // One save after the loop covers score, level and the three prop counts together.
  saveSettings("the won level");

  // The rest of the screen is laid out on this board, with heights measured down from its top
  // edge.
  engine::Sprite* board = addResultBackground();
  setStarEffect();
  const float bw = board->getContentSize().width;
  const float bh = board->getContentSize().height;
  const float mid = bw / 2;

  board->addChild(frameSprite("levelclear.png", {mid, bh - 230}), kWinTextZ);
  board->addChild(frameSprite("level.png", {mid - 10, bh - 290}), kWinTextZ);
  addDigitRow(board, levelIndex + 1, {mid + 90, bh - 290}, {mid + 90, bh - 290}, kWinTextZ);
  board->addChild(frameSprite("score_red.png", {mid, bh - 390}), kWinTextZ);
  board->addChild(frameSprite("frame.png", {mid, bh - 450}), kWinTextZ);
  addDigitRow(board, score, {mid, bh - 450}, {mid, bh - 450}, kWinTextZ);
  board->addChild(frameSprite("bestscore.png", {mid, bh - 500}), kWinTextZ);
  board->addChild(frameSprite("frame.png", {mid, bh - 550}), kWinTextZ);

  // Runs before the host call and the last digit row, so both show a best that already includes
  // this win.
  const int best = updateBestScore();
  callHost("updateScore", best);

  addDigitRow(board, best, {mid, bh - 550}, {mid, bh - 550}, kWinTextZ);
  addButton(board, "menu_01.png", "menu_02.png", {bw / 3 - 50, bh - 660}, kWinButtonZ,
            [this](engine::Ref* sender) { goMenu(sender); })
      ->runAction(breating());
  addButton(board, "next_01.png", "next_02.png", {bw / 1.3F, bh - 660}, kWinButtonZ,
            [this](engine::Ref* sender) { goNext(sender); })
      ->runAction(breating());
  engine::MenuItemImage* rank =
      addButton(board, "ranking_002.png", "ranking_001.png", {mid + 8, bh - 660}, kWinButtonZ,
                [this](engine::Ref* sender) { goRank(sender); });
  rank->setScale(0.8F);
  rank->runAction(swing(0.7F, 0.9F));
}

// Uses dropInPanel rather than the shared result background, so this panel carries no Google+ or
// Facebook button.
void PlayLayer::showAllLevelsPanel() {
  engine::Sprite* panel = dropInPanel("alllevel_bg.png");
  const float pw = panel->getContentSize().width;
  const float ph = panel->getContentSize().height;

  addButton(panel, "menu_01.png", "menu_02.png", {pw / 3 - 50, ph - 790}, 1,
            [this](engine::Ref* sender) { goMenu(sender); })
      ->runAction(breating());
  // Shown and pulsing, but what it should open is not settled: no tap action.
  addButton(panel, "more_all_02.png", "more_all_01.png", {pw / 1.3F, ph - 790}, 1, {})
      ->runAction(breating());
}

// Passes no level on: the new scene continues from what gameWin has already saved in the settings.
void PlayLayer::goNext(engine::Ref* /*sender*/) {
  playMusic("btn.mp3");
  replaceWith(createScene());
}

// The exit is reported with the level counted from one, and the settings are flushed before the
// scene is replaced.
void PlayLayer::goMenu(engine::Ref* /*sender*/) {
  VeltoUmeng::event("exit_game", levelIndex + 1);
  engine::SettingsStore::instance().flush();
  playMusic("exit.mp3");
  showMainMenu();
}

void PlayLayer::goRank(engine::Ref* /*sender*/) {
  playMusic("btn.mp3");
  callHost("rank");
}

// Sends the best score held in the settings, not the score of this run, or 0 when none was ever
// stored. goGAdd does the same.
void PlayLayer::goFacebook(engine::Ref* /*sender*/) {
  playMusic("btn.mp3");
  callHost("goFaceBook", engine::SettingsStore::instance().getIntegerForKey(kBestScoreKey, 0),
           HostCallLog::silent);
}

void PlayLayer::goGAdd(engine::Ref* /*sender*/) {
  playMusic("btn.mp3");
  callHost("goGAdd", engine::SettingsStore::instance().getIntegerForKey(kBestScoreKey, 0),
           HostCallLog::silent);
}

} // namespace game
