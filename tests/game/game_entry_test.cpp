// What the runner reaches through game_entry.h: cell positions and the play dump.

#include "app/game_entry.h"
#include "engine/log.h"
#include "engine/settings_store.h"
#include "play/node_tags.h"
#include "play/play_layer.h"
#include "play/quobi_sprite.h"
#include "support/game_fixture.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using test_support::GameFixture;

// Starts no play scene by itself, so a test that needs one first writes the settings and level it
// depends on and then calls startPlay().
class GameEntryTest : public GameFixture {};

TEST_F(GameEntryTest, NothingWithoutAPlayLayer) {
  EXPECT_FALSE(game::cellWorldPosition(0, 0).has_value());
  EXPECT_FALSE(game::dumpPlay().has_value());
  EXPECT_EQ(game::windowTitle(), "Quobiland");
  engine::LogCapture log;
  game::pressBack();
  EXPECT_TRUE(log.contains("back key: no play scene; nothing to pause"));
}

TEST_F(GameEntryTest, CellsOutsideTheBoardHaveNoPosition) {
  startPlay();
  // The board has 11 rows and 10 columns, so rows run 0 to 10 and columns 0 to 9. Each pair is one
  // step past a different edge: row 11, column 10, row -1, column -1.
  for (auto [row, col] : {std::pair{11, 0}, {0, 10}, {-1, 0}, {0, -1}}) {
    EXPECT_FALSE(game::cellWorldPosition(row, col).has_value()) << row << " " << col;
  }
}

TEST_F(GameEntryTest, TitleNamesTheLevelPlayed) {
  // The stored index counts from 0 and the level files from 1, so 6 selects the file written as
  // level 7.
  engine::SettingsStore::instance().setIntegerForKey("curLevel", 6);
  writeLevel(7, 1, 100, "B B");
  startPlay();
  EXPECT_EQ(game::windowTitle(), "Quobiland - level 7");
}

TEST_F(GameEntryTest, BackKeyPausesOnlyAnUncoveredBoard) {
  writeLevel(1, 1, 100, "B B G");
  startPlay();
  // The level goal covers the board until it is tapped away.
  advance(5);
  // Without a popup here the first press would take the pausing path, and the covered case would
  // go untested.
  ASSERT_GT(play().popupNode->getChildrenCount(), 0U);
  {
    engine::LogCapture log;
    game::pressBack();
    EXPECT_TRUE(log.contains("back key: a popup covers the board; nothing to pause"));
  }
  runUntilPlayable();
  ASSERT_EQ(play().popupNode->getChildrenCount(), 0U);
  {
    engine::LogCapture log;
    game::pressBack();
    // The refusals and the resume log a line starting with "back key:", so its absence tells that
    // this press took the pausing path.
    EXPECT_FALSE(log.contains("back key:")) << "it reached the pause button's handler";
  }
  advance(1);
  const engine::Node* panel = play().popupNode->getChildByTag(game::kPopupTag);
  ASSERT_NE(panel, nullptr);
  ASSERT_EQ(panel->getDebugFrameName(), "pause_bg.png");

  // A second back in the pause menu resumes, as its continue button does.
  engine::LogCapture log;
  game::pressBack();
  EXPECT_TRUE(log.contains("back key: play resumes"));
  advance(2);
  EXPECT_EQ(play().popupNode->getChildrenCount(), 0U);
  EXPECT_TRUE(play().touchEnabled);
}

TEST_F(GameEntryTest, BackKeyLeavesAnOpenShopAlone) {
  writeLevel(1, 1, 100, "B B G");
  startPlay();
  runUntilPlayable();
  // The shop does not hang under popupNode, which stays empty below, so an empty popupNode alone
  // does not mean that the board is uncovered.
  play().buyPropLayer(1);
  engine::LogCapture log;
  game::pressBack();
  advance(1);
  EXPECT_TRUE(log.contains("back key: the shop covers the board; nothing to pause"));
  EXPECT_EQ(play().popupNode->getChildrenCount(), 0U) << "no pause panel under the shop";
}

TEST_F(GameEntryTest, CellWorldPositionIsPositionOfItemInWorldSpace) {
  game::PlayLayer& layer = *startPlay();
  // With this offset a local point (x, y) must come out as (x + 30, y - 20); at the origin a
  // missing conversion would pass unnoticed.
  layer.setPosition({30, -20}); // so that the conversion is not the identity
  for (auto [row, col] : {std::pair{0, 0}, {10, 9}, {4, 7}}) {
    const auto world = game::cellWorldPosition(row, col);
    ASSERT_TRUE(world.has_value());
    const engine::Vec2 local = layer.positionOfItem(row, col);
    EXPECT_FLOAT_EQ(world->x, local.x + 30);
    EXPECT_FLOAT_EQ(world->y, local.y - 20);
  }
}

TEST_F(GameEntryTest, DumpHasEveryFieldTheBoardAndTheMarks) {
  // The last text line is the bottom row, row 0. So B, G, R land in cells 0 to 2 as 0, 1, 3, and d
  // lands in row 1, column 0, as 6.
  writeLevel(1, 2, 3, "d . .\nB G R");
  startPlay();
  runUntilPlayable();
  // Selects cell 1, the G in row 0, so that exactly one mark is expected in the dump.
  play().grid[1]->setSelected();

  const auto dump = game::dumpPlay();
  ASSERT_TRUE(dump.has_value());
  const nlohmann::json& d = *dump;
  for (const char* field :
       {"gridWidth",     "gridHeight",    "gridLeft",      "gridBottom",    "touchEnabled",
        "visibleSize",   "visibleOrigin", "levelIndex",    "bombCount",     "rocketCount",
        "colorfulCount", "score",         "overStarted",   "selectedCount", "bonusLeft",
        "removeTimer",   "rescuedCount",  "targetReached", "activeProp",    "shopOfferCount",
        "tipPending",    "goodShown"}) {
    EXPECT_TRUE(d.contains(field)) << field;
  }
  EXPECT_EQ(d["gridWidth"], 10);
  EXPECT_EQ(d["touchEnabled"], true);
  EXPECT_EQ(d["bonusLeft"], 10);
  EXPECT_FLOAT_EQ(d["gridLeft"].get<float>(), play().gridLeft);
  EXPECT_EQ(d["visibleSize"]["h"], 1280);

  // Two header values come before the 11 * 10 cells, which makes 112. Cell i is therefore at index
  // 2 + i, and the d in cell 10 is at index 12.
  ASSERT_EQ(d["levelData"].size(), 112U);
  EXPECT_EQ(d["levelData"][0], 2);
  EXPECT_EQ(d["levelData"][1], 3);
  EXPECT_EQ(d["levelData"][2 + 10], 6);
  EXPECT_EQ(d["levelData"][2 + 11], -1);

  ASSERT_EQ(d["grid"].size(), 110U);
  ASSERT_EQ(d["marked"].size(), 110U);
  // Covers row 0 and the first two cells of row 1; a dot in the level text and a cell the text
  // leaves out both read -1.
  const int expectedGrid[] = {0, 1, 3, -1, -1, -1, -1, -1, -1, -1, 6, -1};
  for (std::size_t i = 0; i < std::size(expectedGrid); ++i)
    EXPECT_EQ(d["grid"][i], expectedGrid[i]) << i;
  EXPECT_EQ(d["grid"][109], -1);
  // Checks the unmarked cells too, so a dump that marks more than the selected cell fails.
  for (std::size_t i = 0; i < 110; ++i)
    EXPECT_EQ(d["marked"][i], i == 1) << i;
}

} // namespace
