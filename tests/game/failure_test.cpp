// The failure flow: the notice over the lost board, the failure screen with its score, target
// and best score, the retry that restarts the run, and the menu that keeps it.

#include "engine/menu.h"
#include "engine/settings_store.h"
#include "engine/sprite.h"
#include "play/play_layer.h"
#include "support/move_fixture.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using moves_test::digitRowValue;
using moves_test::MoveFixture;
using moves_test::nodesWithFrame;

// Calls the failure up directly instead of playing to it; the tests then start from the notice or,
// after closeNotice(), from the failure screen.
class FailureTest : public MoveFixture {
protected:
  /// A lost level: the notice has been called up.
  game::PlayLayer& lose(int levelIndex, int score, int target,
                        std::optional<int> storedBest = std::nullopt) {
    game::PlayLayer& layer = startBoard("B G", 1, target);
    // This changes the store in memory without writing settings.json, which the screen test relies
    // on when it expects no file.
    if (storedBest) settings().setIntegerForKey("bestscore", *storedBest);
    layer.levelIndex = levelIndex;
    layer.score = score;
    layer.touchEnabled = false; // as the countdown leaves it
    layer.gameFailedBegain();
    return layer;
  }
  /// Closes the notice and waits for the failure screen's arrival.
  void closeNotice() {
    tapAnchor(itemShowing(popup(), "close_01.png"));
    advance(0.5 + 0.9);
  }
  static engine::SettingsStore& settings() { return engine::SettingsStore::instance(); }
  // The notice and the failure screen carry the same tag, so this returns whichever is up. Ask
  // again after closing the notice: a pointer taken earlier belongs to the old panel.
  [[nodiscard]] engine::Node* popup() const { return play().popupNode->getChildByTag(1024); }
  // The rows come in child order, which on the failure screen is score, target, best score. A
  // negative digitRowValue() marks a child that is not a row of digits.
  [[nodiscard]] std::vector<engine::Node*> digitRows() const {
    std::vector<engine::Node*> rows;
    for (const auto& child : popup()->getChildren()) {
      if (digitRowValue(child.get()) >= 0) rows.push_back(child.get());
    }
    return rows;
  }
  // Compares whole lines, so a longer line that merely contains the text is not counted.
  [[nodiscard]] std::size_t exactLines(const std::string& text) const {
    std::size_t n = 0;
    for (const auto& line : log_.lines())
      n += line == text ? 1 : 0;
    return n;
  }
};

TEST_F(FailureTest, TheNoticeDropsInOverTheOverlayWithItsFigure) {
  game::PlayLayer& layer = lose(11, 100, 5000);
  const float w = layer.visibleSize.width;
  const float h = layer.visibleSize.height;
  EXPECT_EQ(exactLines("over"), 1U) << "the level reported as failed, once";
  EXPECT_EQ(effects("faild.mp3"), 1U);
  ASSERT_EQ(layer.popupNode->getChildrenCount(), 2U) << "overlay and notice";

  engine::Node* notice = popup();
  EXPECT_EQ(outcomeShown(), "notice");
  EXPECT_EQ(notice->getLocalZOrder(), 40);
  EXPECT_EQ(notice->getAnchorPoint(), (engine::Vec2{0.5F, 1}));
  const float bw = notice->getContentSize().width;
  const float bh = notice->getContentSize().height;
  // With the anchor on the top edge, a height of h + bh puts the bottom edge exactly at h, so the
  // notice starts just above the visible area.
  EXPECT_EQ(notice->getPosition(), (engine::Vec2{w / 2, h + bh}));
  advance(0.5);
  // The drop takes 0.5 s, then the notice springs up by 30 and back in 0.15 s each. It is at rest
  // after 0.8 s, the time other tests wait before they use it.
  EXPECT_NEAR(notice->getPositionY(), h - 400, 1e-3);
  advance(0.15);
  EXPECT_NEAR(notice->getPositionY(), h - 370, 1e-3);
  advance(0.15);
  EXPECT_NEAR(notice->getPositionY(), h - 400, 1e-3);

  engine::MenuItem* close = itemShowing(notice, "close_01.png");
  ASSERT_NE(close, nullptr);
  const engine::Size cs = close->getContentSize();
  // The item's parent carries the placement, so position and z order are read there and not from
  // the button.
  EXPECT_EQ(close->getParent()->getPosition(), (engine::Vec2{cs.width / 2, cs.height + 30}));
  EXPECT_EQ(close->getParent()->getLocalZOrder(), 1);
  const std::vector<engine::Node*> words = nodesWithFrame(notice, "youfailed.png");
  ASSERT_EQ(words.size(), 1U);
  EXPECT_EQ(words[0]->getPosition(), (engine::Vec2{bw / 2 - 30, bh / 2}));
  // The figure is found by the frame it shows at that moment, so these lookups depend on the time
  // run so far: big-0 at 0.8 s, big-3 at 1.4 s and big-0 again at 1.6 s.
  std::vector<engine::Node*> figure = nodesWithFrame(notice, "big-0.png");
  ASSERT_EQ(figure.size(), 1U);
  const float gw = figure[0]->getContentSize().width;
  EXPECT_EQ(figure[0]->getPosition(), (engine::Vec2{bw - gw + 135, bh / 2 + 65}));
  advance(0.6);
  EXPECT_EQ(nodesWithFrame(notice, "big-3.png").size(), 1U);
  advance(0.2);
  EXPECT_EQ(nodesWithFrame(notice, "big-0.png").size(), 1U);
}

TEST_F(FailureTest, OnlyTheCloseButtonReactsWhileTheNoticeIsUp) {
  game::PlayLayer& layer = lose(0, 100, 5000);
  advance(0.8);
  layer.touchEnabled = true; // even a board that took taps gets none
  tapCell(0, 0);
  tap(layer.visibleSize.width / 2, 30);
  EXPECT_TRUE(markedCells().empty());
  EXPECT_EQ(outcomeShown(), "notice");
  EXPECT_EQ(popup()->getNumberOfRunningActions(), 0U) << "the notice waits";
}

TEST_F(FailureTest, ClosingTheNoticeRaisesItThenShowsTheFailureScreenOnce) {
  game::PlayLayer& layer = lose(0, 100, 5000);
  advance(0.8);
  engine::Node* notice = popup();
  const float y = notice->getPositionY();
  tapAnchor(itemShowing(notice, "close_01.png"));
  advance(0.25);
  // The whole rise is the notice's height plus 400, from h - 400 back to the starting height h +
  // bh, and takes 0.5 s. Half the time must give half the way.
  EXPECT_NEAR(notice->getPositionY(), y + (notice->getContentSize().height + 400) / 2, 1e-3);
  tapAnchor(itemShowing(notice, "close_01.png")); // again, while it rises
  // Stops one frame short of the end of the rise, so the next single frame shows that the screen
  // changes exactly then.
  advance(0.25 - kFrame);
  EXPECT_EQ(outcomeShown(), "notice");
  advanceFrames(1);
  EXPECT_EQ(outcomeShown(), "failed");
  EXPECT_EQ(layer.popupNode->getChildrenCount(), 2U) << "a new overlay and the result background";
  EXPECT_EQ(effects("game_over.mp3"), 1U);
  // A second closing started by the repeated tap would have finished within this second and shown
  // up as another screen or another sound.
  advance(1);
  EXPECT_EQ(layer.popupNode->getChildrenCount(), 2U) << "one failure screen";
  EXPECT_EQ(effects("game_over.mp3"), 1U);
}

// An absent best means that no best score was stored, which counts as 0. bestShown is the larger
// of score and best: 4500 against 3000 gives 4500, against 9000 gives 9000.
struct ScreenCase {
  const char* name;
  int score;
  int target;
  std::optional<int> best;
  int bestShown;
};

class FailureScreenTest : public FailureTest, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(FailureScreenTest, ShowsScoreTargetAndBestScore) {
  const ScreenCase& c = GetParam();
  lose(4, c.score, c.target, c.best);
  closeNotice();
  engine::Node* board = popup();
  ASSERT_EQ(outcomeShown(), "failed");
  const float w = board->getContentSize().width;
  const float h = board->getContentSize().height;
  const std::vector<engine::Node*> rows = digitRows();
  ASSERT_EQ(rows.size(), 3U);
  // A row moves right by 16 for each step of its tag above 1: tag 1 leaves it centred at w / 2,
  // tag 4 moves it by 48.
  auto shift = [](engine::Node* row) { return static_cast<float>(row->getTag() - 1) * 16; };
  EXPECT_EQ(digitRowValue(rows[0]), c.score);
  EXPECT_EQ(rows[0]->getPosition(), (engine::Vec2{w / 2 + shift(rows[0]), h - 380}));
  EXPECT_EQ(digitRowValue(rows[1]), c.target);
  EXPECT_EQ(rows[1]->getPosition(), (engine::Vec2{w / 2 + shift(rows[1]), h - 490}));
  EXPECT_EQ(digitRowValue(rows[2]), c.bestShown);
  EXPECT_EQ(rows[2]->getPosition(), (engine::Vec2{w / 2 + shift(rows[2]), h - 590}));
  for (engine::Node* row : rows)
    EXPECT_FLOAT_EQ(row->getScale(), 0.8F);
  EXPECT_EQ(settings().getIntegerForKey("bestscore", 0), c.bestShown);
  // Only a score above the stored best is written. An equal score, 4500 against 4500, and 0 with
  // nothing stored both take this branch.
  if (c.score <= c.best.value_or(0)) {
    EXPECT_FALSE(temp_.exists("settings.json")) << "nothing written, nothing flushed";
  } else {
    // A second store reads the file itself, so a value held only in memory would give the default
    // -1 and fail.
    engine::SettingsStore reread(temp_.file("settings.json"));
    EXPECT_EQ(reread.getIntegerForKey("bestscore", -1), c.score) << "stored and flushed";
  }
  EXPECT_TRUE(hostCallsTo("updateScore").empty()) << "only a win sends the best score";
}

INSTANTIATE_TEST_SUITE_P(Scores, FailureScreenTest,
                         ::testing::Values(ScreenCase{"BeatsTheBest", 4500, 5000, 3000, 4500},
                                           ScreenCase{"BelowTheBest", 4500, 5000, 9000, 9000},
                                           ScreenCase{"EqualsTheBest", 4500, 5000, 4500, 4500},
                                           ScreenCase{"ZeroAlone", 0, 7, std::nullopt, 0}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(FailureTest, TheFailureScreenHasItsCaptionsAndTwoButtons) {
  lose(4, 4500, 5000, 3000);
  closeNotice();
  engine::Node* board = popup();
  const float w = board->getContentSize().width;
  const float h = board->getContentSize().height;
  struct Element {
    const char* frame;
    engine::Vec2 at;
  };
  std::vector<engine::Vec2> frames;
  for (const auto& child : board->getChildren()) {
    if (child->getDebugFrameName() == "frame.png") frames.push_back(child->getPosition());
  }
  // The list is in child order. The score's frame sits at h - 385, 5 below its digits at h - 380,
  // while the other two are level with theirs.
  EXPECT_EQ(frames,
            (std::vector<engine::Vec2>{{w / 2, h - 385}, {w / 2, h - 490}, {w / 2, h - 590}}));
  for (const Element& e :
       {Element{"gameover.png", {w / 2, h - 240}}, Element{"score_red.png", {w / 2, h - 320}},
        Element{"target_red.png", {w / 2, h - 440}}, Element{"bestscore.png", {w / 2, h - 540}}}) {
    const std::vector<engine::Node*> found = nodesWithFrame(board, e.frame);
    ASSERT_EQ(found.size(), 1U) << e.frame;
    EXPECT_EQ(found[0]->getPosition(), e.at) << e.frame;
    EXPECT_EQ(found[0]->getLocalZOrder(), 0) << e.frame;
  }
  for (const Element& e : {Element{"menu_01.png", {w / 3 - 50, h - 660}},
                           Element{"retry_01.png", {w / 1.3F, h - 660}}}) {
    engine::MenuItem* item = itemShowing(board, e.frame);
    ASSERT_NE(item, nullptr) << e.frame;
    // As on the notice, the position belongs to the item's parent; the item itself runs the
    // animation.
    EXPECT_EQ(item->getParent()->getPosition(), e.at) << e.frame;
    EXPECT_EQ(item->getParent()->getLocalZOrder(), 1) << e.frame;
    EXPECT_EQ(item->getNumberOfRunningActions(), 1U) << "breathing";
  }
  EXPECT_NE(itemShowing(board, "gadd_001.png"), nullptr) << "the shared share buttons";
}

TEST_F(FailureTest, RetryAfterLosingLevelTwelveRestartsTheRunWithNoProps) {
  // Levels count from 0 here, so index 11 is level twelve. The stored values are all non-zero, so
  // a key the retry forgot to reset would show.
  settings().setIntegerForKey("curLevel", 11);
  settings().setIntegerForKey("curScore", 8000);
  settings().setIntegerForKey("bomb", 2);
  // Kept only to compare addresses; the retry replaces the play layer, so do not read through this
  // pointer afterwards.
  game::PlayLayer* lost = &lose(11, 8400, 9000, 9500);
  // The file must be in place before the retry is tapped, because the new layer loads it; the
  // target 300 then shows which file was read.
  writeLevel(1, 1, 300, "Y Y G");
  closeNotice();
  tapAnchor(itemShowing(popup(), "retry_01.png"));
  EXPECT_EQ(effects("btn.mp3"), 1U);
  for (const char* key : {"curScore", "curLevel", "bomb", "rocket", "colorful"}) {
    // The default -1 tells a stored 0 from a key that was removed, which matters because a missing
    // prop count would not start at 0.
    EXPECT_EQ(settings().getIntegerForKey(key, -1), 0) << key;
    engine::SettingsStore reread(temp_.file("settings.json"));
    EXPECT_EQ(reread.getIntegerForKey(key, -1), 0) << key << " flushed";
  }
  EXPECT_EQ(settings().getIntegerForKey("bestscore", -1), 9500) << "untouched";
  ASSERT_NE(game::currentPlayLayer, lost);
  game::PlayLayer& first = play();
  EXPECT_EQ(first.levelIndex, 0);
  EXPECT_EQ(first.score, 0);
  EXPECT_EQ(first.bombCount + first.rocketCount + first.colorfulCount, 0) << "stored 0, not 1";
  EXPECT_EQ(first.levelData[1], 300) << "level file 001.xml";
  EXPECT_EQ(first.bombButton->getDebugFrameName(), "bomb_gray.png");
}

TEST_F(FailureTest, TheMenuAfterALossKeepsTheStoredLevel) {
  settings().setIntegerForKey("curLevel", 11);
  lose(11, 100, 9000);
  closeNotice();
  tapAnchor(itemShowing(popup(), "menu_01.png"));
  // Unlike the retry, leaving by the menu must not reset the stored level.
  EXPECT_EQ(settings().getIntegerForKey("curLevel", -1), 11);
  EXPECT_EQ(effects("exit.mp3"), 1U);
  // Gives the change of scene time to finish before the old play layer is expected to be gone.
  advance(0.5);
  EXPECT_TRUE(menuRunning());
  EXPECT_EQ(game::currentPlayLayer, nullptr) << "the play scene is gone";
}

TEST_F(FailureTest, ClosingWithNoPanelDoesNothing) {
  game::PlayLayer& layer = startBoard("B G");
  // Both handlers are called directly, with no sender and no level lost, so there is no panel for
  // them to move.
  layer.gameFailedAction(nullptr);
  layer.goContinue(nullptr);
  // The failure screen normally follows 0.5 s after the close, so one second is long enough to
  // catch one that was started by mistake.
  advance(1);
  EXPECT_EQ(layer.popupNode->getChildrenCount(), 0U);
  EXPECT_EQ(effects("game_over.mp3"), 0U);
}

} // namespace
