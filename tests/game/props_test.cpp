// The prop bar's looks at set-up and its periodic count refresh.

#include "engine/label.h"
#include "engine/settings_store.h"
#include "engine/sprite.h"
#include "play/play_layer.h"
#include "support/game_fixture.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using test_support::GameFixture;

struct PropCase {
  const char* name;
  int bomb, rocket, colorful;
};

class PropLookTest : public GameFixture, public ::testing::WithParamInterface<PropCase> {};

TEST_P(PropLookTest, GrayWithoutCountNormalWithATurningHalo) {
  auto& settings = engine::SettingsStore::instance();
  settings.setIntegerForKey("bomb", GetParam().bomb);
  settings.setIntegerForKey("rocket", GetParam().rocket);
  settings.setIntegerForKey("colorful", GetParam().colorful);
  game::PlayLayer& layer = *startPlay();
  struct Prop {
    engine::Sprite* button;
    int count;
    const char* normal;
    const char* gray;
    int haloTag;
  };
  const Prop props[] = {
      {layer.bombButton, GetParam().bomb, "bomb_normal.png", "bomb_gray.png", 123},
      {layer.rocketButton, GetParam().rocket, "rocket_normal.png", "rocket_gray.png", 124},
      {layer.colorfulButton, GetParam().colorful, "colorful_normal.png", "colorful_gray.png", 125},
  };
  advance(0.1);
  for (const Prop& p : props) {
    engine::Node* halo = p.button->getParent()->getChildByTag(p.haloTag);
    if (p.count > 0) {
      EXPECT_EQ(p.button->getDebugFrameName(), p.normal);
      ASSERT_NE(halo, nullptr) << p.normal;
      EXPECT_EQ(halo->getDebugFrameName(), "light.png");
      EXPECT_EQ(halo->getPosition(), p.button->getPosition());
      EXPECT_EQ(halo->getLocalZOrder(), 1);
      EXPECT_FLOAT_EQ(halo->getScale(), 0.5F);
      EXPECT_NEAR(halo->getRotation(), 10, 1e-3) << "10 degrees every 0.1 s";
    } else {
      EXPECT_EQ(p.button->getDebugFrameName(), p.gray);
      EXPECT_EQ(halo, nullptr) << p.gray;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, PropLookTest,
                         ::testing::Values(PropCase{"AllOwned", 1, 2, 3},
                                           PropCase{"NoneOwned", 0, 0, 0},
                                           PropCase{"Mixed", 0, 3, -1}),
                         [](const auto& param) { return std::string(param.param.name); });

class PropBarTest : public GameFixture {};

TEST_F(PropBarTest, SetPropGrayKeepsOneHaloAndDropsTheButtonsChildren) {
  game::PlayLayer& layer = *startPlay();
  engine::Node* map = layer.rocketButton->getParent();
  layer.rocketButton->addChild(engine::Node::create()); // a pointing hand, say
  const std::size_t before = map->getChildrenCount();
  layer.setPropGray(2);
  layer.setPropGray(2);
  EXPECT_EQ(layer.rocketButton->getChildrenCount(), 0U);
  EXPECT_EQ(map->getChildrenCount(), before) << "the old halo is replaced, not doubled";

  layer.rocketCount = 0;
  layer.setPropGray(2);
  EXPECT_EQ(layer.rocketButton->getDebugFrameName(), "rocket_gray.png");
  EXPECT_EQ(map->getChildByTag(124), nullptr);
  EXPECT_EQ(map->getChildrenCount(), before - 1);

  for (int id : {0, 4, -1}) {
    layer.setPropGray(id);
    EXPECT_EQ(map->getChildrenCount(), before - 1) << id;
  }
}

TEST_F(PropBarTest, UpdatePropPulsesOnlyChangedCountsAndRewritesEveryLabel) {
  game::PlayLayer& layer = *startPlay();
  advance(0.5); // first tick: the last shown counts catch up with the live ones
  advance(0.25);
  EXPECT_EQ(layer.bombCountLabel->getNumberOfRunningActions(), 0U);

  layer.bombCount += 1;
  layer.colorfulCount += 2;
  const int bomb = layer.bombCount;
  const int colorful = layer.colorfulCount;
  advance(0.25); // the next tick
  EXPECT_EQ(layer.bombCountLabel->getString(), std::to_string(bomb));
  EXPECT_EQ(layer.colorfulCountLabel->getString(), std::to_string(colorful));
  EXPECT_EQ(layer.bombCountLabel->getNumberOfRunningActions(), 1U);
  EXPECT_EQ(layer.rocketCountLabel->getNumberOfRunningActions(), 0U);
  EXPECT_EQ(layer.colorfulCountLabel->getNumberOfRunningActions(), 1U);
  advance(0.1);
  EXPECT_NEAR(layer.bombCountLabel->getScale(), 1.5F, 1e-4);
  advance(0.1);
  EXPECT_NEAR(layer.bombCountLabel->getScale(), 0.6F, 1e-4);
  EXPECT_EQ(layer.bombCountLabel->getNumberOfRunningActions(), 0U);

  advance(0.5);
  EXPECT_EQ(layer.bombCountLabel->getNumberOfRunningActions(), 0U) << "no change, no pulse";
}

} // namespace
