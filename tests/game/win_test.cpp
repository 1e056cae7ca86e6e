// The win screen: the save of the run before any host call, the win panel's elements and digit
// rows, the best score, the all-levels panel after the 40th level, and the buttons' handlers.

#include "engine/layer.h"
#include "engine/menu.h"
#include "engine/settings_store.h"
#include "engine/sprite.h"
#include "engine/stage.h"
#include "host/app_activity.h"
#include "play/play_layer.h"
#include "support/full_disk.h"
#include "support/move_fixture.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace {

using moves_test::digitRowValue;
using moves_test::MoveFixture;
using moves_test::nodesWithFrame;

/// A play layer whose level has just been won.
class WinTest : public MoveFixture {
protected:
  // Sets up a board, overwrites the run's fields and wins it. The stored best goes in before
  // gameWin(), which compares the score with it; without a value the key is left as it is. The
  // three prop counts differ, so a save that mixes up their keys is noticed, and the rocket count
  // of 0 checks that a zero is written too. levelIndex counts from 0, so 2 is the third level.
  game::PlayLayer& win(int levelIndex, int score, std::optional<int> storedBest = std::nullopt) {
    game::PlayLayer& layer = startBoard("");
    if (storedBest) settings().setIntegerForKey("bestscore", *storedBest);
    layer.levelIndex = levelIndex;
    layer.score = score;
    layer.bombCount = 2;
    layer.rocketCount = 0;
    layer.colorfulCount = 3;
    layer.gameWin();
    return layer;
  }
  static engine::SettingsStore& settings() { return engine::SettingsStore::instance(); }
  // The win panel and the all-levels panel both carry this tag, so the helpers below work on
  // whichever is up.
  [[nodiscard]] engine::Node* background() const { return play().popupNode->getChildByTag(1024); }
  /// The one child of the background showing `frame`.
  [[nodiscard]] engine::Node* element(const std::string& frame) const {
    // Looks at direct children only. None or several fail the test without stopping it, and none
    // also returns null, so callers assert on the result before using it.
    std::vector<engine::Node*> found;
    for (const auto& child : background()->getChildren()) {
      if (child->getDebugFrameName() == frame) found.push_back(child.get());
    }
    EXPECT_EQ(found.size(), 1U) << frame;
    return found.empty() ? nullptr : found[0];
  }
  /// The digit rows on the background, in the order they were added.
  [[nodiscard]] std::vector<engine::Node*> digitRows() const {
    std::vector<engine::Node*> rows;
    for (const auto& child : background()->getChildren()) {
      // digitRowValue() is negative for a node that is no digit row, so a row showing 0 still
      // counts. Callers rely on the order: level, score, best.
      if (digitRowValue(child.get()) >= 0) rows.push_back(child.get());
    }
    return rows;
  }
};

struct SaveCase {
  const char* name;
  // Counts from 0: 38 is the 39th level, the last that saves, and 39 is the fortieth.
  int levelIndex;
  bool saves;
};

class WinSaveTest : public WinTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(WinSaveTest, LevelsOneToThirtyNineSaveTheRunTheFortiethSavesNothing) {
  const SaveCase& c = GetParam();
  // No best score is stored beforehand, so 4321 beats it in every case.
  game::PlayLayer& layer = win(c.levelIndex, 4321);
  EXPECT_EQ(log_.count("over"), 1U) << "the level reported as finished";
  EXPECT_EQ(effects("success.mp3"), 1U);
  // The run's keys; "bestscore" follows the score on every win.
  const std::vector<std::string> keys = {"colorful", "curLevel", "curScore", "rocket", "bomb"};
  if (c.saves) {
    // The level to resume at is stored, again counted from 0: winning index 38 stores 39. The
    // default of -1 tells a missing key from a stored 0, which matters for the rockets below.
    EXPECT_EQ(settings().getIntegerForKey("curLevel", -1), c.levelIndex + 1);
    EXPECT_EQ(settings().getIntegerForKey("curScore", -1), 4321);
    EXPECT_EQ(settings().getIntegerForKey("bomb", -1), 2);
    EXPECT_EQ(settings().getIntegerForKey("rocket", -1), 0);
    EXPECT_EQ(settings().getIntegerForKey("colorful", -1), 3);
    EXPECT_EQ(settings().getIntegerForKey("bestscore", -1), 4321);
    // Read from the disk rather than from the store, which would answer from values that were
    // never written.
    const std::string file = temp_.read("settings.json");
    EXPECT_NE(file.find("curLevel"), std::string::npos) << "flushed";
    EXPECT_EQ(outcomeShown(), "won");
    EXPECT_EQ(hostCallsTo("updateScore").size(), 1U);
    EXPECT_EQ(nodesWithFrame(&layer, "star_0.png").size(), 3U);
  } else {
    for (const std::string& key : keys)
      EXPECT_FALSE(settings().hasKey(key)) << key;
    EXPECT_EQ(settings().getIntegerForKey("bestscore", -1), 4321) << "beaten, so stored";
    EXPECT_EQ(outcomeShown(), "all levels");
    EXPECT_TRUE(hostCallsTo("updateScore").empty());
    EXPECT_TRUE(nodesWithFrame(&layer, "star_0.png").empty()) << "no stars";
    EXPECT_EQ(nodesWithFrame(layer.popupNode, "gadd_001.png").size(), 0U) << "no share buttons";
  }
  EXPECT_TRUE(hostCallsTo("showInterstitial").empty()) << "the advert waits for the entrance";
  // The entrance of the win panel lasts 0.5 + 0.15 + 0.15 + 0.05 + 0.05 = 0.9 s, and both panels
  // send the advert at its end.
  advance(0.9);
  EXPECT_EQ(hostCallsTo("showInterstitial").size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(Levels, WinSaveTest,
                         ::testing::Values(SaveCase{"First", 0, true},
                                           SaveCase{"ThirtyNinth", 38, true},
                                           SaveCase{"Fortieth", 39, false},
                                           SaveCase{"BeyondTheLast", 45, false}),
                         [](const auto& test) { return std::string(test.param.name); });

// A won level (its run and its new best score) or a retry whose save fails says so in the log,
// beside the store's own line with the reason.
TEST_F(WinTest, AWinOrARetryWhoseSaveFailsSaysSo) {
  struct Case {
    const char* name;
    void (*act)(game::PlayLayer& layer);
    // The lines expected once each. Their number is also the number of failed writes: two for the
    // win, which saves the run and the best score separately, and one for the retry.
    std::vector<const char*> lines;
  };
  const Case cases[] = {
      {"win",
       [](game::PlayLayer& layer) { layer.gameWin(); },
       {"settings: the won level not saved", "settings: the best score not saved"}},
      {"retry",
       [](game::PlayLayer& layer) { layer.goRetry(nullptr); },
       {"settings: the restart not saved"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    game::PlayLayer& layer = startBoard("");
    // An index below 39, so the win does save its run; from 39 on that line would not appear.
    layer.levelIndex = 6;
    layer.score = 4321;
    // Installed after the board is set up, so that only the action under test meets the full disk.
    settings().setFileOps(std::make_shared<test_support::FullDisk>());
    log_.clear();
    c.act(layer);
    for (const char* line : c.lines)
      EXPECT_EQ(log_.count(line), 1U) << line;
    // Every failed save adds one line with the reason, so the count has to match the list: 2 for
    // the win, 1 for the retry.
    EXPECT_EQ(log_.count("No space left on device"), c.lines.size());
    // The store is one shared instance, so the failing writer is taken out before the next round
    // and the next test.
    settings().setFileOps(nullptr);
  }
}

// The last level's win keeps the run as it was, but a best score below the score just reached
// is raised to it, and one above it stays.
TEST_F(WinTest, TheLastWinRaisesOnlyABeatenBestScore) {
  struct Case {
    int stored;
    int score;
    int best;
  };
  // The first case beats the stored best and replaces it; the second falls short, so 800000 stays.
  for (const Case& c : {Case{713435, 722470, 722470}, Case{800000, 722470, 800000}}) {
    SCOPED_TRACE(c.stored);
    // A run that differs from the one win() sets up: a wrong save would turn level 39 into 40,
    // 700000 into the new score and the single bomb into 2.
    settings().setIntegerForKey("curLevel", 39);
    settings().setIntegerForKey("curScore", 700000);
    settings().setIntegerForKey("bomb", 1);
    settings().setIntegerForKey("bestscore", c.stored);
    settings().flush();
    // No best is passed, since win() would otherwise overwrite the one stored above.
    win(39, c.score);
    EXPECT_EQ(outcomeShown(), "all levels");
    EXPECT_EQ(settings().getIntegerForKey("bestscore", -1), c.best);
    EXPECT_EQ(settings().getIntegerForKey("curLevel", -1), 39) << "the run is not saved";
    EXPECT_EQ(settings().getIntegerForKey("curScore", -1), 700000);
    EXPECT_EQ(settings().getIntegerForKey("bomb", -1), 1);
    // In the first case 722470 can be in the file only if the win itself flushed. In the second
    // the flush above already wrote 800000, so this shows only that it was kept.
    const std::string file = temp_.read("settings.json");
    EXPECT_NE(file.find(std::to_string(c.best)), std::string::npos) << "flushed";
  }
}

// Leaving the app at the win panel (a host call may open another app) resumes at the next
// level: the run is written, on its own, before the best score is compared or anything is sent.
TEST_F(WinTest, TheRunIsOnDiskBeforeTheBestScoreAndTheFirstHostCall) {
  // Keeps the contents of each write and then passes it on to the base class, so the file is still
  // written as usual.
  struct Recording : engine::SettingsFileOps {
    std::vector<std::string> writes;
    bool writeFile(const std::string& path, const std::string& contents) override {
      writes.push_back(contents);
      return SettingsFileOps::writeFile(path, contents);
    }
  };
  game::PlayLayer& layer = startBoard("");
  // The test keeps its own share of the recorder, so the writes can still be read after the store
  // has let go of it.
  auto recording = std::make_shared<Recording>();
  settings().setFileOps(recording);
  std::vector<std::size_t> writesAtHostCalls;
  // The clock is read as each host call is recorded: it marks the moment of the call.
  game::setHostCallClock([&] {
    // Notes how many writes had been made when the call happened. The returned time plays no part
    // in this test.
    writesAtHostCalls.push_back(recording->writes.size());
    return 0.0;
  });
  layer.levelIndex = 6;
  layer.score = 4321;
  layer.gameWin();
  // The clock captures local variables by reference, so it must be removed before the test
  // returns; a later host call would otherwise use dead variables.
  game::setHostCallClock(nullptr);
  settings().setFileOps(nullptr);

  ASSERT_GE(recording->writes.size(), 1U);
  // The first write alone is examined. No best score was stored before, so its absence here shows
  // that the run went to disk before the best score was set.
  const auto saved = nlohmann::json::parse(recording->writes[0]);
  EXPECT_EQ(saved.value("curLevel", -1), 7);
  EXPECT_EQ(saved.value("curScore", -1), 4321);
  EXPECT_FALSE(saved.contains("bestscore")) << "the save is a flush of its own";
  ASSERT_FALSE(writesAtHostCalls.empty());
  // The first host call is the critical one: a count of 0 there would mean that the app could be
  // left with the run unsaved.
  EXPECT_GE(writesAtHostCalls.front(), 1U);
}

struct BestCase {
  const char* name;
  // Empty means that the key does not exist, as on a first win; this is not the same as a stored
  // 0.
  std::optional<int> stored;
  int score;
  int best; // shown, stored and sent
};

class BestScoreTest : public WinTest, public ::testing::WithParamInterface<BestCase> {};

TEST_P(BestScoreTest, TheBestScoreIsStoredOnlyWhenBeatenAndAlwaysSent) {
  const BestCase& c = GetParam();
  win(3, c.score, c.stored);
  EXPECT_EQ(settings().getIntegerForKey("bestscore", -1), c.best);
  const std::vector<engine::Node*> rows = digitRows();
  ASSERT_EQ(rows.size(), 3U) << "level, score, best";
  // The row must show the best score, not the score of this run: with 5000 stored and 900 reached
  // it reads 5000, and the host is sent 5000 as well.
  EXPECT_EQ(digitRowValue(rows[2]), c.best);
  const auto calls = hostCallsTo("updateScore");
  ASSERT_EQ(calls.size(), 1U);
  // A JNI signature: one int argument and no return value.
  EXPECT_EQ(calls[0].signature, "(I)V");
  EXPECT_EQ(calls[0].args, (std::vector<int>{c.best}));
}

INSTANTIATE_TEST_SUITE_P(Scores, BestScoreTest,
                         ::testing::Values(BestCase{"NoneStored", std::nullopt, 900, 900},
                                           BestCase{"Greater", 500, 900, 900},
                                           BestCase{"Equal", 900, 900, 900},
                                           BestCase{"Lower", 5000, 900, 5000}),
                         [](const auto& test) { return std::string(test.param.name); });

// The shifts are 16 for each digit after the first. Level 12 has two digits, so it moves by 16; a
// score of 12345 has five, so it moves by 4 x 16 = 64; level 7 with score 7 does not move.
struct ShiftCase {
  int levelIndex;
  int score;
  float levelShift;
  float scoreShift;
};

class DigitShiftTest : public WinTest, public ::testing::WithParamInterface<ShiftCase> {};

TEST_P(DigitShiftTest, DigitRowsMoveRightBySixteenPerExtraDigit) {
  const ShiftCase& c = GetParam();
  // With a stored best of 0 the score becomes the best, so the third row has as many digits as the
  // second and shares its shift.
  win(c.levelIndex, c.score, 0);
  const float w = background()->getContentSize().width;
  const float h = background()->getContentSize().height;
  const std::vector<engine::Node*> rows = digitRows();
  ASSERT_EQ(rows.size(), 3U);
  EXPECT_EQ(digitRowValue(rows[0]), c.levelIndex + 1);
  // The level row starts 90 to the right of the centre, the other two at the centre itself; the
  // shift is added to that.
  EXPECT_EQ(rows[0]->getPosition(), (engine::Vec2{w / 2 + 90 + c.levelShift, h - 290}));
  EXPECT_EQ(digitRowValue(rows[1]), c.score);
  EXPECT_EQ(rows[1]->getPosition(), (engine::Vec2{w / 2 + c.scoreShift, h - 450}));
  EXPECT_EQ(rows[2]->getPosition(), (engine::Vec2{w / 2 + c.scoreShift, h - 550}));
  for (engine::Node* row : rows) {
    EXPECT_FLOAT_EQ(row->getScale(), 0.8F);
    EXPECT_EQ(row->getLocalZOrder(), 4);
  }
}

INSTANTIATE_TEST_SUITE_P(Numbers, DigitShiftTest,
                         ::testing::Values(ShiftCase{6, 7, 0, 0}, ShiftCase{11, 12, 16, 16},
                                           ShiftCase{11, 12345, 16, 64}),
                         [](const auto& test) {
                           // Level and score together keep the names unique, since two cases share
                           // level 12: Level12Score12 and Level12Score12345.
                           return "Level" + std::to_string(test.param.levelIndex + 1) + "Score" +
                                  std::to_string(test.param.score);
                         });

TEST_F(WinTest, TheWinPanelDropsInWithItsElementsInPlace) {
  game::PlayLayer& layer = win(2, 300, 0);
  const float vw = layer.visibleSize.width;
  const float vh = layer.visibleSize.height;

  // The overlay first, then the background above it.
  ASSERT_EQ(layer.popupNode->getChildrenCount(), 2U);
  // The cast gives null if the first child is not a colour layer, which the assertion catches
  // before its opacity and colour are read.
  auto* overlay = dynamic_cast<engine::LayerColor*>(layer.popupNode->getChildren()[0].get());
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->getOpacity(), 180);
  EXPECT_EQ(overlay->getColor(), (engine::Color3B{0, 0, 0}));
  EXPECT_EQ(overlay->getContentSize(), layer.visibleSize);
  const engine::Node* catcher = overlay->getChildren().at(0)->getChildren().at(0).get();
  EXPECT_EQ(catcher->getContentSize(), layer.visibleSize);

  engine::Node* bg = background();
  EXPECT_EQ(bg->getDebugFrameName(), "gamewin_bg.png");
  EXPECT_EQ(bg->getLocalZOrder(), 40);
  // The anchor is the middle of the top edge. So y = vh puts that edge at the top of the view, and
  // the start at vh + h leaves the whole panel just above it, out of sight.
  EXPECT_EQ(bg->getAnchorPoint(), (engine::Vec2{0.5F, 1}));
  const float w = bg->getContentSize().width;
  const float h = bg->getContentSize().height;
  EXPECT_EQ(bg->getPosition(), (engine::Vec2{vw / 2, vh + h}));
  struct Step {
    // Seconds since the previous step, not since the start.
    double after;
    float y;
  };
  // The panel falls to its place, bounces up by 40 and then by 20, and rests at vh. The steps add
  // up to 0.9 s, which the scales checked at the end of this test depend on: another advance() in
  // between would change them.
  for (const Step& step :
       {Step{0.5, vh}, Step{0.15, vh + 40}, Step{0.15, vh}, Step{0.05, vh + 20}, Step{0.05, vh}}) {
    // Each check sits on the end of a movement, where the height is known exactly; the small
    // tolerance covers rounding.
    advance(step.after);
    EXPECT_NEAR(bg->getPositionY(), step.y, 1e-3);
  }

  struct Element {
    const char* frame;
    engine::Vec2 at;
    int z;
  };
  // All positions are measured from the panel's own size, so they hold while it moves.
  for (const Element& e : {Element{"levelclear.png", {w / 2, h - 230}, 4},
                           Element{"level.png", {w / 2 - 10, h - 290}, 4},
                           Element{"score_red.png", {w / 2, h - 390}, 4},
                           Element{"bestscore.png", {w / 2, h - 500}, 4}}) {
    engine::Node* node = element(e.frame);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getPosition(), e.at) << e.frame;
    EXPECT_EQ(node->getLocalZOrder(), e.z) << e.frame;
  }
  // This frame appears twice, so element(), which expects exactly one match, cannot be used for
  // it.
  EXPECT_EQ(nodesWithFrame(bg, "frame.png").size(), 2U);

  struct Button {
    const char* normal;
    const char* selected;
    // The position of the menu that holds the button, not of the button inside it.
    engine::Vec2 menuAt;
    int z;
    float scale;
  };
  for (const Button& b : {Button{"menu_01.png", "menu_02.png", {w / 3 - 50, h - 660}, 5, 1},
                          Button{"next_01.png", "next_02.png", {w / 1.3F, h - 660}, 5, 1},
                          Button{"ranking_002.png", "ranking_001.png", {w / 2 + 8, h - 660}, 5, 1},
                          Button{"gadd_001.png", "gadd_002.png", {430, 70}, 1, 0.75F},
                          Button{"F_001.png", "F_002.png", {570, 50}, 1, 1}}) {
    SCOPED_TRACE(b.normal);
    // The cast gives access to the pressed image. It yields null both when the button is missing
    // and when it is of another type, and the assertion below covers both.
    auto* item = dynamic_cast<engine::MenuItemSprite*>(itemShowing(bg, b.normal));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->getSelectedImage()->getDebugFrameName(), b.selected);
    EXPECT_EQ(item->getParent()->getPosition(), b.menuAt);
    EXPECT_EQ(item->getParent()->getLocalZOrder(), b.z);
    EXPECT_EQ(item->getParent()->getChildrenCount(), 1U) << "alone in its menu";
    EXPECT_EQ(item->getNumberOfRunningActions(), 1U) << "a pulse";
  }
  // 0.9 s into their pulses: the breathing ones at 1 - 0.1 x 0.9 / 2, the swinging ones on
  // their way from their start down to 0.65 or 0.7.
  EXPECT_NEAR(itemShowing(bg, "menu_01.png")->getScale(), 0.955F, 1e-3);
  // The swing covers 0.1 in 2 s, so after 0.9 s it has done 0.45 of the way: 0.75 - 0.045 = 0.705
  // here and 0.8 - 0.045 = 0.755 for the ranking button.
  EXPECT_NEAR(itemShowing(bg, "gadd_001.png")->getScale(), 0.75F - 0.1F * 0.45F, 1e-3);
  EXPECT_NEAR(itemShowing(bg, "ranking_002.png")->getScale(), 0.8F - 0.1F * 0.45F, 1e-3);
}

struct HandlerCase {
  const char* button;
  const char* method;
  const char* signature;
  // Whether the call carries the best score as its only argument; otherwise it has none.
  bool sendsBest;
  bool logsLines;
};

class WinButtonTest : public WinTest, public ::testing::WithParamInterface<HandlerCase> {};

TEST_P(WinButtonTest, EachTapIsOneHostCall) {
  const HandlerCase& c = GetParam();
  // The stored best of 7000 is far above the score of 300, so the argument shows which of the two
  // is sent.
  win(2, 300, 7000);
  // Lets the entrance finish, together with the advert it ends with, so that clearing the host
  // calls leaves only those made by the taps.
  advance(1);
  game::clearHostCalls();
  log_.clear();
  engine::MenuItem* item = itemShowing(background(), c.button);
  tapAnchor(item);
  // A second tap must work like the first: the button neither locks itself nor closes the panel.
  tapAnchor(item);
  const auto calls = hostCallsTo(c.method);
  ASSERT_EQ(calls.size(), 2U);
  EXPECT_EQ(calls[0].signature, c.signature);
  EXPECT_EQ(calls[0].args, c.sendsBest ? std::vector<int>{7000} : std::vector<int>{});
  EXPECT_EQ(log_.count("jni-java函数执行完毕"), c.logsLines ? 2U : 0U);
  EXPECT_EQ(effects("btn.mp3"), 2U);
  EXPECT_EQ(outcomeShown(), "won") << "the panel stays";
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, WinButtonTest,
    ::testing::Values(HandlerCase{"ranking_002.png", "rank", "()V", false, true},
                      HandlerCase{"F_001.png", "goFaceBook", "(I)V", true, false},
                      HandlerCase{"gadd_001.png", "goGAdd", "(I)V", true, false}),
    [](const auto& test) { return std::string(test.param.method); });

TEST_F(WinTest, NextStartsTheFollowingLevelWithTheScoreAndPropsCarried) {
  // The file has to exist before the tap, because the next layer loads its level at once. The
  // unusual 99999 shows below that it was this file that was read.
  writeLevel(4, 1, 99999, "Y Y G");
  // Kept only to compare addresses after the tap; it must not be used to reach the old layer,
  // which goes away with its scene.
  game::PlayLayer* won = &win(2, 3210, 0);
  advance(1);
  tapAnchor(itemShowing(background(), "next_01.png"));
  EXPECT_EQ(effects("btn.mp3"), 1U);
  // The new layer is already current right after the tap, before the cross-fade has run.
  ASSERT_NE(game::currentPlayLayer, won);
  game::PlayLayer& next = play();
  // Index 3 is level 4, matching the file written above.
  EXPECT_EQ(next.levelIndex, 3);
  EXPECT_EQ(next.score, 3210);
  EXPECT_EQ(next.bombCount, 2);
  EXPECT_EQ(next.rocketCount, 0);
  EXPECT_EQ(next.colorfulCount, 3);
  EXPECT_EQ(next.levelData[1], 99999) << "level file 004.xml";
  advance(0.5);
  EXPECT_EQ(stage().getRunningScene(), next.getParent());
  EXPECT_EQ(stage().getOutgoingScene(), nullptr) << "the 0.5 s cross-fade has ended";
}

TEST_F(WinTest, TheMenuButtonFlushesAndStaysUntilTheMainMenuExists) {
  win(2, 300, 0);
  advance(1);
  // The win has already written the file. Removing it makes its return proof that the button
  // flushes by itself.
  std::filesystem::remove(temp_.file("settings.json"));
  tapAnchor(itemShowing(background(), "menu_01.png"));
  EXPECT_EQ(effects("exit.mp3"), 1U);
  EXPECT_TRUE(temp_.exists("settings.json")) << "flushed";
  // The play scene stays until the main menu exists, so the checks on the running scene wait for
  // that.
  advance(0.5);
  EXPECT_TRUE(menuRunning());
  EXPECT_EQ(game::currentPlayLayer, nullptr) << "the play scene is gone";
  // Index 2 was won, so 3 was stored; going to the menu must not change it.
  EXPECT_EQ(settings().getIntegerForKey("curLevel", -1), 3) << "progress as saved";
}

TEST_F(WinTest, TheAllLevelsPanelHasAMenuAndAMoreButton) {
  game::PlayLayer& layer = win(39, 300, 0);
  engine::Node* panel = background();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->getDebugFrameName(), "alllevel_bg.png");
  EXPECT_EQ(panel->getLocalZOrder(), 40);
  const float w = panel->getContentSize().width;
  const float h = panel->getContentSize().height;
  // The panel waits just above the view like the win panel, higher by its own height.
  EXPECT_EQ(panel->getPosition(),
            (engine::Vec2{layer.visibleSize.width / 2, layer.visibleSize.height + h}));
  engine::MenuItem* menu = itemShowing(panel, "menu_01.png");
  auto* more = dynamic_cast<engine::MenuItemSprite*>(itemShowing(panel, "more_all_02.png"));
  ASSERT_NE(menu, nullptr);
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(menu->getParent()->getPosition(), (engine::Vec2{w / 3 - 50, h - 790}));
  EXPECT_EQ(more->getParent()->getPosition(), (engine::Vec2{w / 1.3F, h - 790}));
  EXPECT_EQ(more->getSelectedImage()->getDebugFrameName(), "more_all_01.png");
  EXPECT_EQ(more->getNumberOfRunningActions(), 1U);
  // The advert comes during this second, before the tap, so it is the one call counted below. The
  // last level sends no score, and a call from the more button would make the count 2.
  advance(1);
  tapAnchor(more);
  EXPECT_TRUE(game::hostCalls().size() == 1U) << "only the advert; the more button does nothing";
  EXPECT_EQ(outcomeShown(), "all levels");
}

TEST_F(WinTest, WithSoundOffTheWinAndItsButtonsAreSilent) {
  // Switched off before the win, since gameWin() itself plays a sound. The button tap then covers
  // the second source.
  settings().setBoolForKey("sound", false);
  win(2, 300, 0);
  advance(1);
  tapAnchor(itemShowing(background(), "ranking_002.png"));
  EXPECT_TRUE(audio("effect").empty());
  EXPECT_EQ(hostCallsTo("rank").size(), 1U) << "everything else unchanged";
}

} // namespace
