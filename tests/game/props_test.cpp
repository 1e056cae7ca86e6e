// The prop bar: its looks at set-up, the availability flash, the periodic count refresh and
// the touch that arms a prop or offers the shop.

#include "engine/label.h"
#include "engine/settings_store.h"
#include "engine/sprite.h"
#include "play/play_layer.h"
#include "support/game_fixture.h"
#include "support/move_fixture.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace {

using test_support::GameFixture;

// Starts a real play scene and checks the prop bar from outside, through its sprites, labels and
// activeProp. Counts go either into the settings before the scene starts, which is where it takes
// its first numbers from, or straight into the layer's fields; then a method is called or the
// clock advanced. Halos and flashes are looked up on the buttons' parent, not on the buttons. Ids
// 1, 2 and 3 mean bomb, rocket and colorful, and a halo's tag is 122 plus the id.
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
    // The halo hangs beside the button on the same parent and is found by its tag, so clearing the
    // button's own children does not remove it.
    engine::Node* halo = p.button->getParent()->getChildByTag(p.haloTag);
    // Zero and negative counts share the gray branch: the Mixed case stores -1 for colorful and
    // expects the look of 0.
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
  // Taken while the rocket still has its halo. Replacing the halo must keep this number, and
  // dropping it for a count of 0 must give one less.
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

TEST_F(PropBarTest, EachPropIdNamesItsOwnCountButtonAndSettingsKey) {
  game::PlayLayer& layer = *startPlay();
  struct Mapping {
    int prop;
    int* count;
    engine::Sprite* button;
    const char* key;
  };
  const Mapping mappings[] = {
      {game::kBomb, &layer.bombCount, layer.bombButton, "bomb"},
      {game::kRocket, &layer.rocketCount, layer.rocketButton, "rocket"},
      {game::kColorful, &layer.colorfulCount, layer.colorfulButton, "colorful"},
  };
  const game::PlayLayer& view = layer;
  for (const Mapping& m : mappings) {
    EXPECT_TRUE(game::isProp(m.prop));
    // Compares addresses, not values: propCount hands out the layer's own field, so an assignment
    // through it changes the live count.
    EXPECT_EQ(&game::propCount(layer, m.prop), m.count) << m.key;
    *m.count = 40 + m.prop;
    // The counts become 41, 42 and 43 in turn, so a lookup that mixed up two props would show. The
    // const reference covers reading from a layer that may not be changed.
    EXPECT_EQ(game::propCount(view, m.prop), 40 + m.prop) << m.key;
    EXPECT_EQ(game::propButton(view, m.prop), m.button) << m.key;
    EXPECT_STREQ(game::propKey(m.prop), m.key);
  }
  for (int id : {game::kNoProp, 4, -1}) {
    EXPECT_FALSE(game::isProp(id)) << id;
    EXPECT_EQ(game::propKey(id), nullptr) << id;
  }
}

#ifndef NDEBUG
TEST_F(PropBarTest, APropIdOutsideOneToThreeIsCaughtInDebugBuilds) {
  // In threadsafe style GoogleTest runs the test again from its start in a child process, instead
  // of carrying on in a plain fork, where the parent's other threads would be missing.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  game::PlayLayer& layer = *startPlay();
  EXPECT_DEATH((void)game::propCount(layer, game::kNoProp), "prop id outside 1-3");
  EXPECT_DEATH((void)game::propButton(layer, 4), "prop id outside 1-3");
}
#else
// The counterpart for builds with NDEBUG set. Nothing stops a wrong id there, and the lookup ends
// at the colorful prop, so a write through it would change a real count.
TEST_F(PropBarTest, APropIdOutsideOneToThreeReadsTheColorfulPropInReleaseBuilds) {
  game::PlayLayer& layer = *startPlay();
  for (int id : {game::kNoProp, 4, -1}) {
    EXPECT_EQ(&game::propCount(layer, id), &layer.colorfulCount) << id;
    EXPECT_EQ(game::propButton(layer, id), layer.colorfulButton) << id;
  }
}
#endif

TEST_F(PropBarTest, UpdatePropPulsesOnlyChangedCountsAndRewritesEveryLabel) {
  game::PlayLayer& layer = *startPlay();
  advance(0.5); // first tick: the last shown counts catch up with the live ones
  // A pulse lasts 0.2 s, so one started by the first tick is over by now, and at 0.75 s the clock
  // stands halfway between two ticks.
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

TEST_F(PropBarTest, AFreshInstallShowsOneOfEachWithHalos) {
  game::PlayLayer& layer = *startPlay();
  for (engine::Label* label :
       {layer.bombCountLabel, layer.rocketCountLabel, layer.colorfulCountLabel})
    EXPECT_EQ(label->getString(), "1");
  for (int tag : {123, 124, 125})
    EXPECT_NE(layer.bombButton->getParent()->getChildByTag(tag), nullptr) << tag;
}

TEST_F(PropBarTest, TheLastShownCountsOutliveThePlayScene) {
  game::PlayLayer& first = *startPlay();
  first.rocketCount = 2;
  advance(0.5); // first's tick shows 1, 2, 1
  auto& settings = engine::SettingsStore::instance();
  settings.setIntegerForKey("bomb", 1);
  settings.setIntegerForKey("rocket", 2);
  settings.setIntegerForKey("colorful", 3);
  runScene(game::PlayLayer::createScene());
  game::PlayLayer& second = play();
  ASSERT_NE(&second, &first);
  // The new layer's first tick compares 1, 2, 3 with the remembered 1, 2, 1, so just colorful
  // differs. Checking right at the tick finds its pulse still running.
  advance(0.5);
  EXPECT_EQ(second.bombCountLabel->getNumberOfRunningActions(), 0U);
  EXPECT_EQ(second.rocketCountLabel->getNumberOfRunningActions(), 0U) << "2 was shown last";
  EXPECT_EQ(second.colorfulCountLabel->getNumberOfRunningActions(), 1U);
}

TEST_F(PropBarTest, TheAvailabilityFlashPlaysOnlyForAPropThatIsOwned) {
  game::PlayLayer& layer = *startPlay();
  engine::Node* map = layer.colorfulButton->getParent();
  layer.colorfulButton->addChild(engine::Node::create()); // a pointing hand, say
  layer.propEnabel(3);
  const std::vector<engine::Node*> flash = moves_test::nodesWithFrame(map, "enProp_0.png");
  ASSERT_EQ(flash.size(), 1U);
  EXPECT_EQ(flash[0]->getParent(), map);
  EXPECT_EQ(flash[0]->getPosition(), layer.colorfulButton->getPosition());
  EXPECT_EQ(flash[0]->getLocalZOrder(), 1000);
  EXPECT_EQ(layer.colorfulButton->getChildrenCount(), 0U) << "then setPropGray";
  // Eight frames of 0.15 s make 1.2 s. Stopping one 60th short shows the last picture still up;
  // the single frame after it must take the node away.
  advance(1.2 - 1.0 / 60);
  EXPECT_EQ(moves_test::nodesWithFrame(map, "enProp_7.png").size(), 1U);
  advanceFrames(1);
  EXPECT_TRUE(moves_test::nodesWithFrame(map, "enProp_7.png").empty()) << "8 frames of 0.15 s";

  layer.rocketCount = 0;
  // Drops the halo now, so that the child count taken below is already settled when propEnabel is
  // called.
  layer.setPropGray(2);
  layer.rocketButton->addChild(engine::Node::create());
  const std::size_t before = map->getChildrenCount();
  for (int id : {2, 0, 4}) {
    layer.propEnabel(id);
    EXPECT_EQ(map->getChildrenCount(), before) << id;
  }
  EXPECT_EQ(layer.rocketButton->getChildrenCount(), 1U) << "nothing at all for a count of 0";
}

// --- Arming ------------------------------------------------------------------------------------

struct ArmCase {
  const char* name;
  int counts[3];   // bomb, rocket, colorful
  // Entries left out are zero-initialised, so {} means no move and {{2, 3}} means one; the test
  // skips a row whose prop is 0.
  int moves[2][2]; // {prop, onto}: that prop's button is put on the other's; {0, 0} none
  int touched;     // prop whose button the touch starts on; 0: a piece of the board
  int armed;       // activeProp afterwards
  int shop;        // shop offer shown, 0 none
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of ArmCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const ArmCase& c, std::ostream* os) { *os << c.name; }

class UsePropTest : public moves_test::MoveFixture, public ::testing::WithParamInterface<ArmCase> {
protected:
  engine::Sprite* button(int prop) const { return game::propButton(play(), prop); }
};

// The first button containing the touch decides, even with a count of 0; the search does not go on
// to one underneath. In AnEmptyBombStillWins the colorful button lies on the bomb with one in
// stock, yet the result is the shop offer for prop 1 and nothing armed.
TEST_P(UsePropTest, TheFirstButtonHitInBombColorfulRocketOrderWins) {
  const ArmCase& c = GetParam();
  auto& settings = engine::SettingsStore::instance();
  settings.setIntegerForKey("bomb", c.counts[0]);
  settings.setIntegerForKey("rocket", c.counts[1]);
  settings.setIntegerForKey("colorful", c.counts[2]);
  game::PlayLayer& layer = startBoard("B B G");
  for (const auto& move : c.moves) {
    if (move[0] != 0) button(move[0])->setPosition(button(move[1])->getPosition());
  }
  layer.activeProp = 2; // left from an earlier touch
  // Cell (0, 2) holds the G, which has no neighbour of its kind, so a touch there cannot remove a
  // group and the final piece count stays 3.
  const engine::Vec2 at = c.touched == 0 ? cellCentre(0, 2) : propButtonCentre(c.touched);
  touchDown(at);

  EXPECT_EQ(layer.activeProp, c.armed);
  EXPECT_EQ(layer.touchState != nullptr, c.armed != 0) << "drag icon";
  EXPECT_EQ(effects("btn.mp3"), c.armed != 0 ? 1U : 0U);
  // The table writes 0 for no offer, while shopOffer reports it as -1.
  EXPECT_EQ(shopOffer(), c.shop != 0 ? c.shop : -1);
  touchUp(at);
  EXPECT_TRUE(layer.touchEnabled);
  EXPECT_EQ(pieceCount(), 3);
}

// The last four cases stack buttons to pin the order down. ColorfulCoversTheRocket puts the rocket
// on the colorful button, both in stock, and expects 3 to be armed.
INSTANTIATE_TEST_SUITE_P(
    Touches, UsePropTest,
    ::testing::Values(ArmCase{"Bomb", {1, 1, 1}, {}, 1, 1, 0},
                      ArmCase{"Rocket", {1, 1, 1}, {}, 2, 2, 0},
                      ArmCase{"Colorful", {1, 1, 1}, {}, 3, 3, 0},
                      ArmCase{"RocketWithNoneLeftOffersTheShop", {1, 0, 1}, {}, 2, 0, 2},
                      ArmCase{"ColorfulWithNoneLeftOffersTheShop", {1, 1, 0}, {}, 3, 0, 3},
                      ArmCase{"BoardTouchDisarms", {1, 1, 1}, {}, 0, 0, 0},
                      ArmCase{"BombCoversTheOthers", {1, 1, 1}, {{2, 1}, {3, 1}}, 1, 1, 0},
                      ArmCase{"ColorfulCoversTheRocket", {0, 1, 1}, {{2, 3}}, 3, 3, 0},
                      ArmCase{"AnEmptyBombStillWins", {0, 1, 1}, {{3, 1}}, 1, 0, 1},
                      ArmCase{"RocketLastWhereAllOverlap", {0, 1, 0}, {{1, 2}, {3, 2}}, 2, 0, 1}),
    [](const ::testing::TestParamInfo<ArmCase>& test) { return std::string(test.param.name); });

TEST_F(UsePropTest, TheButtonRectangleIsItsUnscaledContentSize) {
  game::PlayLayer& layer = startBoard("B B");
  // Doubling the scale separates the drawn picture from the content size. With a width of 80, say,
  // the picture reaches 80 from the centre, but a touch at 40.5 must miss and one at exactly 40
  // must hit.
  layer.bombButton->setScale(2);
  const float half = layer.bombButton->getContentSize().width / 2;
  const engine::Vec2 c = propButtonCentre(1);
  layer.useProp({c.x + half + 0.5F, c.y});
  EXPECT_EQ(layer.activeProp, 0) << "inside the scaled picture, outside the content size";
  layer.useProp({c.x + half, c.y});
  EXPECT_EQ(layer.activeProp, 1) << "the edge counts";
  layer.useProp({c.x + half, c.y});
  EXPECT_EQ(layer.activeProp, 1) << "the same prop again: no toggle";
}

} // namespace
