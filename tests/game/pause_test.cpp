// The pause panel and its buttons, the rating prompt, the cross-promotion and rating buttons,
// and the in-play music button.

#include "engine/audio.h"
#include "engine/menu.h"
#include "engine/settings_store.h"
#include "engine/sprite.h"
#include "play/play_layer.h"
#include "support/move_fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using moves_test::MoveFixture;
using moves_test::nodesWithFrame;

// Shared access to the popup panel, the two in-play buttons and the settings. Panel and buttons
// are looked up anew on each call, by tag or by the frame they show, so a helper gives null once
// its node has gone.
class PauseTest : public MoveFixture {
protected:
  static engine::SettingsStore& settings() { return engine::SettingsStore::instance(); }
  // The rating prompt carries the same tag 1024 as the pause panel, so this returns whichever of
  // the two is open. Tests tell them apart by the frame name.
  [[nodiscard]] engine::Node* panel() const { return play().popupNode->getChildByTag(1024); }
  [[nodiscard]] engine::MenuItem* pauseButton() const {
    return itemShowing(&play(), "btn_pause_1.png");
  }
  /// The music button's item, whichever look it has.
  [[nodiscard]] engine::MenuItemSprite* musicButton() const {
    // A toggle changes the frame of the item, so both looks are tried. The cast gives null when
    // neither is found.
    engine::MenuItem* item = itemShowing(&play(), "music_001.png");
    if (item == nullptr) item = itemShowing(&play(), "music_002.png");
    return dynamic_cast<engine::MenuItemSprite*>(item);
  }
  // 0.9 s is the whole entrance: 0.5 s down, 0.15 s back up and 0.25 s to settle. Buttons tapped
  // earlier would still be moving.
  void pause() {
    tapAnchor(pauseButton());
    advance(0.9); // the panel has arrived
  }
};

TEST_F(PauseTest, ThePausePanelDropsInWithItsFourButtons) {
  game::PlayLayer& layer = startBoard("B B G");
  tapAnchor(pauseButton());
  EXPECT_EQ(effects("btn.mp3"), 1U);
  ASSERT_EQ(layer.popupNode->getChildrenCount(), 2U) << "overlay and panel";
  engine::Node* p = panel();
  EXPECT_EQ(p->getDebugFrameName(), "pause_bg.png");
  EXPECT_EQ(p->getLocalZOrder(), 40);
  EXPECT_EQ(p->getAnchorPoint(), (engine::Vec2{0.5F, 1}));
  const float w = p->getContentSize().width;
  const float h = p->getContentSize().height;
  const float vh = layer.visibleSize.height;
  // The anchor is the middle of the top edge, so at vh + h the panel's lower edge touches the top
  // of the screen and nothing of it shows yet.
  EXPECT_EQ(p->getPosition(), (engine::Vec2{layer.visibleSize.width / 2, vh + h}));
  advance(0.5);
  EXPECT_NEAR(p->getPositionY(), vh, 1e-3);
  // After the drop the panel springs 40 above its resting place and then sinks back. At this
  // point, 0.65 s in, the advert must not have been requested.
  advance(0.15);
  EXPECT_NEAR(p->getPositionY(), vh + 40, 1e-3);
  EXPECT_TRUE(hostCallsTo("showInterstitial").empty());
  advance(0.25);
  EXPECT_NEAR(p->getPositionY(), vh, 1e-3);
  EXPECT_EQ(hostCallsTo("showInterstitial").size(), 1U) << "the advert once it has arrived";

  struct Button {
    const char* normal;
    const char* selected;
    engine::Vec2 menuAt;
  };
  // The positions belong to the menu around each item, measured from the panel's lower left
  // corner. The promotion shows orvo.png because this is the first pause with an empty store.
  for (const Button& b : {Button{"orvo.png", "orvo.png", {w / 2, h - 520}},
                          Button{"menu_01.png", "menu_02.png", {w / 3 - 90, h - 710}},
                          Button{"retry_01.png", "retry_02.png", {w / 2, h - 710}},
                          Button{"next_01.png", "next_02.png", {w / 1.3F + 30, h - 710}}}) {
    SCOPED_TRACE(b.normal);
    auto* item = dynamic_cast<engine::MenuItemSprite*>(itemShowing(p, b.normal));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->getSelectedImage()->getDebugFrameName(), b.selected);
    EXPECT_EQ(item->getParent()->getPosition(), b.menuAt);
    EXPECT_EQ(item->getParent()->getLocalZOrder(), 1);
    EXPECT_EQ(item->getNumberOfRunningActions(), 1U) << "breathing";
  }
  // Without the overlay this tap would mark cells 0 and 1, the pair of B.
  tapCell(0, 0);
  EXPECT_TRUE(markedCells().empty()) << "the overlay keeps the board";
}

// The showAD key remembers whose turn it is. The first pause stores true and shows orvo.png, the
// second stores false and shows tiklo.png, and the third is back at the start.
TEST_F(PauseTest, PausesAlternateTheSiblingGameFromAnEmptyStore) {
  struct Expect {
    const char* frame;
    int tag;
    bool stored;
    const char* host;
  };
  startBoard("B B G");
  for (const Expect& e :
       {Expect{"orvo.png", 1001, true, "goOrvo"}, Expect{"tiklo.png", 1002, false, "goTiklo"},
        Expect{"orvo.png", 1001, true, "goOrvo"}}) {
    SCOPED_TRACE(e.frame);
    pause();
    engine::MenuItem* promotion = itemShowing(panel(), e.frame);
    ASSERT_NE(promotion, nullptr);
    EXPECT_EQ(promotion->getTag(), e.tag);
    // The default passed here is the opposite of the expected value, so a key that was never
    // written fails the check too.
    EXPECT_EQ(settings().getBoolForKey("showAD", !e.stored), e.stored);
    // A second store opened on the same file sees only what has reached the disk, which a read
    // from the shared instance could not prove.
    engine::SettingsStore reread(temp_.file("settings.json"));
    EXPECT_EQ(reread.getBoolForKey("showAD", !e.stored), e.stored) << "flushed";

    // The advert call made on arrival and the earlier log lines go first, so what follows comes
    // from the promotion tap alone.
    game::clearHostCalls();
    log_.clear();
    tapAnchor(promotion);
    const auto calls = hostCallsTo(e.host);
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].signature, "()V");
    EXPECT_EQ(log_.count("jni-java函数执行完毕"), 0U) << "a silent site";
    EXPECT_NE(panel(), nullptr) << "the panel stays";

    // The panel has to be gone before the next pass, otherwise the next pause would not start from
    // a clear board.
    tapAnchor(itemShowing(panel(), "next_01.png")); // continue
    advance(0.5);
  }
}

TEST_F(PauseTest, ContinueRaisesThePanelThenTheBoardTakesTapsAgain) {
  game::PlayLayer& layer = startBoard("B B G");
  pause();
  engine::Node* p = panel();
  const float y = p->getPositionY();
  tapAnchor(itemShowing(p, "next_01.png"));
  EXPECT_EQ(effects("btn.mp3"), 2U);
  advance(0.5 - kFrame);
  // Continue lifts the panel by half the screen height in 0.5 s, which is 30 frames. One frame
  // before the end it has covered 29/30 of the way and the popup still holds both nodes.
  EXPECT_NEAR(p->getPositionY(), y + layer.visibleSize.height / 2 * (29.0F / 30), 1e-2);
  EXPECT_EQ(layer.popupNode->getChildrenCount(), 2U);
  advanceFrames(1);
  EXPECT_EQ(layer.popupNode->getChildrenCount(), 0U);
  EXPECT_TRUE(layer.touchEnabled);
  // Touch being enabled is not enough if something still covers the board, so a real tap confirms
  // that the pair in cells 0 and 1 can be marked.
  tapCell(0, 0);
  EXPECT_EQ(markedCells(), (std::vector<int>{0, 1}));
}

// A pause tapped while a move resolves outlives the move's settle: the settle clears the
// move's praise only, the panel waits under its shade for continue, and the board takes no tap.
TEST_F(PauseTest, APausePanelOpenedDuringAMoveOutlivesItsSettle) {
  game::PlayLayer& layer = startBoard("R G G\n"
                                      "R R R R R R R R R R");
  // The first tap marks the eleven connected R pieces and the second one removes them. The two G
  // then fall to row 0 and close up to the left, which is why the last check finds them in cells 0
  // and 1.
  tapCell(0, 0);
  tapCell(0, 0);
  advance(0.05);
  ASSERT_FALSE(layer.touchEnabled) << "the move runs";
  tapAnchor(pauseButton());
  advance(2.5);
  ASSERT_EQ(board(), test_support::normalizeBoard("G G")) << "the move has settled";
  ASSERT_NE(panel(), nullptr);
  EXPECT_EQ(panel()->getDebugFrameName(), "pause_bg.png");
  // Praise and panel share popupNode, so clearing all its children at the settle would take the
  // panel away as well. Two remaining children show that only the praise went.
  EXPECT_TRUE(nodesWithFrame(layer.popupNode, "good.png").empty()) << "the praise is gone";
  EXPECT_EQ(layer.popupNode->getChildrenCount(), 2U) << "the shade and the panel";
  tapCell(0, 0);
  EXPECT_TRUE(markedCells().empty()) << "the shade takes the tap";
  tapAnchor(itemShowing(panel(), "next_01.png"));
  advance(0.6);
  EXPECT_EQ(layer.popupNode->getChildrenCount(), 0U);
  tapCell(0, 0);
  EXPECT_EQ(markedCells(), (std::vector<int>{0, 1}));
}

// The level's end is not paused: a panel opened just before it gives way to the result, so a
// continue never takes the result away.
TEST_F(PauseTest, APausePanelOpenWhenTheLevelEndsGivesWayToTheResult) {
  game::PlayLayer& layer = startBoard("B G", 1, 0);
  pause();
  layer.goOver();
  // Two pieces take two ticks of 0.2 s, a third finds the board empty and the outcome follows 0.5
  // s later, about 1.1 s in all. Two seconds leave room for the result to appear.
  advance(2.0);
  EXPECT_EQ(outcomeShown(), "won");
  EXPECT_TRUE(nodesWithFrame(layer.popupNode, "pause_bg.png").empty());
  EXPECT_EQ(layer.popupNode->getChildrenCount(), 2U) << "one overlay and the result";
  advance(1.0);
  EXPECT_EQ(outcomeShown(), "won") << "no continue left to take it away";
}

// With the countdown running the tap is ignored altogether: no click sound, no overlay, and the
// result still arrives on time.
TEST_F(PauseTest, ThePauseButtonDoesNothingOnceTheCountdownRuns) {
  game::PlayLayer& layer = startBoard("B G", 1, 0);
  layer.goOver();
  tapAnchor(pauseButton());
  EXPECT_EQ(effects("btn.mp3"), 0U);
  EXPECT_EQ(layer.popupNode->getChildrenCount(), 0U);
  advance(2.0);
  EXPECT_EQ(outcomeShown(), "won");
}

TEST_F(PauseTest, RetryRestartsTheLevelThenTheMenuButtonLeavesForTheMenu) {
  game::PlayLayer& layer = startBoard("B B G");
  settings().setIntegerForKey("curLevel", 0);
  pause();
  tapAnchor(itemShowing(panel(), "retry_01.png"));
  // The retry puts a new play layer in place, so the old reference serves here for its address
  // alone. Later checks go through play(), which follows the current layer.
  ASSERT_NE(game::currentPlayLayer, &layer);
  EXPECT_EQ(play().levelIndex, 0) << "the same level again";
  EXPECT_EQ(play().bombCount, 1);
  advance(3.5);  // the cross-fade, the map's drop and the start blocker
  tap(400, 100); // the level goal
  pause();
  tapAnchor(itemShowing(panel(), "menu_01.png"));
  advance(0.5);
  EXPECT_TRUE(menuRunning());
  // The -1 default would show a key lost on the way. Neither the retry nor leaving for the menu
  // may change the stored level.
  EXPECT_EQ(settings().getIntegerForKey("curLevel", -1), 0);
}

TEST_F(PauseTest, TheMusicButtonTwiceComesBackToItsFirstLookAndKey) {
  startBoard("B B G");
  engine::MenuItemSprite* item = musicButton();
  ASSERT_NE(item, nullptr);
  // Drops what start-up recorded, so that each step below can expect exactly one record of its
  // own.
  engine::Audio::instance().clearRecords();
  struct Step {
    const char* frame;
    bool music;
    const char* audioOp;
  };
  for (const Step& step :
       {Step{"music_002.png", false, "stopMusic"}, Step{"music_001.png", true, "music"}}) {
    SCOPED_TRACE(step.frame);
    tapAnchor(item);
    // The toggle swaps the images inside the same item. A new item would leave the pointer used
    // for the following taps behind.
    EXPECT_EQ(musicButton(), item);
    EXPECT_EQ(item->getNormalImage()->getDebugFrameName(), step.frame);
    EXPECT_EQ(item->getSelectedImage()->getDebugFrameName(), step.frame);
    EXPECT_EQ(settings().getBoolForKey("music", !step.music), step.music);
    engine::SettingsStore reread(temp_.file("settings.json"));
    EXPECT_EQ(reread.getBoolForKey("music", !step.music), step.music) << "flushed";
    const auto records = audio(step.audioOp);
    ASSERT_EQ(records.size(), 1U);
    if (step.music) {
      EXPECT_EQ(records[0].file, "gameing.mp3");
      EXPECT_TRUE(records[0].loop);
    } else {
      // Switching off stops the music without releasing its data, so it stays loaded for the next
      // switch.
      EXPECT_FALSE(records[0].release);
    }
    engine::Audio::instance().clearRecords();
  }
  tapAnchor(item);
  EXPECT_EQ(item->getNormalImage()->getDebugFrameName(), "music_002.png") << "and on it goes";
}

// The two keys are independent. With sound off, the button clicks and the jingle of gameGood stay
// silent, while the two taps on the music button still give one stop and one start.
TEST_F(PauseTest, WithSoundOffNoEffectPlaysWhileMusicFollowsItsKey) {
  settings().setBoolForKey("sound", false);
  game::PlayLayer& layer = startBoard("B B G");
  tapAnchor(musicButton());
  tapAnchor(musicButton());
  pause();
  tapAnchor(itemShowing(panel(), "next_01.png"));
  layer.gameGood();
  EXPECT_TRUE(audio("effect").empty());
  EXPECT_EQ(audio("stopMusic").size(), 1U);
  EXPECT_EQ(audio("music", "gameing.mp3").size(), 1U);
  EXPECT_TRUE(settings().getBoolForKey("music", false));
}

TEST_F(PauseTest, TheRatingPromptComesOncePerPlayScene) {
  game::PlayLayer& layer = startBoard("B B G");
  layer.gameGood();
  // goodShown, set by the first call, turns the second into a no-op: no second sound, overlay or
  // prompt.
  layer.gameGood();
  EXPECT_TRUE(layer.goodShown);
  EXPECT_EQ(effects("goGood.mp3"), 1U);
  ASSERT_EQ(layer.popupNode->getChildrenCount(), 2U) << "one overlay, one prompt";
  engine::Node* p = panel();
  EXPECT_EQ(p->getDebugFrameName(), "board-1.png");
  EXPECT_EQ(p->getLocalZOrder(), 40);
  const float w = p->getContentSize().width;
  const float h = p->getContentSize().height;
  const float vh = layer.visibleSize.height;
  EXPECT_EQ(p->getPosition(), (engine::Vec2{layer.visibleSize.width / 2, vh + h}));
  advance(0.5);
  // Unlike the pause panel the prompt comes to rest at half the screen height plus its own height,
  // and it is at the same place again at 0.9 s, when the advert has been requested.
  EXPECT_NEAR(p->getPositionY(), vh / 2 + h, 1e-3);
  advance(0.4);
  EXPECT_NEAR(p->getPositionY(), vh / 2 + h, 1e-3);
  EXPECT_EQ(hostCallsTo("showInterstitial").size(), 1U);

  const std::vector<engine::Node*> question = nodesWithFrame(p, "doyoulikeit.png");
  ASSERT_EQ(question.size(), 1U);
  EXPECT_EQ(question[0]->getPosition(), (engine::Vec2{w / 2, h / 2}));
  const std::vector<engine::Node*> dog = nodesWithFrame(p, "dog-01.png");
  ASSERT_EQ(dog.size(), 1U);
  EXPECT_EQ(dog[0]->getPosition(), (engine::Vec2{w / 2 + 160, h + 50}));
  ASSERT_EQ(dog[0]->getChildrenCount(), 1U);
  engine::Node* face = dog[0]->getChildren()[0].get();
  const engine::Size ds = dog[0]->getContentSize();
  EXPECT_EQ(face->getPosition(), (engine::Vec2{ds.width / 2, ds.height / 2}));
  // The two frames take turns every 0.3 s: first, second, first, and from 0.9 s the second again.
  EXPECT_EQ(face->getDebugFrameName(), "dog_01.png") << "0.9 s: the second of two 0.3 s frames";

  engine::MenuItem* later = itemShowing(p, "retry_01.png");
  engine::MenuItem* rate = itemShowing(p, "good_01.png");
  ASSERT_NE(later, nullptr);
  ASSERT_NE(rate, nullptr);
  EXPECT_EQ(later->getParent()->getPosition(), (engine::Vec2{160, 0}));
  EXPECT_EQ(rate->getParent()->getPosition(), (engine::Vec2{520, 0}));
  EXPECT_EQ(rate->getTag(), 1003);
  EXPECT_EQ(later->getNumberOfRunningActions(), 0U) << "the prompt's buttons do not breathe";
  EXPECT_EQ(rate->getNumberOfRunningActions(), 0U);

  tapAnchor(rate);
  EXPECT_EQ(hostCallsTo("goGood").size(), 1U);
  EXPECT_EQ(panel(), p) << "rating leaves it open";
  tapAnchor(later);
  advance(0.5);
  EXPECT_EQ(layer.popupNode->getChildrenCount(), 0U);
  // Closing the prompt does not clear goodShown, so a third call opens nothing.
  layer.gameGood();
  EXPECT_EQ(layer.popupNode->getChildrenCount(), 0U) << "not again in this play scene";
}

TEST_F(PauseTest, TheStoreButtonCallsByItsTagOnly) {
  game::PlayLayer& layer = startBoard("B B G");
  struct Case {
    int tag;
    const char* method; // null: none
  };
  for (const Case& c : {Case{1001, "goOrvo"}, Case{1002, "goTiklo"}, Case{1003, "goGood"},
                        Case{1004, nullptr}, Case{-1, nullptr}}) {
    game::clearHostCalls();
    engine::Node* sender = engine::Node::create();
    sender->setTag(c.tag);
    layer.goGoogleStore(sender);
    // The total number of calls is compared, not just those to the expected method, so a tag that
    // triggers an extra call fails as well. Unknown tags must reach the host with nothing.
    ASSERT_EQ(game::hostCalls().size(), c.method != nullptr ? 1U : 0U) << c.tag;
    if (c.method != nullptr) {
      EXPECT_EQ(game::hostCalls()[0].method, c.method);
    }
  }
  // A tap without a sender has to be tolerated and still sounds: five taps in the loop and this
  // one make 6.
  layer.goGoogleStore(nullptr);
  EXPECT_EQ(effects("btn.mp3"), 6U) << "every tap sounds";
}

} // namespace
