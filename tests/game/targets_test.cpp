// The level target: its tip at the start of a level, the rescue of animals in rescue levels,
// the one-time celebration, and the closing of the board after a rescue or the celebration.

#include "engine/label.h"
#include "engine/layer.h"
#include "engine/menu.h"
#include "engine/settings_store.h"
#include "engine/sprite.h"
#include "play/node_tags.h"
#include "support/move_fixture.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using moves_test::digitRowValue;
using moves_test::framesAt;
using moves_test::MoveFixture;
using moves_test::nodesWithFrame;

// --- The level-target tip ----------------------------------------------------------------------

struct TipCase {
  const char* name;
  int type;
  int target;
  int levelIndex;
  const char* picture; // the picture at (540, its height / 2) on the panel
  const char* text;    // the rescue sentence, "" for none
  int digits;          // the digit row's value, -1 for none
  bool propsPicture;   // "daojutishi-2.png"
  bool closesItself;
};

void PrintTo(const TipCase& c, std::ostream* os) { *os << c.name; }

/// Nodes under `root` whose frame name starts with `prefix`.
std::size_t nodesNamed(engine::Node* root, const std::string& prefix) {
  std::size_t n = 0;
  for (const auto& child : root->getChildren()) {
    if (child->getDebugFrameName().rfind(prefix, 0) == 0) ++n;
    n += nodesNamed(child.get(), prefix);
  }
  return n;
}

class TipTest : public test_support::GameFixture, public ::testing::WithParamInterface<TipCase> {
protected:
  /// Starts level `levelIndex` + 1 and steps until the tip replaces the start blocker.
  game::PlayLayer& startTip(int type, int target, int levelIndex) {
    engine::SettingsStore::instance().setIntegerForKey("curLevel", levelIndex);
    writeLevel(levelIndex + 1, type, target, "B B G\nG Y Y");
    startPlay();
    runUntilBoardFilled();
    engine::Audio::instance().clearRecords();
    for (int frame = 0; frame < 200 && !tipShown(); ++frame)
      advanceFrames(1);
    EXPECT_TRUE(tipShown());
    return play();
  }

  [[nodiscard]] std::size_t effects(const std::string& file) const {
    return audio("effect", file).size();
  }

  [[nodiscard]] bool tipShown() const {
    return !play().popupNode->getChildren().empty() &&
           dynamic_cast<engine::LayerColor*>(play().popupNode->getChildren()[0].get()) != nullptr;
  }

  [[nodiscard]] engine::Node* panel() const {
    for (const auto& child : play().popupNode->getChildren()) {
      if (child->getDebugFrameName() == "target_bg.png") return child.get();
    }
    return nullptr;
  }
};

TEST_P(TipTest, EachTypeShowsItsTargetAndClosesAsItShould) {
  const TipCase& c = GetParam();
  game::PlayLayer& layer = startTip(c.type, c.target, c.levelIndex);
  const float w = layer.visibleSize.width;
  const float h = layer.visibleSize.height;
  EXPECT_EQ(effects("exit.mp3"), 1U);

  ASSERT_EQ(layer.popupNode->getChildrenCount(), 2U);
  auto* shade = dynamic_cast<engine::LayerColor*>(layer.popupNode->getChildren()[0].get());
  ASSERT_NE(shade, nullptr);
  EXPECT_EQ(shade->getOpacity(), 180);
  EXPECT_EQ(shade->getContentSize(), layer.visibleSize);
  ASSERT_EQ(shade->getChildrenCount(), 1U);
  auto* menu = dynamic_cast<engine::Menu*>(shade->getChildren()[0].get());
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->getChildrenCount(), 1U);
  EXPECT_EQ(menu->getChildren()[0]->getContentSize(), layer.visibleSize) << "the tap catcher";

  engine::Node* board = panel();
  ASSERT_NE(board, nullptr);
  EXPECT_EQ(board->getLocalZOrder(), 20);
  const float pw = board->getContentSize().width;
  const float ph = board->getContentSize().height;
  EXPECT_EQ(board->getPosition(), (engine::Vec2{w + pw / 2, h - 500}));

  std::vector<engine::Node*> pictures = nodesWithFrame(board, c.picture);
  ASSERT_EQ(pictures.size(), 1U);
  EXPECT_EQ(pictures[0]->getPosition(),
            (engine::Vec2{540, pictures[0]->getContentSize().height / 2}));
  std::vector<engine::Node*> props = nodesWithFrame(board, "daojutishi-2.png");
  ASSERT_EQ(props.size(), c.propsPicture ? 1U : 0U);
  if (c.propsPicture) {
    EXPECT_EQ(props[0]->getAnchorPoint(), (engine::Vec2{0, 0.5F}));
    EXPECT_EQ(props[0]->getPosition(), (engine::Vec2{0, ph / 2 + 80}));
  }
  engine::Label* sentence = nullptr;
  engine::Node* digitRow = nullptr;
  for (const auto& child : board->getChildren()) {
    if (auto* label = dynamic_cast<engine::Label*>(child.get())) sentence = label;
    if (child->getLocalZOrder() == 1 && digitRowValue(child.get()) >= 0) digitRow = child.get();
  }
  if (c.text[0] != '\0') {
    ASSERT_NE(sentence, nullptr);
    EXPECT_EQ(sentence->getString(), c.text);
    EXPECT_EQ(sentence->getLocalZOrder(), game::kOverlayZ);
    EXPECT_EQ(sentence->getAnchorPoint(), (engine::Vec2{0, 0.5F}));
    EXPECT_EQ(sentence->getPosition(), (engine::Vec2{50, ph / 2 + 80}));
  } else {
    EXPECT_EQ(sentence, nullptr);
  }
  if (c.digits >= 0) {
    ASSERT_NE(digitRow, nullptr);
    EXPECT_EQ(digitRowValue(digitRow), c.digits);
    EXPECT_EQ(digitRow->getPosition(),
              (engine::Vec2{190 + static_cast<float>(digitRow->getTag() - 1) * 16, 220}));
    EXPECT_FLOAT_EQ(digitRow->getScale(), 0.8F);
    EXPECT_EQ(nodesWithFrame(board, "target-x.png")[0]->getPosition(), (engine::Vec2{200, 280}));
    EXPECT_EQ(nodesWithFrame(board, "score_down.png")[0]->getPosition(), (engine::Vec2{200, 220}));
  } else {
    EXPECT_EQ(digitRow, nullptr);
  }

  // In from the right, then a shake.
  advance(0.5);
  EXPECT_FLOAT_EQ(board->getPositionX(), w / 2);
  advance(0.15);
  EXPECT_FLOAT_EQ(board->getPositionX(), w / 2 + 40);
  advance(0.15);
  EXPECT_FLOAT_EQ(board->getPositionX(), w / 2);
  EXPECT_EQ(effects("exit.mp3"), c.type == 1 && c.levelIndex == 0 ? 2U : 1U)
      << "the first level's tip plays it again after the shake";

  if (c.closesItself) {
    advance(2.5 - 1.0 / 60);
    EXPECT_TRUE(tipShown());
    advanceFrames(1);
    EXPECT_EQ(layer.popupNode->getChildrenCount(), 0U) << "gone 3.3 s after it began";
    EXPECT_EQ(effects("exit.mp3"), 2U) << "played as it leaves";
    return;
  }
  advance(10);
  EXPECT_TRUE(tipShown()) << "waits for a tap";
  tap(w / 2, 100);
  EXPECT_EQ(layer.popupNode->getChildrenCount(), 0U);
  tap(cellCentre(1, 0));
  EXPECT_EQ(layer.selectedCount, 2) << "the board takes taps now";
}

INSTANTIATE_TEST_SUITE_P(
    Levels, TipTest,
    ::testing::Values(TipCase{"ScoreLevel", 1, 12000, 1, "target_pic.png", "", 12000, false, true},
                      TipCase{"ScoreLevelOneDigit", 1, 7, 6, "target_pic.png", "", 7, false, true},
                      TipCase{"FirstLevel", 1, 500, 0, "target_pic.png", "", -1, true, false},
                      TipCase{"RescueLevel", 2, 3, 0, "target_pic2.png",
                              "The rescue of the 3\npoultry\nyou will level up", -1, false, false},
                      TipCase{"OtherTypeReadsLikeARescue", 0, 5000, 2, "target_pic2.png",
                              "The rescue of the 5000\npoultry\nyou will level up", -1, false,
                              false}),
    [](const ::testing::TestParamInfo<TipCase>& test) { return std::string(test.param.name); });

class TipClosingTest : public TipTest {};

TEST_F(TipClosingTest, TheRatingPromptFollowsOnlyOnItsFiveLevels) {
  for (int levelIndex : {4, 9, 15, 21, 30, 5, 0, 39}) {
    SCOPED_TRACE(levelIndex);
    log_.clear();
    game::PlayLayer& layer = startTip(2, 3, levelIndex);
    tap(layer.visibleSize.width / 2, 100);
    const bool rating = levelIndex == 4 || levelIndex == 9 || levelIndex == 15 ||
                        levelIndex == 21 || levelIndex == 30;
    EXPECT_EQ(nodesWithFrame(layer.popupNode, "doyoulikeit.png").size(), rating ? 1U : 0U);
    EXPECT_EQ(layer.popupNode->getChildrenCount(), rating ? 2U : 0U) << "overlay and prompt";
    EXPECT_EQ(layer.tipPending, !rating);
  }
}

// --- Rescue ------------------------------------------------------------------------------------

class RescueTest : public MoveFixture {
protected:
  /// Confirms the group at (row, col).
  void playMove(int row, int col) {
    tapCell(row, col);
    ASSERT_FALSE(markedCells().empty());
    tapCell(row, col);
  }

  /// Frames until the board takes taps again; -1 after 20 s.
  int untilEnabled() {
    return framesUntil([&] { return play().touchEnabled; }, 1200);
  }
};

TEST_F(RescueTest, AnAnimalOnTheBottomRowIsRescuedAndItsColumnClosed) {
  game::PlayLayer& layer = startBoard("d\nB B G G", 2, 3);
  EXPECT_EQ(layer.targetLabel->getString(), "3");
  playMove(0, 0);
  advance(0.9);
  ASSERT_EQ(board(), test_support::normalizeBoard("d G G"));
  ASSERT_TRUE(layer.isScheduled("removeDoc"));

  advance(0.3);
  EXPECT_EQ(layer.rescuedCount, 1);
  EXPECT_EQ(layer.targetLabel->getString(), "2");
  EXPECT_EQ(board(), test_support::normalizeBoard(". G G"));
  EXPECT_EQ(effects("dog.mp3"), 1U);
  EXPECT_EQ(nodesWithFrame(&layer, "romve_0.png").size(), 1U) << "a rescued animal bursts";
  EXPECT_FALSE(layer.isScheduled("removeDoc"));
  EXPECT_FALSE(layer.touchEnabled);

  // 2 s later the column closing and the settle check; nothing stood above the dog, so no fall.
  EXPECT_EQ(untilEnabled(), framesAt(2.0));
  EXPECT_EQ(board(), test_support::normalizeBoard("G G"));
  advance(0.4);
  EXPECT_TRUE(boardConsistent());
  EXPECT_EQ(layer.targetReached, 0);
}

TEST_F(RescueTest, TwoAnimalsGoInOneTickLeftFirst) {
  game::PlayLayer& layer = startBoard("d p\nB B G G", 2, 5);
  playMove(0, 0);
  advance(1.2);
  EXPECT_EQ(layer.rescuedCount, 2);
  EXPECT_EQ(layer.targetLabel->getString(), "3") << "down by 2 in one tick";
  std::vector<std::string> order;
  for (const auto& record : audio("effect")) {
    if (record.file == "dog.mp3" || record.file == "pig.mp3") order.push_back(record.file);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"dog.mp3", "pig.mp3"}));
  ASSERT_GE(untilEnabled(), 0);
  EXPECT_EQ(board(), test_support::normalizeBoard("G G"));
}

TEST_F(RescueTest, MoreRescuedThanTheTargetLeavesTheLabelAtZero) {
  game::PlayLayer& layer = startBoard("d p\nB B G G", 2, 1);
  playMove(0, 0);
  advance(1.2);
  EXPECT_EQ(layer.rescuedCount, 2);
  EXPECT_EQ(layer.targetLabel->getString(), "0");
  EXPECT_EQ(layer.targetReached, 1);
  EXPECT_EQ(effects("targetComplite.mp3"), 1U);
}

TEST_F(RescueTest, TheRescueThatReachesTheTargetGivesTheBoardBackAndTheCelebrationCloses) {
  game::PlayLayer& layer = startBoard("d\nB B G G", 2, 1);
  playMove(0, 0);
  advance(1.2); // the rescue tick
  EXPECT_EQ(layer.targetReached, 1);
  EXPECT_TRUE(layer.isScheduled("removeDoc")) << "the tick that reached the target stays";
  advance(0.3);
  EXPECT_TRUE(layer.touchEnabled) << "its next run finds no animal";
  EXPECT_FALSE(layer.isScheduled("removeDoc"));
  EXPECT_EQ(board(), test_support::normalizeBoard(". G G")) << "the gap is still open";

  advance(3.2 - 1.0 / 60); // one frame before the celebration's 3.5 s
  EXPECT_EQ(log_.count("moveCol 2lastCol"), 1U);
  advanceFrames(1);
  EXPECT_EQ(log_.count("moveCol 2lastCol"), 2U) << "the closing, with no fall step first";
  EXPECT_TRUE(layer.touchEnabled);
  EXPECT_EQ(board(), test_support::normalizeBoard("G G"));
  advance(0.4);
  EXPECT_TRUE(boardConsistent());
}

TEST_F(RescueTest, AnAnimalOnTheBottomRowOfAScoreLevelIsNeverRescued) {
  game::PlayLayer& layer = startBoard("d\nB B G G", 1, 100000);
  playMove(0, 0);
  ASSERT_GE(untilEnabled(), 0);
  advance(5);
  EXPECT_EQ(layer.rescuedCount, 0);
  EXPECT_EQ(layer.targetLabel->getString(), "100000");
  EXPECT_EQ(board(), test_support::normalizeBoard("d G G"));
  EXPECT_EQ(effects("dog.mp3"), 0U);
  EXPECT_FALSE(layer.isScheduled("removeDoc"));
}

// Without the fall step after a rescue, the column closing would shift the reds over the
// green and the yellow left standing above the rescued dog, losing them from the grid.
TEST_F(RescueTest, PiecesAboveARescuedAnimalFallBeforeTheColumnsClose) {
  game::PlayLayer& layer = startBoard("Y R\n"
                                      "G R\n"
                                      "d R\n"
                                      "B B",
                                      2, 5);
  playMove(0, 0);
  advance(1.2);
  ASSERT_EQ(layer.rescuedCount, 1);
  ASSERT_GE(untilEnabled(), 0);
  EXPECT_EQ(board(), test_support::normalizeBoard(". R\nY R\nG R"));
  advance(0.4);
  EXPECT_TRUE(boardConsistent());
}

TEST_F(RescueTest, AnAnimalThatFallsOntoTheBottomRowIsRescuedInTurn) {
  game::PlayLayer& layer = startBoard("G R\n"
                                      "p R\n"
                                      "d R\n"
                                      "B B",
                                      2, 5);
  playMove(0, 0);
  ASSERT_GE(untilEnabled(), 0);
  EXPECT_EQ(layer.rescuedCount, 2);
  EXPECT_EQ(layer.targetLabel->getString(), "3");
  EXPECT_EQ(board(), test_support::normalizeBoard(". R\n. R\nG R"));
  advance(0.4);
  EXPECT_TRUE(boardConsistent());
}

// --- The celebration ---------------------------------------------------------------------------

class CelebrationTest : public RescueTest {};

TEST_F(CelebrationTest, RunsOnceWithItsBannerRunnerAndStars) {
  game::PlayLayer& layer = startBoard("B B G G R R");
  const float w = layer.visibleSize.width;
  const float h = layer.visibleSize.height;
  EXPECT_TRUE(layer.successTarget());
  EXPECT_FALSE(layer.successTarget()) << "once per play scene";
  EXPECT_EQ(layer.targetReached, 1);
  EXPECT_EQ(effects("targetComplite.mp3"), 1U);

  const std::vector<engine::Node*> banners = nodesWithFrame(&layer, "success_1.png");
  ASSERT_EQ(banners.size(), 1U);
  engine::Node* banner = banners[0];
  const float bw = banner->getContentSize().width;
  EXPECT_EQ(banner->getParent(), &layer);
  EXPECT_EQ(banner->getLocalZOrder(), 10);
  EXPECT_EQ(banner->getAnchorPoint(), (engine::Vec2{0.5F, 0.8F}));
  EXPECT_EQ(banner->getPosition(), (engine::Vec2{w + bw / 2, h - 400}));
  ASSERT_EQ(banner->getChildrenCount(), 1U);
  engine::Node* word = banner->getChildren()[0].get();
  EXPECT_EQ(word->getDebugFrameName(), "success_0.png");

  const std::vector<engine::Node*> runners = nodesWithFrame(&layer, "ox-0.png");
  ASSERT_EQ(runners.size(), 1U);
  engine::Node* runner = runners[0];
  const float ow = runner->getContentSize().width;
  EXPECT_EQ(runner->getLocalZOrder(), game::kOverlayZ);
  EXPECT_EQ(runner->getPosition(), (engine::Vec2{w + ow / 2, h - 550}));

  struct Star {
    engine::Vec2 at;
    double wait;
  };
  const Star stars[] = {
      {{w / 3 - 10, h - 500}, 0.8}, {{w / 1.5F, h - 450}, 1.4}, {{w / 4, h - 800}, 2.0}};
  const std::vector<engine::Node*> starNodes = nodesWithFrame(&layer, "star_0.png");
  ASSERT_EQ(starNodes.size(), 3U);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(starNodes[i]->getPosition(), stars[i].at);
    EXPECT_EQ(starNodes[i]->getOpacity(), 0);
    EXPECT_EQ(starNodes[i]->getLocalZOrder(), game::kOverlayZ);
  }

  advance(0.15);
  EXPECT_EQ(word->getOpacity(), 0) << "the word blinks";
  EXPECT_EQ(runner->getDebugFrameName(), "ox-1.png");
  advance(0.35);
  EXPECT_FLOAT_EQ(banner->getPositionX(), w / 2);
  EXPECT_FLOAT_EQ(runner->getPositionX(), w / 2);
  advance(0.4); // 0.9 s: the first star shows
  EXPECT_EQ(starNodes[0]->getOpacity(), 255);
  EXPECT_EQ(starNodes[1]->getOpacity(), 0);
  advance(2.1); // 3.0 s
  EXPECT_EQ(banner->getPosition(), layer.positionOfItem(-1, 1));
  EXPECT_FLOAT_EQ(banner->getScale(), 0.5F);
  EXPECT_EQ(banner->getChildrenCount(), 0U) << "the blinking word is gone";
  EXPECT_EQ(nodesNamed(&layer, "ox-"), 0U) << "the runner is gone";
  advance(0.5); // 3.5 s: stars done (the last at 2.0 + 1.5), the board is settled
  EXPECT_TRUE(nodesWithFrame(&layer, "star_6.png").empty());
  EXPECT_TRUE(layer.touchEnabled) << "a settled board with moves left is not taken";
  EXPECT_EQ(log_.count("moveCol"), 0U) << "nothing to close";
  advance(10);
  EXPECT_EQ(nodesWithFrame(&layer, "success_1.png").size(), 1U) << "parked for good";
}

TEST_F(CelebrationTest, ScoreBeyondTheTargetDoesNotCelebrateAgain) {
  game::PlayLayer& layer = startBoard("B B G G R R Y Y", 1, 20);
  for (int move = 0; move < 3; ++move) {
    playMove(0, 0);
    ASSERT_GE(untilEnabled(), 0);
    advance(0.5);
  }
  EXPECT_EQ(layer.score, 60);
  EXPECT_EQ(effects("targetComplite.mp3"), 1U);
  EXPECT_EQ(nodesWithFrame(&layer, "success_1.png").size(), 1U);
}

// Without the guard, the closing 3.5 s after the celebration would close columns while the
// second move still removes its reds, writing the shifted pieces over those of column 0.
TEST_F(CelebrationTest, ItsDelayedClosingLeavesAMoveInProgressAlone) {
  game::PlayLayer& layer = startBoard("G Y G Y G Y G Y G Y\n"
                                      "B B G Y G Y G Y G Y\n"
                                      "R R R R R R R R R R",
                                      1, 20);
  playMove(1, 0); // the pair; its points reach the target 1.0 s from now
  advance(3.9);
  ASSERT_EQ(layer.targetReached, 1);
  ASSERT_TRUE(layer.touchEnabled);
  tapCell(0, 0);
  ASSERT_EQ(layer.selectedCount, 10);
  advance(0.1);
  tapCell(0, 0); // 4.0 s: the reds go from 4.1 to 5.0 s; the celebration's closing is due at 4.5

  int enabled = -1;
  for (int frame = 1; frame <= framesAt(2.0) && enabled < 0; ++frame) {
    advanceFrames(1);
    if (layer.touchEnabled) enabled = frame;
  }
  EXPECT_EQ(enabled, framesAt(1.7)) << "only the move's own settle check gives the board back";
  EXPECT_EQ(log_.count("moveCol 2lastCol"), 2U) << "one settle check per move";
  advance(0.4);
  EXPECT_TRUE(boardConsistent());
  EXPECT_EQ(board(), test_support::normalizeBoard(". . G Y G Y G Y G Y\n"
                                                  "G Y G Y G Y G Y G Y"));
}

// The rescue that reached the target gave the board back without a settle check; with no gap
// left to close, the celebration's closing still has the dead board decided.
TEST_F(CelebrationTest, ItsDelayedClosingDecidesADeadBoardTheRescueLeft) {
  game::PlayLayer& layer = startBoard(". . d\nG Y B B", 2, 1);
  playMove(0, 2);
  advance(1.5);
  ASSERT_EQ(layer.targetReached, 1);
  ASSERT_TRUE(layer.touchEnabled);
  ASSERT_EQ(board(), test_support::normalizeBoard("G Y"));
  EXPECT_FALSE(layer.overStarted);
  advance(3.5);
  EXPECT_TRUE(layer.overStarted) << "the level ends: the target is reached";
  advance(1.2);
  EXPECT_EQ(outcomeShown(), "won");
}

// --- The end of a level whose target is reached ------------------------------------------------

struct EndStep {
  int prop; // 0: play the group at the cell; 1-3: drop that prop on it; -1: close the shop
  int row;
  int col;
  double then; // seconds to wait afterwards
};

struct EndCase {
  const char* name;
  int type;
  int target;
  const char* picture;
  int bombs, rockets, colorfuls;
  std::vector<EndStep> steps;
  int score; // at the end, with the clear bonus
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class LevelEndTest : public RescueTest, public ::testing::WithParamInterface<EndCase> {};

// However the target is reached, and whichever of the settle check and the celebration comes
// first, a dead board then ends the level: owned props point at nothing to win.
TEST_P(LevelEndTest, ADeadBoardWithTheTargetReachedIsWon) {
  const EndCase& c = GetParam();
  game::PlayLayer& layer = startBoard(c.picture, c.type, c.target);
  layer.bombCount = c.bombs;
  layer.rocketCount = c.rockets;
  layer.colorfulCount = c.colorfuls;
  for (const EndStep& step : c.steps) {
    if (step.prop == -1) {
      ASSERT_EQ(shopOffer(), 1) << "the dead board offered the shop";
      layer.PropLayerRemove();
    } else if (step.prop == 0) {
      playMove(step.row, step.col);
    } else {
      dropProp(step.prop, step.row, step.col);
    }
    advance(step.then);
  }
  EXPECT_GE(framesUntil([&] { return outcomeShown() == "won"; }, framesAt(15)), 0)
      << "the level never ends";
  EXPECT_TRUE(layer.overStarted);
  EXPECT_EQ(pieceCount(), 0);
  EXPECT_EQ(layer.score, c.score);
  EXPECT_NE(outcomeShown(), "notice");
}

INSTANTIATE_TEST_SUITE_P(
    Targets, LevelEndTest,
    ::testing::Values(
        // The pair's settle check finds the board dead before its points arrive.
        EndCase{"LastMoveWithPropsOwned", 1, 10, "0 0 1 2 3", 1, 1, 1, {{0, 0, 0, 0}}, 2120},
        // Without props that check offers the shop; closed after the points arrived, the
        // decision runs again and ends the level.
        EndCase{"LastMoveWithoutProps",
                1,
                10,
                "0 0 1 2 3",
                0,
                0,
                0,
                {{0, 0, 0, 1.5}, {-1, 0, 0, 0}},
                2120},
        EndCase{"LastMoveByARescue", 2, 1, "d\nB B G", 1, 1, 1, {{0, 0, 0, 0}}, 2720},
        // The bomb empties the board, the dog falls and is rescued; one bomb is left.
        EndCase{"APropEmptiesTheBoardWithMoreOfItLeft",
                2,
                1,
                "6\n1 . . . . 3 3",
                2,
                0,
                0,
                {{0, 0, 5, 2.0}, {1, 0, 0, 0}},
                3025},
        EndCase{"TargetReachedEarlierBoardDiesLater",
                1,
                20,
                "B B G G R",
                1,
                1,
                1,
                {{0, 0, 0, 5.0}, {0, 0, 0, 0}},
                2740}),
    [](const ::testing::TestParamInfo<EndCase>& test) { return std::string(test.param.name); });

// The celebration's closing comes 3.5 s after the points reached the target, with no fall step
// before its settle check: the countdown starts then and takes a piece every 0.2 s.
TEST_F(LevelEndTest, TheCountdownFollowsTheCelebrationByItsOwnDelay) {
  game::PlayLayer& layer = startBoard("0 0 1 2 3", 1, 10);
  layer.bombCount = 1;
  playMove(0, 0);
  const int first = framesUntil([&] { return pieceCount() < 3; }, framesAt(10));
  EXPECT_EQ(first, framesAt(1.0 + 3.5 + 0.2));
  ASSERT_NE(layer.bonusSprite, nullptr);
  std::vector<int> shown;
  auto bonusShown = [&] { return digitRowValue(layer.bonusSprite->getChildren().at(0).get()); };
  shown.push_back(bonusShown());
  advance(0.2);
  shown.push_back(bonusShown());
  advance(0.2);
  shown.push_back(bonusShown());
  EXPECT_EQ(shown, (std::vector<int>{1800, 1600, 1400}));
  EXPECT_EQ(pieceCount(), 0);
  advance(0.2);
  EXPECT_EQ(layer.score, 2120);
  EXPECT_EQ(framesUntil([&] { return outcomeShown() == "won"; }), framesAt(0.5));
}

// A prop held over the board when the closing comes, then let go over an empty cell, leaves the
// board dead and the target reached: the closing waits for the drag and the level still ends.
TEST_F(LevelEndTest, AClosingThatMeetsADragWaitsForIt) {
  game::PlayLayer& layer = startBoard("0 0 1 2 3", 1, 10);
  layer.bombCount = layer.rocketCount = layer.colorfulCount = 1;
  playMove(0, 0);
  advance(4.3);
  touchDown(propButtonCentre(game::kBomb));
  touchMove(cellCentre(5, 5));
  advance(0.5); // past the closing
  EXPECT_FALSE(layer.overStarted);
  touchUp(cellCentre(5, 5));
  EXPECT_EQ(layer.bombCount, 1) << "nothing was hit";
  EXPECT_GE(framesUntil([&] { return outcomeShown() == "won"; }, framesAt(10)), 0)
      << "the level never ends";
  EXPECT_EQ(layer.score, 2120);
}

// A marked group is the move left on the board: with nothing to close, the closing leaves the
// marks and the hint line as they are and the group can still be confirmed.
TEST_F(LevelEndTest, TheClosingLeavesAMarkedGroupOnASettledBoard) {
  game::PlayLayer& layer = startBoard("B B G G R", 1, 20);
  layer.bombCount = 1;
  playMove(0, 0); // its points reach the target 1.0 s from now
  advance(4.0);
  ASSERT_EQ(board(), test_support::normalizeBoard("G G R"));
  tapCell(0, 0);
  ASSERT_EQ(markedCells(), (std::vector<int>{0, 1}));
  const std::string hint = layer.hintLabel->getString();
  advance(1.0); // past the closing at 4.5 s
  EXPECT_EQ(markedCells(), (std::vector<int>{0, 1}));
  EXPECT_EQ(layer.hintLabel->getString(), hint);
  EXPECT_FALSE(layer.overStarted);
  EXPECT_TRUE(layer.touchEnabled);
  tapCell(0, 0);
  EXPECT_GE(framesUntil([&] { return outcomeShown() == "won"; }, framesAt(10)), 0);
  EXPECT_EQ(layer.score, 40 + 2700);
}

// The rescue that reached the target leaves a piece standing over a hole; the fall would carry
// a marked group apart, so the closing clears the marks first, as a tap beside the board would.
TEST_F(LevelEndTest, TheClosingClearsAMarkedGroupBeforeAFall) {
  game::PlayLayer& layer = startBoard("G G\nd R\nB B", 2, 1);
  layer.bombCount = 1;
  playMove(0, 0);
  advance(1.5); // the rescue at 1.2 s reached the target; 0.3 s later the board is back
  ASSERT_TRUE(layer.touchEnabled);
  ASSERT_EQ(board(), test_support::normalizeBoard("G G\n. R"));
  tapCell(1, 0);
  ASSERT_EQ(markedCells(), (std::vector<int>{10, 11}));
  const int closing = framesUntil([&] { return !layer.touchEnabled; }, framesAt(4));
  EXPECT_EQ(closing, framesAt(3.5 - 0.3));
  EXPECT_TRUE(markedCells().empty());
  EXPECT_EQ(layer.hintLabel->getString(), "");
  EXPECT_GE(framesUntil([&] { return outcomeShown() == "won"; }, framesAt(10)), 0);
  EXPECT_EQ(board(), "");
}

// --- The idle board ----------------------------------------------------------------------------

struct IdleCase {
  const char* name;
  std::function<void(game::PlayLayer&)> make;
  bool idle;
};

void PrintTo(const IdleCase& c, std::ostream* os) { *os << c.name; }

class BoardIdleTest : public MoveFixture, public ::testing::WithParamInterface<IdleCase> {};

// What the game, the bot, the monkey and the tests wait for: each thing that settles the board
// by itself makes it busy on its own.
TEST_P(BoardIdleTest, TellsABoardNothingWillChange) {
  game::PlayLayer& layer = startBoard("B B G\nG Y Y");
  ASSERT_TRUE(layer.boardIdle()) << "a board that takes taps, with nothing running";
  GetParam().make(layer);
  EXPECT_EQ(layer.boardIdle(), GetParam().idle);
}

void scheduleIdle(game::PlayLayer& layer, const char* timer) {
  layer.schedule(
      timer, [](float) {}, 10.0F);
}

INSTANTIATE_TEST_SUITE_P(
    States, BoardIdleTest,
    ::testing::Values(
        IdleCase{"TapsOff", [](game::PlayLayer& l) { l.touchEnabled = false; }, false},
        IdleCase{"LevelOver", [](game::PlayLayer& l) { l.overStarted = true; }, false},
        IdleCase{"PropDragged",
                 [](game::PlayLayer& l) {
                   auto* icon = engine::Sprite::create();
                   l.addChild(icon);
                   l.touchState = icon;
                 },
                 false},
        IdleCase{"PropEndTimer",
                 [](game::PlayLayer& l) {
                   l.addChild(engine::Node::create(), 0, game::kPropEndTimerTag);
                 },
                 false},
        IdleCase{"RemovalTick", [](game::PlayLayer& l) { scheduleIdle(l, "removeQuobi"); }, false},
        IdleCase{"ColumnClosing", [](game::PlayLayer& l) { scheduleIdle(l, "moveColSche"); },
                 false},
        IdleCase{"RescueTick", [](game::PlayLayer& l) { scheduleIdle(l, "removeDoc"); }, false},
        IdleCase{"Countdown", [](game::PlayLayer& l) { scheduleIdle(l, "setOverLastExpload"); },
                 false},
        IdleCase{"OtherTimer", [](game::PlayLayer& l) { scheduleIdle(l, "updateProp"); }, true},
        IdleCase{"OtherChild", [](game::PlayLayer& l) { l.addChild(engine::Node::create(), 0, 2); },
                 true},
        IdleCase{"ShopOpen", [](game::PlayLayer& l) { l.buyPropLayer(game::kBomb); }, true},
        IdleCase{"Marked", [](game::PlayLayer& l) { l.quobiOfPoint(l.positionOfItem(0, 1)); },
                 true}),
    [](const ::testing::TestParamInfo<IdleCase>& c) { return std::string(c.param.name); });

} // namespace
