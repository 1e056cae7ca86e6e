// The play scene's state and set-up: fields from the settings store, layout from the frames,
// the board's drop-in, the start blocker and the layer's lifetime.

#include "engine/asset_lookup.h"
#include "engine/label.h"
#include "engine/layer.h"
#include "engine/menu.h"
#include "engine/settings_store.h"
#include "engine/sprite.h"
#include "engine/sprite_frame.h"
#include "engine/texture.h"
#include "play/node_tags.h"
#include "play/play_layer.h"
#include "play/quobi_sprite.h"
#include "support/game_fixture.h"

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using test_support::GameFixture;

// Searches depth first and tests a node before its children, so with several matches the one met
// first on the way down wins. The root must not be null; no match gives null.
engine::Node* findNode(engine::Node* root, const std::function<bool(engine::Node*)>& match) {
  if (match(root)) return root;
  for (const auto& child : root->getChildren()) {
    if (engine::Node* found = findNode(child.get(), match)) return found;
  }
  return nullptr;
}

engine::Node* findByTag(engine::Node* root, int tag) {
  return findNode(root, [tag](engine::Node* node) { return node->getTag() == tag; });
}

// Capturing the name by reference is fine here because the search has finished before this
// function returns.
engine::Node* findByFrame(engine::Node* root, const std::string& frame) {
  return findNode(root, [&](engine::Node* node) { return node->getDebugFrameName() == frame; });
}

// A missing frame is recorded as a failure but still returns a zero size, so the test runs on
// without a null access. Tests that calculate with the size assert separately that it is above 0.
engine::Size frameSize(const char* name) {
  engine::SpriteFrame* frame = engine::SpriteFrameCache::instance().getSpriteFrameByName(name);
  EXPECT_NE(frame, nullptr) << name << " missing from the atlases";
  return frame != nullptr ? frame->getOriginalSize() : engine::Size{};
}

// Counts the occupied cells of the grid, not the sprites in the batch. A null pointer stands for
// an empty cell.
std::size_t pieceCount(const game::PlayLayer& layer) {
  std::size_t n = 0;
  for (const auto* piece : layer.grid)
    n += piece != nullptr ? 1 : 0;
  return n;
}

class PlayLayerTest : public GameFixture {};

// With an empty store every value comes from its default: level index 0, which loads 001.xml,
// score 0 and one prop of each kind. The target 800 comes from the level file.
TEST_F(PlayLayerTest, FreshInstallStartsLevelOneWithOnePropOfEach) {
  writeLevel(1, 1, 800, "B G");
  game::PlayLayer& layer = *startPlay();
  EXPECT_TRUE(log_.contains(",\r\n001.xml"));
  EXPECT_TRUE(log_.contains("clickG+"));
  EXPECT_EQ(layer.levelIndex, 0);
  EXPECT_EQ(layer.score, 0);
  EXPECT_EQ(layer.bombCount, 1);
  EXPECT_EQ(layer.rocketCount, 1);
  EXPECT_EQ(layer.colorfulCount, 1);
  EXPECT_EQ(layer.gridWidth, 10);
  EXPECT_EQ(layer.gridHeight, 11);
  EXPECT_EQ(layer.scoreLabel->getString(), "0");
  EXPECT_EQ(layer.targetLabel->getString(), "800");
  for (engine::Label* label :
       {layer.bombCountLabel, layer.rocketCountLabel, layer.colorfulCountLabel})
    EXPECT_EQ(label->getString(), "1");
  EXPECT_EQ(layer.hintLabel->getString(), "");
  // The construction values the set-up leaves alone.
  EXPECT_FALSE(layer.touchEnabled);
  EXPECT_EQ(layer.bonusLeft, 10);
  EXPECT_TRUE(layer.tipPending);
  EXPECT_FALSE(layer.overStarted);
  EXPECT_EQ(layer.selectedCount, 0);
  EXPECT_EQ(layer.activeProp, 0);
  EXPECT_EQ(layer.targetReached, 0);
  EXPECT_EQ(layer.touchState, nullptr);
  EXPECT_EQ(layer.bonusSprite, nullptr);
  // Nothing is written to the store by the set-up.
  EXPECT_TRUE(engine::SettingsStore::instance().keys().empty());
}

// The level index counts from 0 and the file names from 1, so the stored 6 opens 007.xml. Each
// value differs from its default and from the others, which exposes a mix-up of two keys.
TEST_F(PlayLayerTest, SavedRunIsReadBack) {
  auto& settings = engine::SettingsStore::instance();
  settings.setIntegerForKey("curLevel", 6);
  settings.setIntegerForKey("curScore", 1234);
  settings.setIntegerForKey("bomb", 0);
  settings.setIntegerForKey("rocket", 2);
  settings.setIntegerForKey("colorful", 3);
  writeLevel(7, 2, 4321, "d B");
  game::PlayLayer& layer = *startPlay();
  EXPECT_TRUE(log_.contains(",\r\n007.xml"));
  EXPECT_EQ(layer.levelIndex, 6);
  EXPECT_EQ(layer.levelData[0], 2);
  EXPECT_EQ(layer.score, 1234);
  EXPECT_EQ(layer.scoreLabel->getString(), "1234");
  EXPECT_EQ(layer.targetLabel->getString(), "4321");
  EXPECT_EQ(layer.bombCountLabel->getString(), "0");
  EXPECT_EQ(layer.rocketCountLabel->getString(), "2");
  EXPECT_EQ(layer.colorfulCountLabel->getString(), "3");
  // The level number has no field of its own, so it is found by its text. The search is clear
  // because no other label shows "7": the rest are 1234, 4321, 0, 2 and 3.
  engine::Node* levelNumber = findNode(&layer, [](engine::Node* node) {
    std::string text;
    return node->getDebugText(text) && text == "7";
  });
  ASSERT_NE(levelNumber, nullptr);
  EXPECT_FLOAT_EQ(levelNumber->getScale(), 0.8F);
  // A count of 0 turns the button gray, while the rocket with two in stock keeps its normal look.
  EXPECT_EQ(layer.bombButton->getDebugFrameName(), "bomb_gray.png");
  EXPECT_EQ(layer.rocketButton->getDebugFrameName(), "rocket_normal.png");
}

// Stored values come from a file anyone can edit: each is read into its range with one log
// line, and kept so.
struct StoredCase {
  const char* key;
  int stored;
  int used;
  // Reads the field that belongs to the key, so one test body can serve all five settings.
  std::function<int(const game::PlayLayer&)> field;
};

void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.key << " " << c.stored; }

class StoredValueTest : public GameFixture, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredValueTest, IsReadIntoItsRange) {
  const StoredCase& c = GetParam();
  engine::SettingsStore::instance().setIntegerForKey(c.key, c.stored);
  game::PlayLayer& layer = *startPlay();
  EXPECT_EQ(c.field(layer), c.used);
  // The corrected value has to be back in the store as well. The default -99 lies outside each
  // range and so reveals a missing key.
  EXPECT_EQ(engine::SettingsStore::instance().getIntegerForKey(c.key, -99), c.used);
  const std::size_t said = log_.count("settings: \"" + std::string(c.key) + "\"");
  // One log line for a value that was changed and none for a value already in range.
  EXPECT_EQ(said, c.stored == c.used ? 0U : 1U);
  if (std::string(c.key) == "curLevel") {
    // The clamped level must also decide which file is loaded: 9999 becomes index 39 and opens
    // 040.xml.
    char file[32];
    std::snprintf(file, sizeof file, ",\r\n%03d.xml", c.used + 1);
    EXPECT_TRUE(log_.contains(file)) << file;
  }
}

int levelOf(const game::PlayLayer& layer) { return layer.levelIndex; }
int scoreOf(const game::PlayLayer& layer) { return layer.score; }

// The level is held between 0 and 39. Score and props only have their negative values raised to 0,
// and the largest int is still a valid score. The smallest int is written as -2147483647 - 1
// because its digits alone do not fit an int before the minus applies.
INSTANTIATE_TEST_SUITE_P(
    Settings, StoredValueTest,
    ::testing::Values(
        StoredCase{"curLevel", 2147483647, 39, levelOf}, StoredCase{"curLevel", 9999, 39, levelOf},
        StoredCase{"curLevel", -3, 0, levelOf}, StoredCase{"curLevel", 39, 39, levelOf},
        StoredCase{"curScore", -7, 0, scoreOf},
        StoredCase{"curScore", 2147483647, 2147483647, scoreOf},
        StoredCase{"bomb", -5, 0, [](const auto& l) { return l.bombCount; }},
        StoredCase{"rocket", -1, 0, [](const auto& l) { return l.rocketCount; }},
        StoredCase{"colorful", -2147483647 - 1, 0, [](const auto& l) { return l.colorfulCount; }},
        StoredCase{"colorful", 2, 2, [](const auto& l) { return l.colorfulCount; }}),
    [](const ::testing::TestParamInfo<StoredCase>& test) {
      // A test name may not contain a minus sign, so -3 becomes "curLevelMinus3". The value is
      // widened before it is negated, since the smallest int has no positive counterpart in int.
      const int v = test.param.stored;
      return std::string(test.param.key) + (v < 0 ? "Minus" : "") +
             std::to_string(v < 0 ? -static_cast<long long>(v) : v);
    });

TEST_F(PlayLayerTest, ScoreAdditionsSaturate) {
  engine::SettingsStore::instance().setIntegerForKey("curScore", 2147483647 - 30);
  game::PlayLayer& layer = *startPlay();
  // Two selected pieces are worth 20 points. From 30 below the limit the first addition leaves 10,
  // and the second would go past the limit by 10 and is cut there.
  layer.selectedCount = 2;
  layer.AddScore(nullptr);
  EXPECT_EQ(layer.score, 2147483647 - 10);
  layer.AddScore(nullptr);
  EXPECT_EQ(layer.score, 2147483647) << "held at the largest score, not wrapped";
  EXPECT_EQ(layer.scoreLabel->getString(), "2147483647");
}

// The tag identifies the menu around the button: 10002 while music is on and 10001 while it is
// off.
struct MusicCase {
  const char* name;
  bool stored; // whether "music" is stored at all
  bool music;
  int tag;
  const char* frame;
};

class MusicToggleTest : public GameFixture, public ::testing::WithParamInterface<MusicCase> {};

TEST_P(MusicToggleTest, FollowsTheMusicKey) {
  // The Fresh case leaves the key unset and must behave like a stored true, which fixes the
  // default as music on.
  if (GetParam().stored) engine::SettingsStore::instance().setBoolForKey("music", GetParam().music);
  game::PlayLayer& layer = *startPlay();
  engine::Node* menu = findByTag(&layer, GetParam().tag);
  ASSERT_NE(menu, nullptr);
  EXPECT_NE(dynamic_cast<engine::Menu*>(menu), nullptr);
  // The menu of the other state must be absent, so that the scene holds one music button and not
  // both on top of each other.
  EXPECT_EQ(findByTag(&layer, GetParam().tag == 10002 ? 10001 : 10002), nullptr);
  ASSERT_EQ(menu->getChildrenCount(), 1U);
  auto* item = dynamic_cast<engine::MenuItemImage*>(menu->getChildren()[0].get());
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->getNormalImage()->getDebugFrameName(), GetParam().frame);
  EXPECT_EQ(item->getSelectedImage()->getDebugFrameName(), GetParam().frame);
  EXPECT_EQ(item->getNumberOfRunningActions(), 1U) << "the breathing pulse";

  // Start-up either starts the looping track or issues a stop. The off case expects an explicit
  // stopMusic record, not mere silence.
  const auto music = audio("music");
  const auto stops = audio("stopMusic");
  if (GetParam().music) {
    ASSERT_EQ(music.size(), 1U);
    EXPECT_EQ(music[0].file, "gameing.mp3");
    EXPECT_TRUE(music[0].loop);
    EXPECT_TRUE(stops.empty());
  } else {
    EXPECT_TRUE(music.empty());
    ASSERT_EQ(stops.size(), 1U);
    EXPECT_FALSE(stops[0].release) << "the music data stays loaded";
  }
  // Two seconds are one half of the pulse, so the item is caught at its smallest scale.
  advance(2.0);
  EXPECT_NEAR(item->getScale(), 0.9F, 1e-4) << "breathing from 1.0 down to 0.9 in 2 s";
}

INSTANTIATE_TEST_SUITE_P(Keys, MusicToggleTest,
                         ::testing::Values(MusicCase{"Fresh", false, true, 10002, "music_001.png"},
                                           MusicCase{"On", true, true, 10002, "music_001.png"},
                                           MusicCase{"Off", true, false, 10001, "music_002.png"}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(PlayLayerTest, MapAndGridOriginFollowTheFrames) {
  game::PlayLayer& layer = *startPlay();
  const float w = layer.visibleSize.width;
  const float h = layer.visibleSize.height;
  const engine::Size map = frameSize("game_map.png");
  const float p = frameSize("blue_0.png").width;
  ASSERT_GT(map.height, 0);
  ASSERT_GT(p, 0);
  EXPECT_FLOAT_EQ(game::QuobiSprite::getContentWidth(), p);
  // The expected origin is calculated from the real map frame instead of fixed numbers, so the
  // test still holds when the artwork changes its size.
  EXPECT_FLOAT_EQ(layer.gridLeft, w / 2 - map.width / 2 + 16);
  EXPECT_FLOAT_EQ(layer.gridBottom, h - (map.height - 100) + 103);

  engine::Node* mapNode = findByFrame(&layer, "game_map.png");
  ASSERT_NE(mapNode, nullptr);
  EXPECT_EQ(mapNode->getParent(), &layer);
  EXPECT_EQ(mapNode->getLocalZOrder(), 1);
  EXPECT_EQ(mapNode->getAnchorPoint(), (engine::Vec2{0.5F, 1}));
  // The anchor is the middle of the top edge. One map height above its resting place of h + 20,
  // the map starts wholly outside the screen.
  EXPECT_EQ(mapNode->getPosition(), (engine::Vec2{w / 2, h + map.height + 20}));
  runUntilBoardFilled();
  EXPECT_FLOAT_EQ(mapNode->getPositionY(), h + 20) << "after the 0.5 s drop-in";

  struct Cell {
    int row, col;
  };
  // Row 18 lies outside the grid on purpose: a piece of row 10 starts its fall 8 rows higher, so
  // positionOfItem has to follow the same straight formula there. Row -1 checks the other side.
  for (const Cell c : {Cell{0, 0}, Cell{0, 9}, Cell{3, 4}, Cell{10, 9}, Cell{-1, 1}, Cell{18, 2}}) {
    const engine::Vec2 at = layer.positionOfItem(c.row, c.col);
    EXPECT_FLOAT_EQ(at.x, layer.gridLeft + p * static_cast<float>(c.col) + p / 2)
        << c.row << "," << c.col;
    EXPECT_FLOAT_EQ(at.y, layer.gridBottom + p * static_cast<float>(c.row) + p / 2 - 6)
        << c.row << "," << c.col;
  }
}

TEST_F(PlayLayerTest, PropBarAndTopBoardLayout) {
  game::PlayLayer& layer = *startPlay();
  engine::Node* map = layer.bombButton->getParent();
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->getDebugFrameName(), "game_map.png");
  struct Placed {
    engine::Node* node;
    engine::Vec2 position;
    int z;
  };
  // The positions are relative to the map node, so buttons and counts travel with it as it drops
  // in. Each count stands 40 to the right of its button and 45 below it.
  const Placed buttons[] = {
      {layer.bombButton, {415, 75}, 6},       {layer.rocketButton, {553, 75}, 5},
      {layer.colorfulButton, {683, 75}, 4},   {layer.bombCountLabel, {455, 30}, 3},
      {layer.rocketCountLabel, {593, 30}, 3}, {layer.colorfulCountLabel, {723, 30}, 3}};
  for (const Placed& b : buttons) {
    EXPECT_EQ(b.node->getParent(), map);
    EXPECT_EQ(b.node->getPosition(), b.position);
    EXPECT_EQ(b.node->getLocalZOrder(), b.z);
  }
  for (engine::Label* label :
       {layer.bombCountLabel, layer.rocketCountLabel, layer.colorfulCountLabel}) {
    EXPECT_FLOAT_EQ(label->getScale(), 0.6F);
    EXPECT_EQ(label->getAnchorPoint(), (engine::Vec2{0.5F, 0}));
  }
  // The badges behind the counts have no fields, so they are counted by their frame among the
  // map's children.
  int badges = 0;
  for (const auto& child : map->getChildren())
    badges += child->getDebugFrameName() == "num_bg.png" ? 1 : 0;
  EXPECT_EQ(badges, 3);

  engine::Node* top = layer.scoreLabel->getParent();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->getDebugFrameName(), "topboard.png");
  EXPECT_EQ(top->getPosition(),
            (engine::Vec2{layer.visibleSize.width / 2, layer.visibleSize.height}));
  EXPECT_EQ(top->getLocalZOrder(), 2);
  const engine::Size t = frameSize("topboard.png");
  EXPECT_EQ(layer.scoreLabel->getPosition(), (engine::Vec2{t.width / 2 - 50, t.height * 0.4F}));
  EXPECT_EQ(layer.targetLabel->getPosition(),
            (engine::Vec2{0.75F * t.width - 30, t.height * 0.4F}));

  EXPECT_EQ(layer.hintLabel->getParent(), &layer);
  // The hint hangs on the layer itself and not on the moving map, at the z order the overlays use.
  EXPECT_EQ(layer.hintLabel->getLocalZOrder(), game::kOverlayZ);
  EXPECT_EQ(layer.hintLabel->getPosition(),
            (engine::Vec2{layer.visibleSize.width / 2, layer.visibleSize.height - 250}));
  EXPECT_EQ(layer.popupNode->getLocalZOrder(), 20);
  EXPECT_EQ(layer.propPopupNode->getLocalZOrder(), 20);
  EXPECT_EQ(layer.pieceBatch->getLocalZOrder(), 10);
}

TEST_F(PlayLayerTest, TopBoardChildrenAndBackdrop) {
  auto& settings = engine::SettingsStore::instance();
  settings.setIntegerForKey("curLevel", 6);
  settings.setIntegerForKey("curScore", 1234);
  writeLevel(7, 1, 4321, "B G");
  game::PlayLayer& layer = *startPlay();
  engine::Node* top = layer.scoreLabel->getParent();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->getAnchorPoint(), (engine::Vec2{0.5F, 1}));
  const float tw = top->getContentSize().width;
  const float th = top->getContentSize().height;
  ASSERT_GT(th, 0);

  // What each child shows: its frame, its text, or "menu"; listed in drawing order.
  auto shows = [](engine::Node* node) {
    // The order of the questions matters. A label is recognised by its text and a menu by its
    // type, and what remains is named by its frame.
    std::string text;
    if (node->getDebugText(text)) return "text " + text;
    if (dynamic_cast<engine::Menu*>(node) != nullptr) return std::string("menu");
    return node->getDebugFrameName();
  };
  struct Child {
    std::string shows;
    engine::Vec2 position;
    int z;
  };
  const float level = tw / 5 - 30;
  const float score = tw / 2 - 50;
  const float target = 0.75F * tw - 30;
  // Children are sorted by z order and, where that is equal, by the order they were added. The
  // table therefore lists z 0 first, then the three numbers at 1 and the last menu at 5.
  const Child expected[] = {
      {"levels.png", {level, th * 5 / 7}, 0},    {"score_down.png", {level, th * 5 / 14}, 0},
      {"score.png", {score, th * 5 / 7}, 0},     {"score_down.png", {score, th * 5 / 14}, 0},
      {"target-x.png", {target, th * 5 / 7}, 0}, {"score_down.png", {target, th * 5 / 14}, 0},
      {"menu", {tw - 70, th * 2 / 7}, 0},        {"text 7", {level, th * 0.4F}, 1},
      {"text 1234", {score, th * 0.4F}, 1},      {"text 4321", {target, th * 0.4F}, 1},
      {"menu", {tw - 130, th * 2 / 7 - 50}, 5},
  };
  const auto& children = top->getChildren();
  ASSERT_EQ(children.size(), std::size(expected));
  // Comparing index by index also checks what covers what: the numbers must come after the
  // score_down.png plates they stand on.
  for (std::size_t i = 0; i < children.size(); ++i) {
    engine::Node* child = children[i].get();
    EXPECT_EQ(shows(child), expected[i].shows) << i;
    EXPECT_FLOAT_EQ(child->getPositionX(), expected[i].position.x) << expected[i].shows;
    EXPECT_FLOAT_EQ(child->getPositionY(), expected[i].position.y) << expected[i].shows;
    EXPECT_EQ(child->getLocalZOrder(), expected[i].z) << expected[i].shows;
    if (child->getLocalZOrder() == 1) {
      EXPECT_FLOAT_EQ(child->getScale(), 0.8F) << expected[i].shows;
    }
  }
  // Index 6 is the first menu in the table above, the one at z 0, and it has to hold the pause
  // button.
  auto* pause = dynamic_cast<engine::MenuItemImage*>(children[6]->getChildren().at(0).get());
  ASSERT_NE(pause, nullptr);
  EXPECT_EQ(pause->getNormalImage()->getDebugFrameName(), "btn_pause_1.png");
  EXPECT_EQ(pause->getSelectedImage()->getDebugFrameName(), "btn_pause_0.png");

  const float w = layer.visibleSize.width;
  const float h = layer.visibleSize.height;
  engine::Node* background = findByFrame(&layer, "game_star.jpg");
  ASSERT_NE(background, nullptr);
  EXPECT_EQ(background->getParent(), &layer);
  EXPECT_EQ(background->getLocalZOrder(), -2);
  EXPECT_EQ(background->getAnchorPoint(), (engine::Vec2{0.5F, 0.5F}));
  EXPECT_EQ(background->getPosition(), (engine::Vec2{w / 2, h / 2}));
  // The shade shows no frame, so it is found by its type. At z -1 it darkens the background at -2
  // and leaves everything from 0 upwards at full brightness.
  engine::Node* dim = findNode(&layer, [](engine::Node* node) {
    return dynamic_cast<engine::LayerColor*>(node) != nullptr;
  });
  ASSERT_NE(dim, nullptr);
  EXPECT_EQ(dim->getParent(), &layer);
  EXPECT_EQ(dim->getLocalZOrder(), -1);
  EXPECT_EQ(dim->getOpacity(), 150);
  EXPECT_EQ(dim->getColor(), (engine::Color3B{0, 0, 0}));
  EXPECT_EQ(dim->getContentSize(), layer.visibleSize);
  EXPECT_EQ(dim->getPosition(), (engine::Vec2{0, 0}));
}

TEST_F(PlayLayerTest, EmptyCellsMakeNoPieceAndAFullLevelMakes110) {
  struct Case {
    const char* picture;
    std::size_t pieces;
  };
  const Case cases[] = {
      {"B . G\n. d .", 3},
      {"BGPRYcdpso\nBGPRYcdpso\nBGPRYcdpso\nBGPRYcdpso\nBGPRYcdpso\nBGPRYcdpso\nBGPRYcdpso\n"
       "BGPRYcdpso\nBGPRYcdpso\nBGPRYcdpso\nBGPRYcdpso",
       110},
  };
  // Each pass writes level 1 again and starts a new play scene, so nothing of the earlier board
  // takes part in the counts.
  for (const Case& c : cases) {
    writeLevel(1, 1, 0, c.picture);
    game::PlayLayer& layer = *startPlay();
    runUntilBoardFilled();
    EXPECT_EQ(pieceCount(layer), c.pieces) << c.picture;
    // Grid and batch have to agree. A surplus sprite in the batch would be drawn although no cell
    // knows about it.
    EXPECT_EQ(layer.pieceBatch->getChildrenCount(), c.pieces) << c.picture;
    EXPECT_EQ(test_support::drawBoard(test_support::boardOf(layer)),
              test_support::normalizeBoard(c.picture));
    for (int i = 0; i < game::kGridCells; ++i) {
      const game::QuobiSprite* piece = layer.grid[static_cast<std::size_t>(i)];
      if (piece == nullptr) continue;
      // The grid is stored row by row, ten to a row from the bottom up: index 37 is row 3, column
      // 7. A piece keeps its own copy of row and column, which must match its place in the grid.
      EXPECT_EQ(piece->getRow(), i / 10);
      EXPECT_EQ(piece->getCol(), i % 10);
      EXPECT_EQ(piece->getParent(), layer.pieceBatch);
    }
  }
}

TEST_F(PlayLayerTest, RowsDropOneAfterAnotherAndLandInTheirCells) {
  writeLevel(1, 1, 0,
             "G . . . . . . . . Y\n. . . . . . . . . .\n" // rows 10, 9
             ". . . . . . . . . .\n. . . . . . . . . .\n"
             ". . . . . . . . . .\n. . . . . . R . . .\n" // row 5
             ". . . . B . . . . .\n. . . . . . . . . .\n" // row 4
             ". . . . . . . . . .\n. . . . . . . . . .\nd B . . . . . . . .");
  game::PlayLayer& layer = *startPlay();
  runUntilBoardFilled();

  struct Tracked {
    int row, col;
    float startY;
    // -1 means that the piece has not moved yet. The first frame with a changed height is kept and
    // later frames leave it alone.
    int firstMovedFrame = -1;
  };
  std::vector<Tracked> tracked;
  for (auto [row, col] : {std::pair{0, 0}, {0, 1}, {4, 4}, {5, 6}, {10, 0}, {10, 9}}) {
    const game::QuobiSprite* piece = layer.grid[static_cast<std::size_t>(row * 10 + col)];
    ASSERT_NE(piece, nullptr);
    // This has to be checked before a frame passes, while every piece still waits at its starting
    // point.
    EXPECT_EQ(piece->getPosition(), layer.positionOfItem(row + 8, col)) << "starts 8 rows up";
    tracked.push_back({row, col, piece->getPositionY()});
  }
  // 120 frames cover the slowest row: row 10 waits 96 frames and moves in frame 97, while row 0
  // already moves in frame 7.
  for (int frame = 1; frame <= 120; ++frame) {
    advanceFrames(1);
    for (Tracked& t : tracked) {
      const float y = layer.grid[static_cast<std::size_t>(t.row * 10 + t.col)]->getPositionY();
      if (t.firstMovedFrame < 0 && y != t.startY) t.firstMovedFrame = frame;
    }
  }
  for (const Tracked& t : tracked) {
    // Waits row x 0.15 + 0.1 s (9 x row + 6 frames), then moves in the next frame.
    EXPECT_EQ(t.firstMovedFrame, 9 * t.row + 6 + 1) << "row " << t.row;
  }
  // Once the board is playable, the pieces must stand exactly in their cells with no rest of the
  // fall left over.
  runUntilPlayable();
  for (const Tracked& t : tracked) {
    const game::QuobiSprite* piece = layer.grid[static_cast<std::size_t>(t.row * 10 + t.col)];
    EXPECT_EQ(piece->getPosition(), layer.positionOfItem(t.row, t.col));
    EXPECT_EQ(piece->getLocalZOrder(), 4);
    EXPECT_FALSE(piece->getIsNeedRemove());
  }
}

TEST_F(PlayLayerTest, LandingSoundGoesToEachRowUpToItsFirstColourOrGap) {
  // From the left, c and d pass the sound on, the first colour plays it and ends the row, and a
  // gap ends it at once. The rows from top to bottom give 3, 0, 1 and 2 pieces that play.
  writeLevel(1, 1, 0, "c d B G\n. B G\nB G R\nd B G Y");
  game::PlayLayer& layer = *startPlay();
  runUntilBoardFilled();
  // The flags are put into a board of kinds so that the usual drawing can show them. A cell
  // without a piece becomes -1 and stays a gap, which keeps it apart from a silent piece.
  const std::string music = test_support::drawBoard([&] {
    test_support::BoardKinds flags;
    for (std::size_t i = 0; i < flags.size(); ++i)
      flags[i] = layer.grid[i] == nullptr ? -1 : layer.grid[i]->getIsMusic() ? 1 : 0;
    return flags;
  }());
  // 1 = plays the landing sound, 0 = silent ('G' and 'B' in the drawing of 1 and 0).
  EXPECT_EQ(music, test_support::normalizeBoard("1 1 1 0\n. 0 0\n1 0 0\n1 1 0 0"));
  runUntilPlayable();
  // The six flags add up to six sounds, so each flagged piece plays once on landing and the others
  // add nothing.
  EXPECT_EQ(audio("effect", "quobidown.mp3").size(), 6U);
}

// The flags say which pieces would play, but the sound key has the last word, even for a row
// starting with d and a colour.
TEST_F(PlayLayerTest, NoLandingSoundWhileSoundIsOff) {
  engine::SettingsStore::instance().setBoolForKey("sound", false);
  writeLevel(1, 1, 0, "B G\nd B");
  startPlay();
  runUntilPlayable();
  EXPECT_TRUE(audio("effect").empty());
}

TEST_F(PlayLayerTest, TapsDuringTheStartBlockerReachOnlyTheBlocker) {
  writeLevel(1, 1, 0, "B B G G");
  game::PlayLayer& layer = *startPlay();
  runUntilBoardFilled();
  EXPECT_TRUE(layer.touchEnabled) << "enabled at once, yet covered";
  ASSERT_EQ(layer.popupNode->getChildrenCount(), 1U);
  // The blocker is a menu with one item as large as the screen. A menu claims the touch on its
  // item, so the board underneath does not get it although its own touch is enabled.
  auto* blocker = dynamic_cast<engine::Menu*>(layer.popupNode->getChildren()[0].get());
  ASSERT_NE(blocker, nullptr);
  ASSERT_EQ(blocker->getChildrenCount(), 1U);
  EXPECT_EQ(blocker->getChildren()[0]->getContentSize(), layer.visibleSize);

  advance(1.0); // every row has landed, the blocker still covers the board
  const engine::Vec2 cell = cellCentre(0, 0);
  // Press and release are sent separately because the blocker's selected item can only be seen
  // while the finger is down.
  touchDown(cell);
  EXPECT_NE(blocker->getSelectedItem(), nullptr) << "the blocker claims the touch";
  touchUp(cell);
  for (const game::QuobiSprite* piece : layer.grid)
    EXPECT_TRUE(piece == nullptr || !piece->getIsNeedRemove()) << "the board saw the tap";
  EXPECT_EQ(layer.hintLabel->getString(), "");

  // 1.0 s has passed already, so this ends one frame before 2.5 s and the next frame has to lift
  // the blocker.
  advance(1.5 - 1.0 / 60); // one frame before the 2.5 s are up
  EXPECT_EQ(layer.popupNode->getChildrenCount(), 1U);
  advanceFrames(1);
  // The level-target tip may now be in the same node, so the check looks for a remaining menu
  // rather than for an empty popup.
  for (const auto& child : layer.popupNode->getChildren())
    EXPECT_EQ(dynamic_cast<engine::Menu*>(child.get()), nullptr)
        << "gameTagget lifts the blocker at 2.5 s";
  tap(cell); // closes the level-target tip shown in its place
  EXPECT_EQ(layer.popupNode->getChildrenCount(), 0U);
  // The tap that closes the tip is used up by it and must not mark a piece as well.
  EXPECT_FALSE(layer.grid[0]->getIsNeedRemove());
  tap(cell);
  EXPECT_TRUE(layer.grid[0]->getIsNeedRemove()) << "the same tap now reaches the board";
}

TEST_F(PlayLayerTest, CurrentPlayLayerFollowsTheLatestSceneAndClearsOnDestruction) {
  game::PlayLayer* layer = startPlay();
  ASSERT_EQ(game::currentPlayLayer, layer);
  {
    // The reference held here keeps the second scene alive through the drain. Without it the pool
    // would let go of the scene and the pointer could not be checked while the layer lives.
    engine::RefPtr<engine::Scene> other = game::PlayLayer::createScene();
    ASSERT_NE(game::currentPlayLayer, layer);
    game::PlayLayer* second = game::currentPlayLayer;
    engine::AutoreleasePool::instance().drain();
    EXPECT_EQ(game::currentPlayLayer, second) << "still alive: held by the test";
  }
  // The second layer died with its scene; the first one stays but is no longer current.
  engine::AutoreleasePool::instance().drain();
  // When the current layer dies the pointer becomes null. It does not return to the first layer,
  // although that one is still alive.
  EXPECT_EQ(game::currentPlayLayer, nullptr);

  game::PlayLayer* third = startPlay();
  ASSERT_NE(third, nullptr);
  // The old scene stays alive during the cross-fade, so its layer is still current after 0.25 s.
  // By 0.75 s the fade is over and the layer has been destroyed.
  stage().replaceScene(engine::Scene::create());
  advance(0.25);
  EXPECT_EQ(game::currentPlayLayer, third) << "alive while it fades out";
  advance(0.5);
  EXPECT_EQ(game::currentPlayLayer, nullptr);
}

TEST_F(PlayLayerTest, KindsOutsideTheDataModelLeaveTheCellEmpty) {
  test_support::BoardKinds cells = test_support::parseBoard("B G . R\nd G B Y");
  // The picture's lower line is row 0, so this replaces a G there and the next line a G in row 1.
  // Cell 109 was empty before. Seven drawn pieces minus two leave the five expected below.
  cells[1] = 12;           // row 0, col 1
  cells[10 + 1] = -7;      // row 1, col 1
  cells[109] = 2147483647; // row 10, col 9
  writeLevel(1, test_support::levelXml(1, 0, cells));
  game::PlayLayer& layer = *startPlay();
  runUntilPlayable();
  EXPECT_EQ(layer.grid[1], nullptr);
  EXPECT_EQ(layer.grid[11], nullptr);
  EXPECT_EQ(layer.grid[109], nullptr);
  EXPECT_EQ(pieceCount(layer), 5U);
  // Each bad cell is logged with file, row, column and value, so a faulty level can be corrected
  // without searching for the place.
  EXPECT_TRUE(log_.contains("level 001.xml: cell (row 0, col 1) has kind 12"));
  EXPECT_TRUE(log_.contains("level 001.xml: cell (row 1, col 1) has kind -7"));
  EXPECT_TRUE(log_.contains("level 001.xml: cell (row 10, col 9) has kind 2147483647"));
  // Treated as a gap, a bad cell ends the row's landing sounds like an empty one.
  EXPECT_TRUE(layer.grid[0]->getIsMusic());
  EXPECT_FALSE(layer.grid[2]->getIsMusic());
  EXPECT_FALSE(layer.grid[3]->getIsMusic());
}

TEST_F(PlayLayerTest, MissingAssetsAndLevelFileDoNotCrash) {
  // The search path leads to the temporary folder alone, where this test writes no level. The
  // caches have to be emptied too, since frames and textures already loaded would still be found
  // without their files.
  engine::AssetLookup::instance().setSearchPaths({temp_.path().string()});
  engine::SpriteFrameCache::instance().removeAllSpriteFrames();
  engine::TextureCache::instance().removeAllTextures();
  game::PlayLayer& layer = *startPlay();
  runUntilPlayable();
  // Missing level data leaves every cell at kind 0, which is a blue piece and not a gap, so all 10
  // x 11 cells are filled.
  EXPECT_EQ(pieceCount(layer), 110U) << "no level data: a board of blue pieces";
  EXPECT_EQ(layer.levelData[0], 0);
  EXPECT_TRUE(log_.contains("001.xml"));
  // One more second lets running actions and timers work with the missing images, so a late access
  // would show up here as well.
  advance(1.0);
}

} // namespace
