/*
 * Builds the play scene and fills its board. `init` reads the stored level and its data first,
 * because the top board shows the target, and then creates the containers, touch listener, batch
 * and displays. The map's drop-in ends in `setUp`, which leads through `initMatrix` to one
 * `createXML` call per cell. From then on `grid` is the board's logical state, indexed by row
 * times width plus column with row 0 at the bottom, while `positionOfItem` turns a cell into layer
 * coordinates.
 */
#include "play/play_layer.h"

#include "app/visible_rect.h"
#include "engine/audio.h"
#include "engine/label.h"
#include "engine/log.h"
#include "engine/menu.h"
#include "engine/scheduler.h"
#include "engine/settings_store.h"
#include "engine/sprite.h"
#include "engine/sprite_frame.h"
#include "engine/stage.h"
#include "engine/touch.h"
#include "host/velto_umeng.h"
#include "play/helpers.h"
#include "play/node_tags.h"
#include "play/quobi_sprite.h"
#include "play/settings_keys.h"

#include <climits>
#include <cstdio>

namespace game {

PlayLayer* currentPlayLayer = nullptr;

namespace {

constexpr float kStartBlockerSeconds = 2.5F;
// The hint line's rim: about 2 pixels in the default window, dark enough for 4.5 : 1 against
// the white letters wherever the line lies.
constexpr engine::Color4B kHintOutline{16, 18, 40, 255};
constexpr int kHintOutlineSize = 4;
// Capitals 19 units high: readable in the default window.
constexpr float kRescuedCountSize = 26;

std::string formatInt(int value) { return std::to_string(value); }

engine::Label* numberLabel(int value) {
  return engine::Label::createWithBMFont("num1.fnt", formatInt(value));
}

} // namespace

// `create` runs `init` before `currentPlayLayer` is set, so code called from `init` cannot rely on
// that pointer to reach the new layer. If the set-up fails, the scene comes back empty and the
// pointer is null.
engine::Scene* PlayLayer::createScene() {
  engine::Scene* scene = engine::Scene::create();
  PlayLayer* layer = PlayLayer::create();
  if (layer != nullptr) scene->addChild(layer);
  currentPlayLayer = layer;
  return scene;
}

PlayLayer* PlayLayer::create() { return engine::initAndAutorelease(new PlayLayer()); }

PlayLayer::~PlayLayer() {
  // A new play scene may be created before the old layer is destroyed. Without the comparison the
  // old layer would then clear the pointer to its successor.
  if (currentPlayLayer == this) currentPlayLayer = nullptr;
}

std::string PlayLayer::levelFileName() const {
  char name[32];
  // Levels are stored from 0 but their files are numbered from 1: index 4 gives "005.xml".
  std::snprintf(name, sizeof name, "%03d.xml", levelIndex + 1);
  return name;
}

bool PlayLayer::init() {
  if (!engine::Layer::init()) return false;

  loadGameAtlases();

  auto& stage = engine::Stage::instance();
  visibleSize = stage.getVisibleSize();
  visibleOrigin = stage.getVisibleOrigin();

  // A stored index outside the known levels must not get through, since it selects the level file
  // and is shown on the top board.
  levelIndex = storedIntInRange(kCurrentLevelKey, 0, 0, kLevelCount - 1);
  VeltoUmeng::startLevel(levelIndex + 1);

  popupNode = engine::Node::create();
  addChild(popupNode, 20);
  propPopupNode = engine::Node::create();
  addChild(propPopupNode, 20);

  gridWidth = kGridWidth;
  gridHeight = kGridHeight;
  grid.fill(nullptr);
  // Loading leaves the array alone when the file is missing, so these zeros are what remains then:
  // a target of 0 and kind 0 in every cell. The load must come before `buildTopBoard`, which reads
  // the type and the target.
  levelData.fill(0);

  getlevxmdl(levelIndex + 1);

  auto* listener = engine::TouchListener::create();
  listener->onTouchBegan = [this](engine::Touch* touch) { return onTouchBegan(touch); };
  listener->onTouchMoved = [this](engine::Touch* touch) { onTouchMoved(touch); };
  listener->onTouchEnded = [this](engine::Touch* touch) { onTouchEnded(touch); };
  addTouchListener(listener);

  // Room for 29 pieces at first; the batch grows as the board fills.
  pieceBatch = engine::SpriteBatchNode::create("quobi.pvr.ccz", 29);
  addChild(pieceBatch, 10);

  buildBackdropAndMap();
  buildTopBoard();
  buildHintLabel();

  // The count labels are refreshed by polling, so code that changes a prop count need not touch
  // its label; the change shows within about half a second.
  schedule(
      "updateProp", [this](float dt) { updateProp(dt); }, 0.5F);
  return true;
}

void PlayLayer::buildBackdropAndMap() {
  const float w = visibleSize.width;
  const float h = visibleSize.height;
  const float s = VisibleRect::getScale();

  engine::Sprite* background = engine::Sprite::create(kPlayBackground);
  background->setAnchorPoint({0.5F, 0.5F});
  background->setScale(s);
  background->setPosition({visibleOrigin.x + w / 2, visibleOrigin.y + h / 2});
  addChild(background, -2);

  engine::LayerColor* dim = engine::LayerColor::create({0, 0, 0, 150}, w, h);
  dim->setPosition({0, 0});
  addChild(dim, -1);

  engine::Sprite* map = engine::Sprite::createWithSpriteFrameName("game_map.png");
  const engine::Size mapSize = map->getContentSize();
  const float mw = mapSize.width;
  const float mh = mapSize.height;
  map->setAnchorPoint({0.5F, 1});
  map->setScale(s);
  // The map hangs from its top edge and starts its own unscaled height above its resting place.
  // The move below brings that edge to 20 units above the top of the visible area.
  map->setPosition({w / 2, h + mh + 20});
  addChild(map, 1);

  // Both origins are worked out for the map at rest, not for where it stands now. At scale 1 the
  // columns begin 16 units right of the map's left edge, and the bottom row begins 183 units above
  // its lower edge: (h - mh + 203) - (h - mh + 20).
  gridLeft = w / 2 - (mw / 2) * s + 16;
  gridBottom = h - (mh - 100) * s + 103;

  // The board is filled at the end of the move, so that the pieces do not drop in before the map
  // is in place.
  map->runAction(engine::Sequence::create({engine::MoveBy::create(seconds(0.5F), {0, -mh}),
                                           engine::CallFunc::create([this] { setUp(); })}));

  buildPropBar(map);
}

// Everything here is a child of the map, in the map's own coordinates, and so slides in and scales
// with it.
void PlayLayer::buildPropBar(engine::Node* map) {
  bombButton = frameSprite("bomb_normal.png", {415, 75});
  map->addChild(bombButton, 6);
  map->addChild(frameSprite("num_bg.png", {455, 35}), 2);
  colorfulButton = frameSprite("colorful_normal.png", {683, 75});
  map->addChild(colorfulButton, 4);
  map->addChild(frameSprite("num_bg.png", {593, 35}), 2);
  rocketButton = frameSprite("rocket_normal.png", {553, 75});
  map->addChild(rocketButton, 5);
  map->addChild(frameSprite("num_bg.png", {723, 35}), 2);

  // Relies on the prop ids being consecutive. A player without a stored count starts with one of
  // each prop.
  for (int prop = kBomb; prop <= kColorful; ++prop)
    propCount(*this, prop) = storedIntInRange(propKey(prop), 1, 0, INT_MAX);
  // The look depends on the count, so this has to follow the loop that loads the counts.
  setPropGray(kBomb);
  setPropGray(kRocket);
  setPropGray(kColorful);

  auto countLabel = [map](int count, engine::Vec2 badge) {
    engine::Label* label = numberLabel(count);
    label->setPosition(badge + engine::Vec2{0, -5});
    label->setScale(0.6F);
    label->setAnchorPoint({0.5F, 0});
    map->addChild(label, 3);
    return label;
  };
  // These points repeat the positions of the three `num_bg.png` plates above, so a plate and its
  // label have to be moved together.
  bombCountLabel = countLabel(bombCount, {455, 35});
  rocketCountLabel = countLabel(rocketCount, {593, 35});
  colorfulCountLabel = countLabel(colorfulCount, {723, 35});
}

void PlayLayer::buildTopBoard() {
  const float w = visibleSize.width;
  const float h = visibleSize.height;
  const float s = VisibleRect::getScale();

  engine::Sprite* board = engine::Sprite::createWithSpriteFrameName("topboard.png");
  board->setAnchorPoint({0.5F, 1});
  board->setScale(s);
  board->setPosition({w / 2, h});
  addChild(board, 2);
  const float tw = board->getContentSize().width;
  const float th = board->getContentSize().height;

  // Adds a caption, a plate and a number at `x` and returns the number's label, so that the caller
  // can keep those that change during play. The level number stays fixed, so its label is not
  // kept.
  auto column = [&](const char* caption, float x, int value) {
    board->addChild(frameSprite(caption, {x, th * 5 / 7}), 0);
    board->addChild(frameSprite("score_down.png", {x, th * 5 / 14}), 0);
    engine::Label* label = numberLabel(value);
    label->setPosition({x, th * 0.4F});
    label->setScale(0.8F);
    board->addChild(label, 1);
    return label;
  };
  column("levels.png", tw / 5 - 30, levelIndex + 1);
  // Play starts from the stored score, not from 0, and the field has to be set before its label is
  // made from it.
  score = storedIntInRange(kCurrentScoreKey, 0, 0, INT_MAX);
  scoreLabel = column("score.png", tw / 2 - 50, score);
  targetLabel = column("target-x.png", 0.75F * tw - 30, levelData[1]);
  if (isRescueLevel(*this)) buildRescueCount(board, {0.75F * tw - 30, th * 5 / 14});

  auto* pause = engine::MenuItemImage::create("btn_pause_1.png", "btn_pause_0.png",
                                              [this](engine::Ref* sender) { game_pause(sender); });
  engine::Menu* pauseMenu = engine::Menu::createWithItem(pause);
  pauseMenu->setPosition({tw - 70, th * 2 / 7});
  board->addChild(pauseMenu, 0);

  buildMusicToggle(board, {tw - 130, th * 2 / 7 - 50});
}

// Sets the button's first look and callback to match the stored setting, which counts as on when
// absent. Later taps are handled by `musicOn` and `musicOff`, which restyle the same item.
void PlayLayer::buildMusicToggle(engine::Node* topBoard, engine::Vec2 position) {
  const bool music = engine::SettingsStore::instance().getBoolForKey(kMusicKey, true);
  engine::MenuItemImage* item = nullptr;
  int tag = 0;
  if (music) {
    item = engine::MenuItemImage::create("music_001.png", "music_001.png",
                                         [this](engine::Ref* sender) { musicOn(sender); });
    tag = kMusicOnTag;
  } else {
    item = engine::MenuItemImage::create("music_002.png", "music_002.png",
                                         [this](engine::Ref* sender) { musicOff(sender); });
    tag = kMusicOffTag;
  }
  engine::Menu* menu = engine::Menu::createWithItem(item);
  menu->setTag(tag);
  item->runAction(breating());
  menu->setPosition(position);
  topBoard->addChild(menu, 5);
  // The audio is brought in line with the setting as well, since music may still be playing from
  // before this scene.
  if (music) {
    engine::Audio::instance().playBackgroundMusic("gameing.mp3", true);
  } else {
    engine::Audio::instance().stopBackgroundMusic(false);
  }
}

void PlayLayer::buildRescueCount(engine::Node* topBoard, engine::Vec2 plate) {
  // The target counts down the animals still to save; the picture says what is counted and
  // the line under the plate how many are saved against it. The level's first animal stands
  // for all.
  int animal = kLastColourKind + 1;
  for (int cell = 0; cell < gridWidth * gridHeight; ++cell) {
    const int kind = levelData[static_cast<std::size_t>(2 + cell)];
    // Kinds above the last colour are animals. The check for a frame pattern matters because the
    // pattern is used as a format string below.
    if (kind > kLastColourKind && pieceFramePattern(kind) != nullptr) {
      animal = kind;
      break;
    }
  }
  char frame[32];
  std::snprintf(frame, sizeof frame, pieceFramePattern(animal), 0);
  engine::Sprite* picture = frameSprite(frame, {plate.x - 62, plate.y});
  picture->setScale(0.5F);
  topBoard->addChild(picture, 1);
  engine::Label* count = engine::Label::createWithTTF("", "Bold.ttf", kRescuedCountSize, {},
                                                      engine::TextHAlignment::Center);
  count->enableOutline(kHintOutline, 2);
  // Left of centre: the music toggle stands under the plate's right end.
  count->setPosition({plate.x - 50, plate.y - 44});
  // The label is not kept in a field; `showRescuedCount` finds it by this tag among the children
  // of the target label's parent. A level won by points has no such child, so the lookup ends
  // there quietly.
  topBoard->addChild(count, 1, kRescuedCountTag);
  showRescuedCount();
}

void PlayLayer::showRescuedCount() {
  engine::Node* topBoard = targetLabel != nullptr ? targetLabel->getParent() : nullptr;
  auto* count = topBoard != nullptr
                    ? dynamic_cast<engine::Label*>(topBoard->getChildByTag(kRescuedCountTag))
                    : nullptr;
  if (count == nullptr) return;
  char text[48];
  std::snprintf(text, sizeof text, "%d/%d SAVED", rescuedCount, levelData[1]);
  count->setString(text);
}

void PlayLayer::buildHintLabel() {
  hintLabel = engine::Label::createWithTTF("", "Bold.ttf", 36, {}, engine::TextHAlignment::Left);
  // White over the light top rows and over pieces of any colour: a dark rim keeps it readable.
  hintLabel->enableOutline(kHintOutline, kHintOutlineSize);
  hintLabel->setPosition({visibleSize.width / 2, visibleSize.height - 250});
  addChild(hintLabel, kOverlayZ);
}

// Adds half a cell to reach the centre and sets pieces 6 units below it. With cells of 60 units
// and origins of 26 and 200, row 0, column 2 gives x = 26 + 120 + 30 = 176 and y = 200 + 30 - 6 =
// 224.
engine::Vec2 PlayLayer::positionOfItem(int row, int col) const {
  const float p = QuobiSprite::getContentWidth();
  return {gridLeft + p * static_cast<float>(col) + p / 2,
          gridBottom + p * static_cast<float>(row) + p / 2 - 6};
}

void PlayLayer::setUp() { initMatrix(); }

void PlayLayer::initMatrix() {
  for (int row = 0; row < gridHeight; ++row) {
    bool music = true;
    for (int col = 0; col < gridWidth; ++col) {
      // Skips the type and the target at the front of the data: row 3, column 4 is entry 2 + 30 +
      // 4 = 36.
      const int cell = 2 + row * gridWidth + col;
      int kind = levelData[static_cast<std::size_t>(cell)];
      // A bad value costs one cell and a log line instead of the whole level.
      if (kind < -1 || kind >= kPieceKindCount) {
        engine::log("level %s: cell (row %d, col %d) has kind %d, outside -1..9; left empty",
                    levelFileName().c_str(), row, col, kind);
        kind = -1;
      }
      createXML(row, col, kind, music);
      if (music && kind <= kLastColourKind) music = false;
    }
  }

  // An item without pictures, as large as the visible area, takes the taps while the pieces drop.
  // That is why the board can be enabled below before the drop is over. Its own action opens the
  // target tip when the time is up.
  auto* blocker = engine::MenuItemImage::create();
  blocker->setContentSize(visibleSize);
  popupNode->addChild(engine::Menu::createWithItem(blocker), 0);
  blocker->runAction(engine::Sequence::create(
      {wait(kStartBlockerSeconds), engine::CallFunc::create([this] { gameTagget(); })}));

  touchEnabled = true;
}

void PlayLayer::createXML(int row, int col, int kind, bool music) {
  if (row < 0 || row >= gridHeight || col < 0 || col >= gridWidth) {
    engine::log("createXML: cell (row %d, col %d) is off the board; ignored", row, col);
    return;
  }
  const int cell = row * gridWidth + col;
  const auto index = static_cast<std::size_t>(cell);
  if (kind == -1) {
    grid[index] = nullptr;
    return;
  }
  QuobiSprite* piece = QuobiSprite::create(row, col, kind);
  if (piece == nullptr) {
    // A kind outside 0-9 (already logged by the factory) leaves the cell empty.
    grid[index] = nullptr;
    return;
  }
  piece->setIsMusic(music);
  const engine::Vec2 target = positionOfItem(row, col);
  // Each piece starts eight cells above its target, so the duration is the same for the whole
  // board. With cells of 60 units and a visible height of 1280, it is 480 / 1280 = 0.375 s.
  const engine::Vec2 start = positionOfItem(row + 8, col);
  piece->setPosition(start);
  const float duration = (start.y - target.y) / visibleSize.height;
  pieceBatch->addChild(piece, kPieceZ);
  piece->setCreateAction(duration, target, row);
  // The cell counts as filled from now on, although the piece is still on its way down, so grid
  // contents and screen positions differ until the drop ends.
  grid[index] = piece;
}

// The play layer's fixed names for the helpers' animations and sound gate.

engine::Animate* PlayLayer::returnAniamte(const char* pattern, int frameCount, float delay) {
  return makeFrameAnimation(pattern, frameCount, delay, FrameRestore::KeepLast);
}

engine::RepeatForever* PlayLayer::breating() { return makeBreathing(); }

void PlayLayer::playMusic(const std::string& name) { playGatedEffect(name); }

void PlayLayer::playMusicIn() { playMusic("exit.mp3"); }

} // namespace game
