// The failure flow: the notice that drops in over the lost board, the failure screen on the
// result background, the retry that restarts the run, and the closing of the pause panel and
// the rating prompt.

#include "engine/actions.h"
#include "engine/menu.h"
#include "engine/settings_store.h"
#include "engine/sprite.h"
#include "host/velto_umeng.h"
#include "play/helpers.h"
#include "play/node_tags.h"
#include "play/play_layer.h"
#include "play/settings_keys.h"

namespace game {

namespace {

constexpr float kNoticeDrop = 400;

} // namespace

void PlayLayer::gameFailedBegain() {
  VeltoUmeng::failLevel(levelIndex + 1);
  bgMenuColor();
  playMusic("faild.mp3");

  const float w = visibleSize.width;
  const float h = visibleSize.height;
  engine::Sprite* notice = engine::Sprite::createWithSpriteFrameName("board-1.png");
  const float bw = notice->getContentSize().width;
  const float bh = notice->getContentSize().height;
  notice->setAnchorPoint({0.5F, 1});
  notice->setPosition({w / 2, h + bh});
  popupNode->addChild(notice, kPopupZ, kPopupTag);
  notice->runAction(
      engine::Sequence::create({engine::MoveBy::create(seconds(0.5F), {0, -bh - kNoticeDrop}),
                                engine::MoveBy::create(seconds(0.15F), {0, 30}),
                                engine::MoveBy::create(seconds(0.15F), {0, -30})}));

  const engine::Size close =
      engine::Sprite::createWithSpriteFrameName("close_01.png")->getContentSize();
  addButton(notice, "close_01.png", "close_02.png", {close.width / 2, close.height + 30}, 1,
            [this](engine::Ref* sender) { gameFailedAction(sender); });
  notice->addChild(frameSprite("youfailed.png", {bw / 2 - 30, bh / 2}));
  engine::Sprite* figure = engine::Sprite::createWithSpriteFrameName("big-0.png");
  const float gw = figure->getContentSize().width;
  figure->setPosition({bw - gw + 135, bh / 2 + 65});
  notice->addChild(figure);
  figure->runAction(engine::RepeatForever::create(returnAniamte("big-%d.png", 4, 0.2F)));
}

void PlayLayer::gameFailedAction(engine::Ref* /*sender*/) {
  engine::Node* notice = popupNode->getChildByTag(kPopupTag);
  if (notice == nullptr) return;
  const float nh = notice->getContentSize().height;
  // Clearing `popupNode` also stops the exit a second tap may have started: one screen comes.
  notice->runAction(
      engine::Sequence::create({engine::MoveBy::create(seconds(0.5F), {0, nh + kNoticeDrop}),
                                engine::CallFunc::create([this] {
                                  popupNode->removeAllChildren();
                                  gameFailed();
                                })}));
}

void PlayLayer::gameFailed() {
  engine::Sprite* board = addResultBackground();
  const float bw = board->getContentSize().width;
  const float bh = board->getContentSize().height;
  const float mid = bw / 2;
  playMusic("game_over.mp3");

  board->addChild(frameSprite("gameover.png", {mid, bh - 240}));
  board->addChild(frameSprite("score_red.png", {mid, bh - 320}));
  board->addChild(frameSprite("frame.png", {mid, bh - 385}));
  // The score row settles 5 units above where it was made.
  addDigitRow(board, score, {mid, bh - 385}, {mid, bh - 380}, 0);
  board->addChild(frameSprite("target_red.png", {mid, bh - 440}));
  board->addChild(frameSprite("frame.png", {mid, bh - 490}));
  addDigitRow(board, levelData[1], {mid, bh - 490}, {mid, bh - 490}, 0);
  board->addChild(frameSprite("bestscore.png", {mid, bh - 540}));
  board->addChild(frameSprite("frame.png", {mid, bh - 590}));
  const int best = updateBestScore();
  addDigitRow(board, best, {mid, bh - 590}, {mid, bh - 590}, 0);

  addButton(board, "menu_01.png", "menu_02.png", {bw / 3 - 50, bh - 660}, 1,
            [this](engine::Ref* sender) { goMenu(sender); })
      ->runAction(breating());
  addButton(board, "retry_01.png", "retry_02.png", {bw / 1.3F, bh - 660}, 1,
            [this](engine::Ref* sender) { goRetry(sender); })
      ->runAction(breating());
  // The button's picture also serves the pause panel and the rating prompt: the caption says
  // that this one starts the whole run again. Under the button, kept inside the board.
  board->addChild(frameSprite("caption_restart_run.png", {bw - 230, bh - 730}), 1);
}

void PlayLayer::goRetry(engine::Ref* /*sender*/) {
  auto& settings = engine::SettingsStore::instance();
  for (const char* key :
       {kCurrentScoreKey, kCurrentLevelKey, propKey(kBomb), propKey(kRocket), propKey(kColorful)})
    settings.setIntegerForKey(key, 0);
  saveSettings("the restart");
  playMusic("btn.mp3");
  replaceWith(createScene());
}

void PlayLayer::goContinue(engine::Ref* /*sender*/) {
  playMusic("btn.mp3");
  engine::Node* panel = popupNode->getChildByTag(kPopupTag);
  if (panel == nullptr) return;
  panel->runAction(engine::Sequence::create(
      {engine::MoveBy::create(seconds(0.5F), {0, visibleSize.height / 2}),
       engine::CallFunc::create([this] { popupNode->removeAllChildren(); })}));
}

} // namespace game
