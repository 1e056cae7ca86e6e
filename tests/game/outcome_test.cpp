// A board without moves: the dead-board decision and the clear-bonus countdown that ends the
// level.

#include "engine/label.h"
#include "engine/sprite.h"
#include "play/node_tags.h"
#include "support/move_fixture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

using moves_test::digitRowValue;
using moves_test::framesAt;
using moves_test::MoveFixture;
using moves_test::nodesWithFrame;

// Adds to the move fixture what the end-of-level tests share: prop counts set by hand and a
// reading of the clear bonus from its digit sprites. The tests build on each other: first isOver,
// then the branch gameFaidlIsUseProp takes, then the timed removal of leftover pieces and the
// outcome it leads to.
class OutcomeTest : public MoveFixture {
protected:
  // Writes the three counts straight into the layer, so no shop closes and no decision runs as it
  // does after grantProp. A test that wants the decision calls gameFaidlIsUseProp itself.
  void setProps(int bomb, int rocket, int colorful) {
    play().bombCount = bomb;
    play().rocketCount = rocket;
    play().colorfulCount = colorful;
  }

  /// The number the clear bonus shows now; -1 without a display.
  int bonusShown(bool* prefix = nullptr) {
    engine::Sprite* bonus = play().bonusSprite;
    // The number is read from the sprite's single child, the digit row. Any other child count also
    // gives -1, so a second row left behind by an update fails the caller's comparison.
    if (bonus == nullptr || bonus->getChildrenCount() != 1) return -1;
    return digitRowValue(bonus->getChildren()[0].get(), prefix);
  }
};

// The first line of a picture is the top row. "B G B" over "Y Y R" goes on because of the two Y,
// while four d pieces side by side are over: equal neighbours alone do not make a move.
TEST_F(OutcomeTest, IsOverWhenNoPieceHasAGroupableNeighbour) {
  struct Case {
    const char* picture;
    bool over;
  };
  // The pair sits in row 10 with ten empty rows below it, and the board is expected to be over all
  // the same. The string must outlive the table, which keeps only its c_str() pointer.
  const std::string topPair = "B B\n.\n.\n.\n.\n.\n.\n.\n.\n.\n.";
  const Case cases[] = {{"B G\nG B", true}, {"B G B\nY Y R", false}, {"", true},
                        {"d d\nd d", true}, {topPair.c_str(), true}, {"B\nB", false}};
  game::PlayLayer& layer = startBoard("");
  for (const Case& c : cases) {
    placeBoard(c.picture);
    EXPECT_EQ(layer.isOver(), c.over) << c.picture;
  }
}

// One row of the decision table. Each row expects exactly one of three results: the countdown
// starts, a hand appears on a prop button, or the shop makes an offer.
struct DecisionCase {
  const char* name;
  const char* picture;
  int score;
  int bomb, rocket, colorful;
  int offersBefore;
  bool ends;  // the countdown starts
  int handOn; // prop whose button gets the hand, 0 none
  int offer;  // shop offer made, 0 none
  int offersAfter;
};

// GoogleTest finds this overload by argument lookup and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }

class DecisionTest : public OutcomeTest, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(DecisionTest, TheDeadBoardDecisionTakesOneBranch) {
  const DecisionCase& c = GetParam();
  game::PlayLayer& layer = startBoard(c.picture, 1, 100);
  layer.score = c.score;
  setProps(c.bomb, c.rocket, c.colorful);
  layer.shopOfferCount = c.offersBefore;
  // Set to false first so that the later check proves the decision itself gives touch back when
  // the level goes on. When the level ends it has to stay false.
  layer.touchEnabled = false;

  layer.gameFaidlIsUseProp();

  EXPECT_EQ(layer.overStarted, c.ends);
  EXPECT_EQ(layer.touchEnabled, !c.ends);
  EXPECT_EQ(layer.shopOfferCount, c.offersAfter);
  EXPECT_EQ(shopOffer(), c.offer != 0 ? c.offer : -1);
  // The hand alone does not say why the board waits; the hint line does.
  EXPECT_EQ(layer.hintLabel->getString(), c.handOn != 0 ? "No moves left: use a prop" : "");
  // All three buttons are checked, so a hand on the wrong button fails as well as a missing one.
  // Prop 1 is the bomb, 2 the rocket and 3 the colorful.
  for (int prop = 1; prop <= 3; ++prop) {
    engine::Node* hand = game::propButton(layer, prop)->getChildByTag(game::kPropHintTag);
    ASSERT_EQ(hand != nullptr, prop == c.handOn) << "prop " << prop;
    if (hand == nullptr) continue;
    const engine::Size size = game::propButton(layer, prop)->getContentSize();
    EXPECT_EQ(hand->getDebugFrameName(), "help_hand1.png");
    EXPECT_EQ(hand->getLocalZOrder(), 50);
    EXPECT_EQ(hand->getPosition(), (engine::Vec2{size.width / 2 - 10, size.height / 2 - 25}));
    advance(0.2);
    EXPECT_FLOAT_EQ(hand->getScale(), 0.8F) << "the hand pulses";
  }
}

// The target is 100 in each case. With several props in stock the hand goes to the bomb, then the
// colorful, then the rocket, and it sets the offer count back: two offers before
// AllPropsPointAtTheBomb become 0. An empty board ends the level even with props left, and so does
// a fourth request after three offers.
INSTANTIATE_TEST_SUITE_P(
    Branches, DecisionTest,
    ::testing::Values(DecisionCase{"TargetReached", "B G", 100, 1, 1, 1, 0, true, 0, 0, 0},
                      DecisionCase{"EmptyBoard", "", 0, 1, 1, 1, 0, true, 0, 0, 0},
                      DecisionCase{"AllPropsPointAtTheBomb", "B G", 0, 1, 1, 1, 2, false, 1, 0, 0},
                      DecisionCase{"ColorfulBeforeRocket", "B G", 0, 0, 1, 1, 0, false, 3, 0, 0},
                      DecisionCase{"RocketLast", "B G", 0, 0, 1, 0, 0, false, 2, 0, 0},
                      DecisionCase{"NoPropsFirstOffer", "B G", 0, 0, 0, 0, 0, false, 0, 1, 1},
                      DecisionCase{"NoPropsThirdOffer", "B G", 0, 0, 0, 0, 2, false, 0, 3, 3},
                      DecisionCase{"NoPropsAfterThreeOffers", "B G", 0, 0, 0, 0, 3, true, 0, 0, 3}),
    [](const ::testing::TestParamInfo<DecisionCase>& test) {
      return std::string(test.param.name);
    });

TEST_F(OutcomeTest, ThreeDeclinedOffersThenAPropHintGivesThreeFreshOffers) {
  game::PlayLayer& layer = startBoard("B G", 1, 100);
  setProps(0, 0, 0);
  layer.gameFaidlIsUseProp();
  for (int offer = 1; offer <= 3; ++offer) {
    ASSERT_EQ(shopOffer(), offer);
    // The third shop stays open for the purchase below. Closing it too would ask again with the
    // count at 3, and that ends the level, as NoPropsAfterThreeOffers shows.
    if (offer == 3) break;
    layer.PropLayerRemove(); // each closed shop asks again once it has gone
    advance(0.65);
  }
  EXPECT_FALSE(layer.overStarted);

  // Neither PropLayerRemove nor gameFaidlIsUseProp is called here, so the grant itself has to
  // close the shop and bring on the next decision, which now finds a rocket.
  layer.grantProp(2); // a rocket bought at the third offer
  advance(0.65);
  EXPECT_EQ(shopOffer(), -1);
  EXPECT_EQ(layer.shopOfferCount, 0);
  EXPECT_NE(layer.rocketButton->getChildByTag(game::kPropHintTag), nullptr)
      << "the hand on the rocket";
  // With the rocket taken away again the board is as stuck as at the start. The shop shows offer 1
  // instead of ending the level because the hint cleared the count.
  setProps(0, 0, 0);
  layer.gameFaidlIsUseProp();
  EXPECT_EQ(shopOffer(), 1);
  EXPECT_FALSE(layer.overStarted);
}

// One board played from the decision to the outcome. The vectors shown and leftAfterTick need the
// same length, since the loop runs over the first and uses its index in the second.
struct CountdownCase {
  const char* name;
  const char* picture;
  int target;
  int score;
  int declinedOffers;             // no props: the shop was offered and closed this often
  std::vector<int> shown;         // the bonus after each tick that removes pieces
  std::vector<int> leftAfterTick; // pieces left after those ticks
  int finalScore;
  const char* outcome;
  int type = 1; // 2: a rescue level, whose progress is the animals rescued
  int rescued = 0;
};

void PrintTo(const CountdownCase& c, std::ostream* os) { *os << c.name; }

class CountdownTest : public OutcomeTest, public ::testing::WithParamInterface<CountdownCase> {};

TEST_P(CountdownTest, LeftoverPiecesGoAgainstTheClearBonus) {
  const CountdownCase& c = GetParam();
  game::PlayLayer& layer = startBoard(c.picture, c.type, c.target);
  layer.score = c.score;
  layer.rescuedCount = c.rescued;
  if (c.declinedOffers > 0) setProps(0, 0, 0);
  // Each pass uses up one offer. Cases that neither reach the target nor have an empty board need
  // three of them, so that the next request starts the countdown instead of opening the shop.
  for (int i = 0; i < c.declinedOffers; ++i) {
    layer.gameFaidlIsUseProp();
    layer.propPopupNode->removeAllChildren(); // declined, without waiting for the panel's exit
  }
  ASSERT_FALSE(layer.overStarted);
  layer.gameFaidlIsUseProp();
  ASSERT_TRUE(layer.overStarted);
  EXPECT_FALSE(layer.touchEnabled);
  ASSERT_NE(layer.bonusSprite, nullptr);
  EXPECT_EQ(layer.bonusSprite->getTag(), 10);
  EXPECT_EQ(bonusShown(), 2000);

  // One tick every 0.2 s. The digit row carries its prefix while the bonus is above zero and drops
  // it at 0, which is what the comparison with 10 checks.
  for (std::size_t tick = 0; tick < c.shown.size(); ++tick) {
    SCOPED_TRACE("tick " + std::to_string(tick + 1));
    advance(0.2);
    bool prefix = false;
    EXPECT_EQ(bonusShown(&prefix), c.shown[tick]);
    EXPECT_EQ(prefix, c.shown[tick] >= 10);
    EXPECT_EQ(pieceCount(), c.leftAfterTick[tick]);
  }
  advance(0.2);
  ASSERT_EQ(layer.bonusSprite, nullptr) << "the empty board is found at the next tick";
  EXPECT_FALSE(layer.isScheduled("setOverLastExpload"));
  EXPECT_EQ(layer.score, c.finalScore);
  EXPECT_EQ(layer.scoreLabel->getString(), std::to_string(c.finalScore));
  EXPECT_EQ(layer.hintLabel->getString(), "");
  EXPECT_EQ(outcomeShown(), "");
  // Stops one frame short of the 0.5 s wait, so the next single frame pins the moment the outcome
  // appears.
  advance(0.5 - kFrame);
  EXPECT_EQ(outcomeShown(), "") << "the outcome waits 0.5 s";
  advanceFrames(1);
  EXPECT_EQ(outcomeShown(), c.outcome);
}

// A tick takes one piece and 200 points, so three pieces leave 1400. Half of the bonus is added
// before the decision and the whole of it after: 100 + 700 + 1400 = 2200. With twelve pieces the
// tenth tick brings the bonus to 0 and clears the last three together.
INSTANTIATE_TEST_SUITE_P(
    Boards, CountdownTest,
    ::testing::Values(
        // Target reached, three pieces in one column: +700 before the decision, +1400 after.
        CountdownCase{
            "ThreeLeft", "Y\nG\nB", 100, 100, 0, {1800, 1600, 1400}, {2, 1, 0}, 2200, "won"},
        // +1000 decides (lost against 2000) although the final 3000 would have reached it.
        CountdownCase{"EmptiedByTheLastMove", "", 2000, 0, 0, {}, {}, 3000, "notice"},
        CountdownCase{"TwelveLeft",
                      "G B\nB G B G B G B G B G",
                      0,
                      50,
                      0,
                      {1800, 1600, 1400, 1200, 1000, 800, 600, 400, 200, 0},
                      {11, 10, 9, 8, 7, 6, 5, 4, 3, 0},
                      50,
                      "won"},
        // 4500 + 500 reaches 5000 before the decision.
        CountdownCase{"HundredsReachTheTarget",
                      "B G B G B",
                      5000,
                      4500,
                      3,
                      {1800, 1600, 1400, 1200, 1000},
                      {4, 3, 2, 1, 0},
                      6000,
                      "won"},
        // A rescue level: 2400 bonus points, far above the target of 1, decide nothing.
        CountdownCase{"RescueLevelCountsOnlyAnimals",
                      "B G",
                      1,
                      0,
                      3,
                      {1800, 1600},
                      {1, 0},
                      2400,
                      "notice",
                      2,
                      0},
        // Five of five animals rescued: won, although no point is scored.
        CountdownCase{"RescueTargetMet",
                      "B G B G B G B G B G",
                      5,
                      0,
                      0,
                      {1800, 1600, 1400, 1200, 1000, 800, 600, 400, 200, 0},
                      {9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
                      0,
                      "won",
                      2,
                      5}),
    [](const ::testing::TestParamInfo<CountdownCase>& test) {
      return std::string(test.param.name);
    });

TEST_F(OutcomeTest, TheCountdownTakesTheTopRowFirst) {
  game::PlayLayer& layer = startBoard("Y . G\nB G B", 1, 0);
  // Cell numbers are row x 10 + column, so 10 and 12 are the Y and G of the upper row and 0, 1, 2
  // the lower row. Within a row the removal goes from left to right.
  const int order[] = {10, 12, 0, 1, 2};
  layer.gameFaidlIsUseProp();
  std::vector<int> gone;
  for (int cell : order) {
    advance(0.2);
    gone.push_back(cell);
    // Every cell is checked after every tick, so a piece that goes too early fails just like one
    // that stays too long.
    for (int i : order) {
      const bool expectGone = std::find(gone.begin(), gone.end(), i) != gone.end();
      EXPECT_EQ(layer.grid[static_cast<std::size_t>(i)] == nullptr, expectGone) << "cell " << i;
    }
  }
}

// The second goOver has to leave the running countdown alone. The same sprite pointer and a single
// bonus.png node show that it was neither replaced nor doubled.
TEST_F(OutcomeTest, TheCountdownStartsOncePerPlayScene) {
  game::PlayLayer& layer = startBoard("B G", 1, 0);
  layer.goOver();
  engine::Sprite* bonus = layer.bonusSprite;
  layer.goOver();
  EXPECT_EQ(layer.bonusSprite, bonus);
  EXPECT_EQ(nodesWithFrame(&layer, "bonus.png").size(), 1U);
}

} // namespace
