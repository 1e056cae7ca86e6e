// The piece sprite: factories, looks, the drop-in, the idle animation and the landing sound.

#include "engine/layer.h"
#include "engine/settings_store.h"
#include "engine/sprite_frame.h"
#include "play/node_tags.h"
#include "play/quobi_sprite.h"
#include "support/game_fixture.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

using test_support::GameFixture;

// Builds single pieces through their factories and checks how they look, move and sound, without a
// play layer. The sprite frames are loaded before each test, because the pieces are shown by frame
// name. Pieces whose actions matter are put into the running scene, and the tests then step the
// clock frame by frame at 60 frames a second, comparing position, frame name, order and running
// actions. Sounds are read back from the audio recorder, which tests with several cases clear
// between them.
class QuobiSpriteTest : public GameFixture {
protected:
  void SetUp() override {
    GameFixture::SetUp();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with the
    // pictures missing.
    ASSERT_TRUE(engine::SpriteFrameCache::instance().addSpriteFramesWithFile("quobi.plist"));
  }
  /// The piece placed in the running scene, so its actions advance.
  game::QuobiSprite* placed(game::QuobiSprite* piece, engine::Vec2 at = {400, 600}) {
    piece->setPosition(at);
    scene()->addChild(piece);
    return piece;
  }
};

TEST_F(QuobiSpriteTest, FactoryTable) {
  struct Case {
    int row, col, kind;
    const char* frame;
    const char* pattern;
    bool idle;
  };
  // Kinds 0 to 4 are the colours, which stand still; kinds from 5 up to 9 are animals and start
  // with one running idle action. The pattern keeps %d for the frame number, so pig_%d.png with 0
  // gives the first look, pig_0.png.
  const Case cases[] = {
      {0, 3, 7, "pig_0.png", "pig_%d.png", true},
      {5, 5, 2, "pruple_0.png", "pruple_%d.png", false},
      {0, 0, 0, "blue_0.png", "blue_%d.png", false},
      {10, 9, 4, "yellow_0.png", "yellow_%d.png", false},
      {1, 2, 5, "chicken_0.png", "chicken_%d.png", true},
      {2, 1, 9, "ox_0.png", "ox_%d.png", true},
  };
  for (const Case& c : cases) {
    game::QuobiSprite* piece = game::QuobiSprite::create(c.row, c.col, c.kind);
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(piece->getRow(), c.row);
    EXPECT_EQ(piece->getCol(), c.col);
    EXPECT_EQ(piece->getImgIndex(), c.kind);
    EXPECT_EQ(piece->getDebugFrameName(), c.frame);
    EXPECT_EQ(piece->getImageStr(), c.pattern);
    EXPECT_TRUE(piece->getIsMusic());
    EXPECT_FALSE(piece->getIsNeedRemove());
    EXPECT_EQ(piece->getDisplayMode(), game::DisplayMode::Mode0);
    EXPECT_EQ(piece->getNumberOfRunningActions(), c.idle ? 1U : 0U) << c.frame;
  }
}

TEST_F(QuobiSpriteTest, KindsOutsideZeroToNineMakeNoPiece) {
  for (int kind : {-1, 10, 42}) {
    EXPECT_EQ(game::QuobiSprite::create(0, 0, kind), nullptr) << kind;
    EXPECT_TRUE(log_.contains("kind " + std::to_string(kind) + " at (0, 0)"));
  }
}

TEST_F(QuobiSpriteTest, RandomFactoryGivesEveryColourAndNothingElse) {
  std::set<int> kinds;
  // With even draws, a given colour stays out of 200 pieces with a chance of 0.8 to the power 200,
  // about 4e-20, so a missing one means a real error, not bad luck. The set comparison also
  // catches a kind above 4.
  for (int i = 0; i < 200; ++i) {
    game::QuobiSprite* piece = game::QuobiSprite::create(3, 4);
    ASSERT_NE(piece, nullptr);
    kinds.insert(piece->getImgIndex());
    EXPECT_EQ(piece->getImageStr(), "");
    EXPECT_EQ(piece->getNumberOfRunningActions(), 0U);
    EXPECT_EQ(piece->getRow(), 3);
    EXPECT_EQ(piece->getCol(), 4);
  }
  EXPECT_EQ(kinds, (std::set<int>{0, 1, 2, 3, 4}));
}

TEST_F(QuobiSpriteTest, ContentWidthIsTheBluePieceWidth) {
  const float width = engine::SpriteFrameCache::instance()
                          .getSpriteFrameByName("blue_0.png")
                          ->getOriginalSize()
                          .width;
  // Keeps the comparisons below from passing as 0 equal to 0.
  ASSERT_GT(width, 0);
  EXPECT_FLOAT_EQ(game::QuobiSprite::getContentWidth(), width);
  EXPECT_FLOAT_EQ(game::QuobiSprite::getContentWidth(), width);
}

TEST_F(QuobiSpriteTest, SelectedAndNormalLooks) {
  game::QuobiSprite* blue = placed(game::QuobiSprite::create(0, 0, 0));
  blue->setSelected();
  EXPECT_EQ(blue->getDebugFrameName(), "blue_1.png");
  EXPECT_EQ(blue->getLocalZOrder(), game::kMarkedZ);
  EXPECT_TRUE(blue->getIsNeedRemove());
  // The hop rises 15 in 0.15 s and takes as long to come down, so the piece is back at 600 after
  // 0.3 s.
  advance(0.15);
  EXPECT_FLOAT_EQ(blue->getPositionY(), 615) << "top of the hop";
  advance(0.15);
  EXPECT_FLOAT_EQ(blue->getPositionY(), 600);
  blue->setNormal();
  EXPECT_EQ(blue->getDebugFrameName(), "blue_0.png");
  EXPECT_EQ(blue->getLocalZOrder(), 4);
  EXPECT_FALSE(blue->getIsNeedRemove());

  game::QuobiSprite* red = placed(game::QuobiSprite::create(0, 1, 3));
  red->setSelectedForProp();
  EXPECT_EQ(red->getDebugFrameName(), "red_1.png");
  EXPECT_EQ(red->getLocalZOrder(), game::kMarkedZ);
  EXPECT_TRUE(red->getIsNeedRemove());
  EXPECT_EQ(red->getNumberOfRunningActions(), 0U) << "no hop for a prop's mark";

  game::QuobiSprite* dog = placed(game::QuobiSprite::create(0, 2, 6));
  // The idle animation would otherwise go on changing the frame that the checks below read.
  dog->stopAllActions();
  dog->setSelected();
  EXPECT_EQ(dog->getDebugFrameName(), "dog_1.png");
  // Frame 3 is neither the normal nor the marked look, so it shows that setNormal leaves an
  // animal's picture alone, where a colour goes back to frame 0.
  dog->setSpriteFrame("dog_3.png");
  dog->setNormal();
  EXPECT_EQ(dog->getDebugFrameName(), "dog_3.png") << "an animal keeps its frame";
  EXPECT_EQ(dog->getLocalZOrder(), 4);
  EXPECT_FALSE(dog->getIsNeedRemove());
}

TEST_F(QuobiSpriteTest, LandingSoundGate) {
  struct Case {
    bool sound, isMusic, plays;
  };
  for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false},
                       Case{false, false, false}}) {
    // The recorder outlives the pass, so sounds of the case before would be counted again.
    engine::Audio::instance().clearRecords();
    engine::SettingsStore::instance().setBoolForKey("sound", c.sound);
    game::QuobiSprite* piece = game::QuobiSprite::create(0, 0, 1);
    piece->setIsMusic(c.isMusic);
    piece->playMusic();
    const auto effects = audio("effect", "quobidown.mp3");
    ASSERT_EQ(effects.size(), c.plays ? 1U : 0U) << c.sound << c.isMusic;
    if (c.plays) {
      EXPECT_FLOAT_EQ(effects[0].pitch, 1.0F);
      EXPECT_FLOAT_EQ(effects[0].pan, 0.0F);
      EXPECT_FLOAT_EQ(effects[0].gain, 1.0F);
    }
  }
}

TEST_F(QuobiSpriteTest, DropWaitsByRowThenBouncesWithTheSoundAtTheTop) {
  struct Case {
    int row;
    int waitFrames;
  };
  // The waits fit 0.1 s plus 0.15 s per row: row 4 gives 0.7 s or 42 frames, row 0 gives 6 frames,
  // and row -1 would come to -0.05 s, which counts as no wait.
  for (const Case c : {Case{4, 42}, Case{0, 6}, Case{-1, 0}}) {
    engine::Audio::instance().clearRecords();
    game::QuobiSprite* piece = placed(game::QuobiSprite::create(0, 0, 2), {100, 900});
    // Starting out marked makes the end visible: the flag, the frame and the order change back
    // when the drop finishes with the normal look.
    piece->setSelectedForProp();
    piece->setCreateAction(0.5F, {100, 300}, c.row);
    advanceFrames(c.waitFrames);
    EXPECT_FLOAT_EQ(piece->getPositionY(), 900) << "row " << c.row << " still waiting";
    advanceFrames(1);
    EXPECT_LT(piece->getPositionY(), 900) << "row " << c.row << " moving";
    // Together with the single frame above this makes 30 frames, or 0.5 s. The hop then takes 9
    // frames up and 6 down, so the piece rests 45 frames after its wait.
    advanceFrames(29); // the 0.5 s move is over
    EXPECT_FLOAT_EQ(piece->getPositionY(), 300);
    EXPECT_TRUE(audio("effect").empty());
    advanceFrames(9); // up 15 in 0.15 s, then the landing sound
    EXPECT_FLOAT_EQ(piece->getPositionY(), 315);
    EXPECT_EQ(audio("effect", "quobidown.mp3").size(), 1U);
    EXPECT_TRUE(piece->getIsNeedRemove());
    advanceFrames(6); // down again in 0.1 s, then the normal look
    EXPECT_FLOAT_EQ(piece->getPositionY(), 300);
    EXPECT_FALSE(piece->getIsNeedRemove());
    EXPECT_EQ(piece->getDebugFrameName(), "pruple_0.png");
    EXPECT_EQ(piece->getLocalZOrder(), 4);
    EXPECT_EQ(piece->getNumberOfRunningActions(), 0U);
  }
}

// A tap marks a group while its pieces still drop in: whatever frame the mark's hop starts on,
// the piece comes to rest exactly at its cell.
TEST_F(QuobiSpriteTest, AMarkDuringTheDropStillEndsAtTheCell) {
  constexpr int kDropFrames = 6 + 30 + 9 + 6; // wait, move, hop up, hop down
  // Both ends are included: a mark before the first step of the drop, and one on frame 51, when
  // the drop has just finished.
  for (int markAt = 0; markAt <= kDropFrames; ++markAt) {
    game::QuobiSprite* piece = placed(game::QuobiSprite::create(0, 0, 2), {100, 900});
    piece->setCreateAction(0.5F, {100, 300}, 0);
    advanceFrames(markAt);
    piece->setSelected();
    // A hop lasts 18 frames, so 20 beyond the drop are enough even for a mark on its last frame.
    advanceFrames(kDropFrames + 20);
    EXPECT_EQ(piece->getNumberOfRunningActions(), 0U) << "marked at frame " << markAt;
    EXPECT_NEAR(piece->getPositionY(), 300, 1e-3) << "marked at frame " << markAt;
    piece->removeFromParent();
  }
}

// The group is let go and marked again while the pieces still drop in: a first hop under way
// when the slide begins and a second one still running when the drop ends, on any frames, leave
// the piece at its cell.
TEST_F(QuobiSpriteTest, TwoMarksDuringTheDropStillEndAtTheCell) {
  constexpr int kDropFrames = 6 + 30 + 9 + 6; // wait, move, hop up, hop down
  for (int first = 0; first <= kDropFrames; ++first) {
    // Starting at first includes both marks on the same frame. The 52 possible frames give 52 * 53
    // / 2 = 1378 pairs.
    for (int second = first; second <= kDropFrames; ++second) {
      game::QuobiSprite* piece = placed(game::QuobiSprite::create(0, 0, 2), {100, 900});
      piece->setCreateAction(0.5F, {100, 300}, 0);
      advanceFrames(first);
      piece->setSelected();
      advanceFrames(second - first);
      // Let go and marked again with no frame between. If the first hop is less than 18 frames
      // old, it is cut short above its starting height, and that offset must not remain at the
      // end.
      piece->setNormal();
      piece->setSelected();
      advanceFrames(kDropFrames + 20);
      EXPECT_NEAR(piece->getPositionY(), 300, 1e-3)
          << "marked at frames " << first << ", " << second;
      piece->removeFromParent();
    }
  }
}

TEST_F(QuobiSpriteTest, AnimalIdlesWithFramesThenARandomPause) {
  game::QuobiSprite* dog = placed(game::QuobiSprite::create(0, 0, 6));
  std::vector<std::string> shown{dog->getDebugFrameName()};
  int restoredAt = -1;
  int restartedAt = -1;
  // 14 s is enough for the slowest case: 0.6 s of animation, a pause of 12 s and 0.15 s until the
  // next visible change.
  for (int frame = 1; frame <= 60 * 14 && restartedAt < 0; ++frame) {
    advanceFrames(1);
    const std::string now = dog->getDebugFrameName();
    // Records changes, not frames. The restored dog_0, the pause and the first picture of the next
    // pass look the same and form one entry, so the sixth entry is the second picture of that
    // pass.
    if (now != shown.back()) {
      shown.push_back(now);
      if (shown.size() == 5) restoredAt = frame;
      if (shown.size() == 6) restartedAt = frame;
    }
  }
  ASSERT_GE(shown.size(), 6U);
  EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 6),
            (std::vector<std::string>{"dog_0.png", "dog_1.png", "dog_2.png", "dog_3.png",
                                      "dog_0.png", "dog_1.png"}));
  EXPECT_EQ(restoredAt, 36) << "four frames of 0.15 s, then the frame before is back";
  // The pause is drawn once: between 2 and 12 s. The first frame of the next pass shows in the
  // frame the pause ends, the second one 0.15 s later.
  const int pauseFrames = restartedAt - restoredAt - 9;
  // A restart seen at frame 165, for example, gives 165 - 36 - 9 = 120 frames, the shortest pause
  // of 2 s.
  EXPECT_GE(pauseFrames, 2 * 60);
  EXPECT_LE(pauseFrames, 12 * 60);
}

TEST_F(QuobiSpriteTest, DisplayModeZeroDropsChildren) {
  game::QuobiSprite* piece = game::QuobiSprite::create(0, 0, 1);
  piece->addChild(engine::Node::create());
  piece->setDisplayMode(game::DisplayMode::Mode2);
  EXPECT_EQ(piece->getDisplayMode(), game::DisplayMode::Mode2);
  EXPECT_EQ(piece->getChildrenCount(), 1U);
  piece->setDisplayMode(game::DisplayMode::Mode0);
  EXPECT_EQ(piece->getDisplayMode(), game::DisplayMode::Mode0);
  EXPECT_EQ(piece->getChildrenCount(), 0U);
  piece->addChild(engine::Node::create());
  // The cast is valid for an enum class even if no enumerator has the value 7. Such a mode clears
  // the children as Mode0 does.
  piece->setDisplayMode(static_cast<game::DisplayMode>(7));
  EXPECT_EQ(piece->getChildrenCount(), 0U);
}

} // namespace
