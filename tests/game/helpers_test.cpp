// The animation and sound helpers: which copy restores frames, the breathing pulse, the gate.

#include "engine/settings_store.h"
#include "engine/sprite.h"
#include "engine/sprite_frame.h"
#include "play/helpers.h"
#include "play/play_layer.h"
#include "play/quobi_sprite.h"
#include "support/game_fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using test_support::GameFixture;

class HelpersTest : public GameFixture {
protected:
  // The base set-up has to run first; after startPlay() each test can use play() as the parent of
  // its nodes and the source of the helpers.
  void SetUp() override {
    GameFixture::SetUp();
    startPlay();
  }

  /// Frame names a sprite shows while `frames` frames pass, without repeats.
  std::vector<std::string> framesShown(engine::Sprite* sprite, int frames) {
    // Begins with the picture shown before any time passes. Only consecutive repeats are dropped,
    // so a picture that comes back later is listed again, which is how a restored frame becomes
    // visible.
    std::vector<std::string> shown{sprite->getDebugFrameName()};
    for (int i = 0; i < frames; ++i) {
      advanceFrames(1);
      if (sprite->getDebugFrameName() != shown.back()) shown.push_back(sprite->getDebugFrameName());
    }
    return shown;
  }
};

TEST_F(HelpersTest, PlayLayerCopyLeavesTheLastFrame) {
  engine::Sprite* star = engine::Sprite::createWithSpriteFrameName("score.png");
  play().addChild(star);
  // The pattern is filled with 0 to 6, and seven pictures of 0.1 s make 0.7 s.
  engine::Animate* animate = play().returnAniamte("star_%d.png", 7, 0.1F);
  ASSERT_NE(animate, nullptr);
  EXPECT_NEAR(animate->getDuration(), 0.7, 1e-9);
  star->runAction(animate);
  // 60 frames outlast the animation. Had the first picture been restored, the list would end with
  // score.png instead of star_6.png.
  const auto shown = framesShown(star, 60);
  EXPECT_EQ(shown,
            (std::vector<std::string>{"score.png", "star_0.png", "star_1.png", "star_2.png",
                                      "star_3.png", "star_4.png", "star_5.png", "star_6.png"}));
  EXPECT_EQ(star->getNumberOfRunningActions(), 0U);
}

TEST_F(HelpersTest, PieceCopyPutsTheFrameBack) {
  game::QuobiSprite* dog = game::QuobiSprite::create(0, 0, 6);
  // Stops whatever the new piece is already running, so only the animation under test changes its
  // picture.
  dog->stopAllActions();
  // A middle picture, neither the first nor the last of the animation, so a return to it cannot be
  // mistaken for either end.
  dog->setSpriteFrame("dog_2.png");
  play().addChild(dog);
  engine::Animate* animate = dog->returnAniamte("dog_%d.png", 4, 0.15F);
  EXPECT_NEAR(animate->getDuration(), 0.6, 1e-9);
  dog->runAction(animate);
  // Four pictures of 0.15 s make 0.6 s, which is 36 frames at 60 a second, so the restored
  // dog_2.png must appear by the last one.
  const auto shown = framesShown(dog, 36);
  EXPECT_EQ(shown, (std::vector<std::string>{"dog_2.png", "dog_0.png", "dog_1.png", "dog_2.png",
                                             "dog_3.png", "dog_2.png"}));
  EXPECT_EQ(dog->getNumberOfRunningActions(), 0U);
}

TEST_F(HelpersTest, BreathingSwingsBetweenNineAndElevenTenths) {
  engine::Node* node = engine::Node::create();
  play().addChild(node);
  node->runAction(play().breating());
  struct Check {
    double at;
    float scale;
  };
  double now = 0;
  // From scale 1 the node takes 2 s down to 0.9 and 2 s up to 1.1, then repeats; the checks fall
  // on the turning points of two cycles.
  for (const Check c : {Check{2, 0.9F}, Check{4, 1.1F}, Check{6, 0.9F}, Check{8, 1.1F}}) {
    advance(c.at - now);
    now = c.at;
    EXPECT_NEAR(node->getScale(), c.scale, 1e-4) << "at " << c.at << " s";
  }
  EXPECT_EQ(node->getNumberOfRunningActions(), 1U) << "forever";
}

TEST_F(HelpersTest, SoundGateReadsTheKeyOnEveryCall) {
  // startPlay() may already have made sounds, and these would upset the counts below.
  engine::Audio::instance().clearRecords();
  auto& settings = engine::SettingsStore::instance();
  settings.setBoolForKey("sound", false);
  play().playMusic("btn.mp3");
  play().playMusicIn();
  EXPECT_TRUE(audio("effect").empty());
  // The same layer is used on both sides of the change, so a value cached when it was created
  // would keep it silent.
  settings.setBoolForKey("sound", true);
  play().playMusic("btn.mp3");
  play().playMusicIn();
  const auto effects = audio("effect");
  // Two and not four: the calls made while the key was off are dropped, not held back and played
  // later.
  ASSERT_EQ(effects.size(), 2U);
  EXPECT_EQ(effects[0].file, "btn.mp3");
  EXPECT_EQ(effects[1].file, "exit.mp3");
  for (const auto& effect : effects) {
    EXPECT_FLOAT_EQ(effect.pitch, 1.0F);
    EXPECT_FLOAT_EQ(effect.pan, 0.0F);
    EXPECT_FLOAT_EQ(effect.gain, 1.0F);
  }
}

} // namespace
