/*
 * Checks how the engine's actions change a node over time. Some tests drive an action by hand with
 * startWithTarget and step, where the value step returns is the time it did not use; others hand
 * it to a node with runAction and let the fixture's stage advance frames. A frame is 1/60 s, so
 * expected frame numbers follow from the durations: 0.5 s is frame 30. The tables cover single
 * actions, overlapping ones and easing wrappers, and the later tests cover the order of stepping,
 * references, tags, clones and null arguments.
 */
#include "engine/actions.h"
#include "engine/log.h"
#include "engine/node.h"
#include "engine/sprite.h"
#include "engine/sprite_frame.h"
#include "engine/stage.h"
#include "support/destroy_counted.h"
#include "support/engine_fixture.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using engine::CallFunc;
using engine::FiniteTimeAction;
using engine::MoveBy;
using engine::Node;
using engine::Sequence;
using engine::Vec2;

using test_support::CountedNode;

class ActionsTest : public NodeTest {};

// The marks fall at the running sums of the durations: 2 + 1.5 = 3.5, then 0.5 + 1 more gives 5,
// eight times 0.35 gives 7.8, and 5.2 gives 13. If each step dropped the part of a frame it did
// not use, the error would grow along the chain and the late marks would miss the one-frame limit.
TEST_F(ActionsTest, ThirteenSecondChainEndsWithinOneFrameOfItsLength) {
  struct Mark {
    double expected;
    // Stays 0 until the call-back runs, so the assertion below tells a mark that was never reached
    // from one that came late.
    std::uint64_t frame = 0;
  };
  std::vector<Mark> marks{{2.0}, {3.5}, {5.0}, {7.8}, {13.0}};
  auto mark = [&marks, this](std::size_t i) {
    return CallFunc::create([&marks, i, this] { marks[i].frame = stage().getFrameCount(); });
  };
  // The moves by {0, 0} serve as waits; they must take their full time although they change
  // nothing.
  std::vector<FiniteTimeAction*> steps{MoveBy::create(2.0, {0, 0}),
                                       mark(0),
                                       engine::MoveTo::create(1.5, {100, 100}),
                                       mark(1),
                                       engine::ScaleTo::create(0.5, 2),
                                       engine::FadeOut::create(1.0),
                                       mark(2)};
  for (int i = 0; i < 8; ++i)
    steps.push_back(MoveBy::create(0.35, {0, 0}));
  steps.push_back(mark(3));
  steps.push_back(MoveBy::create(5.2, {0, 0}));
  steps.push_back(mark(4));
  node_->runAction(Sequence::create(steps));

  advance(14);
  for (const Mark& m : marks) {
    SCOPED_TRACE(m.expected);
    ASSERT_NE(m.frame, 0U);
    EXPECT_LE(std::abs(static_cast<double>(m.frame) * kFrame - m.expected), kFrame + 1e-9);
  }
  EXPECT_EQ(node_->getPosition(), (Vec2{100, 100}));
  EXPECT_EQ(node_->getScale(), 2.0F);
  EXPECT_EQ(node_->getOpacity(), 0);
  EXPECT_EQ(node_->getNumberOfRunningActions(), 0U);
}

// A step without length must neither hold the chain back for a frame nor be skipped. The
// call-backs prove the order, and the final position is Place's because it comes after the move.
TEST_F(ActionsTest, ZeroLengthStepsCompleteInTheStepTheyStart) {
  std::vector<std::string> calls;
  auto record = [&calls](const std::string& name) {
    return CallFunc::create([&calls, name] { calls.push_back(name); });
  };
  auto* sequence =
      Sequence::create({record("a"), MoveBy::create(0, {5, 0}), record("b"),
                        engine::Place::create({1, 2}), engine::Hide::create(), record("c")});
  sequence->startWithTarget(node_);
  // No time is passed in, yet one call has to run all six members to the end.
  EXPECT_EQ(sequence->step(0), 0.0);
  EXPECT_TRUE(sequence->isDone());
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(node_->getPosition(), (Vec2{1, 2}));
  EXPECT_FALSE(node_->isVisible());

  // Through the stage: the whole chain runs in the first frame.
  calls.clear();
  node_->runAction(Sequence::create({record("x"), engine::DelayTime::create(0), record("y")}));
  advanceFrames(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"x", "y"}));
}

// The unused part of a step is what keeps chains on time: the action returns it and the sequence
// gives it to its next member.
TEST_F(ActionsTest, StepReturnsTheUnusedRemainderAndTheSequenceCarriesIt) {
  auto* move = engine::MoveTo::create(1.0, {100, 0});
  move->startWithTarget(node_);
  EXPECT_EQ(move->step(0.6), 0.0);
  // 0.6 + 0.6 is 1.2 s for a move of 1 s, so 0.2 s is left over.
  EXPECT_NEAR(move->step(0.6), 0.2, 1e-12);
  EXPECT_TRUE(move->isDone());
  EXPECT_EQ(node_->getPositionX(), 100.0F);

  node_->setPosition(0, 0);
  auto* sequence = Sequence::create({MoveBy::create(0.1, {10, 0}), MoveBy::create(0.1, {10, 0})});
  sequence->startWithTarget(node_);
  sequence->step(0.15); // 0.05 s of it goes into the second step
  // The first move takes 0.1 s and gives 10; the remaining 0.05 s is half of the second move and
  // gives 5 more.
  EXPECT_NEAR(node_->getPositionX(), 15, 1e-4);
  // The second move needs only 0.05 s of this 0.1 s, so the sequence itself returns the other 0.05
  // s.
  EXPECT_NEAR(sequence->step(0.1), 0.05, 1e-12);
  EXPECT_EQ(node_->getPositionX(), 20.0F);
}

TEST_F(ActionsTest, AStepsEndAndTheNextStepsStartShareAFrame) {
  std::uint64_t calledAt = 0;
  node_->runAction(Sequence::create({MoveBy::create(0.5, {30, 0}), CallFunc::create([&] {
                                       calledAt = stage().getFrameCount();
                                     })}));
  // After 29 frames the move has run for 29/60 s, just short of 0.5 s. Frame 30 must both finish
  // it and run the call-back, not leave the call-back for frame 31.
  advanceFrames(29);
  EXPECT_EQ(calledAt, 0U);
  EXPECT_LT(node_->getPositionX(), 30.0F);
  advanceFrames(1);
  EXPECT_EQ(calledAt, 30U);
  EXPECT_EQ(node_->getPositionX(), 30.0F);
}

// The comparisons are exact on purpose. Interpolating between floats such as 0.1 and 123.456 can
// miss the target by a rounding error, so the last step has to give the end value itself.
TEST_F(ActionsTest, FinalStepLandsExactlyOnAwkwardEndValues) {
  node_->setPosition(0.1F, 0.7F);
  node_->setScale(0.3F);
  node_->runAction(engine::Spawn::create({engine::MoveTo::create(0.7, {123.456F, -98.7F}),
                                          engine::ScaleTo::create(0.7, 1.37F),
                                          engine::RotateTo::create(0.7, 33.3F)}));
  advance(1);
  EXPECT_EQ(node_->getPosition(), (Vec2{123.456F, -98.7F}));
  EXPECT_EQ(node_->getScaleX(), 1.37F);
  EXPECT_EQ(node_->getRotation(), 33.3F);
}

// One row of the table: `make` builds an action one second long, `read` picks the property it
// changes, and `half` and `end` are that property's values after 0.5 s and 1 s from the start
// state the test sets.
struct IntervalCase {
  const char* name;
  std::function<engine::ActionInterval*()> make;
  std::function<float(const Node&)> read;
  float half;
  float end;
};

class IntervalActionTest : public ActionsTest,
                           public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(IntervalActionTest, ReachesHalfwayAndEndValues) {
  const IntervalCase& c = GetParam();
  // The start values differ from a fresh node's so that relative and absolute actions give
  // different results: MoveBy 30 ends at 10 + 30 = 40, while MoveTo 60 ends at 60 whatever the
  // start was.
  node_->setPosition(10, 20);
  node_->setScale(2);
  node_->setRotation(350);
  node_->setOpacity(100);
  engine::ActionInterval* action = c.make();
  action->startWithTarget(node_);
  action->step(0.5);
  EXPECT_NEAR(c.read(*node_), c.half, 1e-3);
  action->step(0.5);
  EXPECT_TRUE(action->isDone());
  EXPECT_NEAR(c.read(*node_), c.end, 1e-4);
}

// The values are worked out from position (10, 20), scale 2, rotation 350 and opacity 100. ScaleBy
// 3 multiplies, so it ends at 6 and passes 4 halfway. RotateBy -90 goes through 305 to 260. FadeIn
// starts from the current opacity, not from 0: halfway between 100 and 255 is 177.5, which is read
// as 178.
INSTANTIATE_TEST_SUITE_P(
    Table, IntervalActionTest,
    ::testing::Values(
        IntervalCase{"MoveBy",
                     [] {
                       return MoveBy::create(1, {30, 0});
                     },
                     [](const Node& n) { return n.getPositionX(); }, 25, 40},
        IntervalCase{"MoveTo",
                     [] {
                       return engine::MoveTo::create(1, {0, 60});
                     },
                     [](const Node& n) { return n.getPositionY(); }, 40, 60},
        IntervalCase{"ScaleTo", [] { return engine::ScaleTo::create(1, 4); },
                     [](const Node& n) { return n.getScaleY(); }, 3, 4},
        IntervalCase{"ScaleBy", [] { return engine::ScaleBy::create(1, 3); },
                     [](const Node& n) { return n.getScaleX(); }, 4, 6},
        IntervalCase{"RotateBy", [] { return engine::RotateBy::create(1, -90); },
                     [](const Node& n) { return n.getRotation(); }, 305, 260},
        // The short way round: 350 to 10 goes through 360.
        IntervalCase{"RotateTo", [] { return engine::RotateTo::create(1, 10); },
                     [](const Node& n) { return n.getRotation(); }, 360, 10},
        IntervalCase{"FadeTo", [] { return engine::FadeTo::create(1, 200); },
                     [](const Node& n) { return static_cast<float>(n.getOpacity()); }, 150, 200},
        IntervalCase{"FadeIn", [] { return engine::FadeIn::create(1); },
                     [](const Node& n) { return static_cast<float>(n.getOpacity()); }, 178, 255},
        IntervalCase{"FadeOut", [] { return engine::FadeOut::create(1); },
                     [](const Node& n) { return static_cast<float>(n.getOpacity()); }, 50, 0}),
    [](const ::testing::TestParamInfo<IntervalCase>& p) { return p.param.name; });

// --- Relative actions running together ---------------------------------------------------------

struct TogetherCase {
  // Names the test instance, so it must be unique in the table and hold only characters a test
  // name may have.
  const char* name;
  std::function<void(Node&)> run; // starts the actions on the node at (100, 200), scale 1, 0 deg
  double after;                   // seconds until every action has ended
  std::function<float(const Node&)> read;
  float expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name; without it a
// failing case would be shown as the raw bytes of the struct.
void PrintTo(const TogetherCase& c, std::ostream* os) { *os << c.name; }

class TogetherTest : public ActionsTest, public ::testing::WithParamInterface<TogetherCase> {};

// The node is put at (100, 200) before the actions start, and the value is read once they have all
// ended. No action may write back a value it remembered from its own start, since that would erase
// what the others did meanwhile.
TEST_P(TogetherTest, EndsWhereEachChangeAddsUp) {
  const TogetherCase& c = GetParam();
  node_->setPosition({100, 200});
  c.run(*node_);
  advance(c.after);
  EXPECT_FLOAT_EQ(c.read(*node_), c.expected);
}

// A hop: up 15 and back down, 0.15 s each, as a marked piece does.
FiniteTimeAction* hop() {
  return Sequence::create({MoveBy::create(0.15, {0, 15}), MoveBy::create(0.15, {0, -15})});
}

// Changes in position and rotation are summed and scalings multiplied: 200 + 30 + 12 = 242, 90 -
// 30 = 60 and 1 x 2 x 3 = 6.
INSTANTIATE_TEST_SUITE_P(
    Actions, TogetherTest,
    ::testing::Values(
        TogetherCase{"TwoMovesAddUp",
                     [](Node& n) {
                       n.runAction(MoveBy::create(1, {0, 30}));
                       n.runAction(MoveBy::create(0.5, {0, 12}));
                     },
                     1.0, [](const Node& n) { return n.getPositionY(); }, 242},
        // A second hop 0.1 s into the first: both come back down, the node to its cell.
        TogetherCase{"AHopDuringAHopComesBack",
                     [](Node& n) {
                       n.runAction(hop());
                       // When this hop starts, the first has lifted the node by 10. A hop that
                       // returned to its own starting height would leave the node at 210 instead
                       // of 200.
                       n.runAction(Sequence::create({engine::DelayTime::create(0.1), hop()}));
                     },
                     1.0, [](const Node& n) { return n.getPositionY(); }, 200},
        TogetherCase{"AMoveDuringAMoveToAddsToIt",
                     [](Node& n) {
                       n.runAction(engine::MoveTo::create(0.5, {100, 300}));
                       n.runAction(Sequence::create(
                           {engine::DelayTime::create(0.6), MoveBy::create(0.2, {0, -15})}));
                     },
                     1.0, [](const Node& n) { return n.getPositionY(); }, 285},
        TogetherCase{"TwoTurnsAddUp",
                     [](Node& n) {
                       n.runAction(engine::RotateBy::create(1, 90));
                       n.runAction(engine::RotateBy::create(0.3, -30));
                     },
                     1.0, [](const Node& n) { return n.getRotation(); }, 60},
        TogetherCase{"TwoScalingsMultiply",
                     [](Node& n) {
                       n.runAction(engine::ScaleBy::create(1, 2));
                       n.runAction(engine::ScaleBy::create(0.4, 3));
                     },
                     1.0, [](const Node& n) { return n.getScaleX(); }, 6}),
    [](const ::testing::TestParamInfo<TogetherCase>& test) { return test.param.name; });

// A move to decides where the node goes from where it stands, but a move by running beside it
// still adds its own distance on top.
TEST_F(ActionsTest, AMoveToStartedDuringAMoveByKeepsWhatTheMoveByAdds) {
  node_->setPosition({100, 200});
  node_->runAction(MoveBy::create(1, {0, 40}));
  advance(0.25);
  // By now the move by has raised the node from 200 to 210. The move to starts there and absorbs
  // those 10; only what the move by adds from here on shows in the result, so y becomes 117.3 + 10
  // and later 20 more.
  node_->runAction(engine::MoveTo::create(0.25, {300, 117.3F}));
  advance(0.25);
  // The move by went 10 further while the move to ran, and goes its last 20 after it.
  EXPECT_NEAR(node_->getPositionX(), 300, 1e-3);
  EXPECT_NEAR(node_->getPositionY(), 127.3, 1e-3);
  advance(0.5);
  EXPECT_NEAR(node_->getPositionY(), 147.3, 1e-3);
}

// Stopping must neither undo the distance covered nor complete the rest.
TEST_F(ActionsTest, AStoppedMoveByLeavesOnlyTheWayItWent) {
  node_->setPosition({100, 200});
  auto* first = MoveBy::create(1, {0, 40});
  node_->runAction(first);
  advance(0.5);
  node_->stopAction(first);
  // The height is read back instead of computed, so the check after the second move depends only
  // on the 10 units that move takes away. Anything left over from the stopped action, whose full
  // way led to 240, would show up there.
  const float stoppedAt = node_->getPositionY();
  node_->runAction(MoveBy::create(0.5, {0, -10}));
  advance(1.0);
  EXPECT_FLOAT_EQ(node_->getPositionY(), stoppedAt - 10);
  EXPECT_NEAR(stoppedAt, 220, 0.5F);
}

TEST_F(ActionsTest, PureWaitDoesNotPinANodeAnotherActionMoves) {
  // This action lasts twice as long as the move to. If it wrote the position it started from at
  // each step, it would pull the node back to 0 after the other had ended.
  node_->runAction(MoveBy::create(1, {0, 0}));
  node_->runAction(engine::MoveTo::create(0.5, {50, 0}));
  advance(1);
  EXPECT_EQ(node_->getPositionX(), 50.0F);
}

TEST_F(ActionsTest, MovesRunningTogetherAddUp) {
  // A piece tapped while it lands: its landing (slide, hop) and the selection hop overlap.
  // Each move contributes its own distance, so once all have run it stands at the slide's end.
  struct Case {
    const char* name;
    // Seconds after the landing begins. The slide lasts until 0.1, the way up until 0.25 and the
    // way down until 0.35, so the four cases hit each phase and the time after.
    double secondStartsAt;
  };
  const Case cases[] = {{"during the slide", 0.05},
                        {"during the landing hop", 0.15},
                        {"during the way down", 0.3},
                        {"after the landing", 0.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new piece, so nothing left over from one overlap can reach the next.
    Node* piece = Node::create();
    scene()->addChild(piece);
    piece->setPosition({210, 400});
    piece->runAction(
        Sequence::create({engine::MoveTo::create(0.1, {210, 261}), MoveBy::create(0.15, {0, 15}),
                          MoveBy::create(0.1, {0, -15})}));
    // At 0.15 s, for example, the piece is a third of the way up its landing hop, at 266. The
    // second hop must still bring it down to 261, not back to the height it started from.
    advance(c.secondStartsAt);
    piece->runAction(
        Sequence::create({MoveBy::create(0.15, {0, 15}), MoveBy::create(0.15, {0, -15})}));
    advance(1);
    EXPECT_EQ(piece->getNumberOfRunningActions(), 0U);
    EXPECT_NEAR(piece->getPositionX(), 210, 1e-3);
    EXPECT_NEAR(piece->getPositionY(), 261, 1e-3);
  }
}

TEST_F(ActionsTest, AMoveCarriesOnFromWhereTheNodeWasPut) {
  node_->runAction(MoveBy::create(1, {100, 0}));
  advance(0.5);
  // Only y is changed, in the middle of a horizontal move. The second half has to add to the
  // position it finds; computing start plus progress from the first position would put y back to
  // 0.
  node_->setPosition({node_->getPositionX(), 40});
  advance(1);
  EXPECT_NEAR(node_->getPositionX(), 100, 1e-3);
  EXPECT_NEAR(node_->getPositionY(), 40, 1e-3);
}

// The move is over after 0.25 s but the delay holds the group open until 0.5 s, and only then may
// the sequence go on.
TEST_F(ActionsTest, SpawnEndsWithItsLongestMemberAndPassesOnTheRest) {
  int done = 0;
  node_->runAction(Sequence::create(
      {engine::Spawn::create({MoveBy::create(0.25, {10, 0}), engine::DelayTime::create(0.5)}),
       CallFunc::create([&done] { ++done; })}));
  // One frame before the end the move has long arrived, while the call-back is still waiting for
  // the delay.
  advance(0.5 - kFrame);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(node_->getPositionX(), 10.0F);
  advanceFrames(1);
  EXPECT_EQ(done, 1);
}

// Each round is 0.1 s, or 6 frames, and the call-back takes no time, so the rounds end at frames
// 6, 12 and 18. The run goes on to frame 60 to show that no fourth round follows.
TEST_F(ActionsTest, RepeatRunsItsActionTheGivenNumberOfTimes) {
  std::vector<std::uint64_t> frames;
  node_->runAction(engine::Repeat::create(
      Sequence::create({engine::DelayTime::create(0.1),
                        CallFunc::create([&] { frames.push_back(stage().getFrameCount()); })}),
      3));
  advance(1);
  EXPECT_EQ(frames, (std::vector<std::uint64_t>{6, 12, 18}));
}

// Ten seconds hold 40 rounds of 0.25 s, which is reached only if no time is lost between rounds.
TEST_F(ActionsTest, RepeatForeverKeepsPeriodAndRunsTimelessLoopsOncePerFrame) {
  int slow = 0;
  int instant = 0;
  node_->runAction(engine::RepeatForever::create(
      Sequence::create({engine::DelayTime::create(0.25), CallFunc::create([&slow] { ++slow; })})));
  // A loop whose body takes no time never uses up the time it is given, so it has to stop after
  // one round a step; repeating until the time was gone would never return. That gives 600 calls
  // in 600 frames.
  node_->runAction(engine::RepeatForever::create(CallFunc::create([&instant] { ++instant; })));
  advance(10);
  EXPECT_EQ(slow, 40);
  EXPECT_EQ(instant, 600);
}

TEST_F(ActionsTest, AnEndlessTurnInWholeStepsRepeatsItsAnglesExactlyEveryRound) {
  // The halo's turn, stepped as the window steps ambient motion: a tenth of a second a frame.
  node_->runAction(engine::RepeatForever::create(engine::RotateBy::create(0.1, 10)));
  std::vector<float> angles;
  // A round is 36 steps of 10 degrees; 40 rounds give small errors room to build up.
  for (int step = 0; step < 36 * 40; ++step) {
    // The stage is stepped directly because the step must equal the action's whole length, not the
    // fixture's frame.
    engine::Stage::instance().step(0.1);
    angles.push_back(node_->getRotation());
  }
  for (std::size_t k = 0; k < angles.size(); ++k) {
    // Both sides are reduced to one turn, as the node may report either 360 or 0 at the end of a
    // round.
    EXPECT_NEAR(std::fmod(angles[k], 360.0F), std::fmod(10.0F * static_cast<float>(k + 1), 360.0F),
                1e-3)
        << "step " << k;
    EXPECT_LE(std::abs(angles[k]), 370.0F) << "whole turns are dropped";
    if (k >= 36) {
      // Exact equality with the same step one round earlier. An error carried from round to round
      // could be small enough to pass the tolerance above, but not this.
      EXPECT_EQ(angles[k], angles[k - 36]) << "step " << k;
    }
  }
}

// The parameter is a name and a function that wraps an inner action in an ease; the name also
// decides whether overshooting is expected.
class EaseTest
    : public ActionsTest,
      public ::testing::WithParamInterface<
          std::pair<const char*, std::function<engine::ActionInterval*(engine::ActionInterval*)>>> {
};

// An ease changes the pace between the ends but not the duration, the start value or the end
// value.
TEST_P(EaseTest, StartsAndEndsOnTheInnerActionsValues) {
  const auto& wrap = GetParam().second;
  node_->setPosition(0, 0);
  auto* ease = wrap(engine::MoveTo::create(1, {100, 0}));
  ASSERT_NE(ease, nullptr);
  EXPECT_EQ(ease->getDuration(), 1.0);
  ease->startWithTarget(node_);
  // A step of no time applies the curve at its beginning, which must leave the node at the start
  // of the move.
  ease->step(0);
  EXPECT_NEAR(node_->getPositionX(), 0, 1e-3);
  float highest = 0;
  // Sixty frames make up the one second. The largest x on the way is kept, since the end value
  // alone would not reveal an overshoot.
  for (int i = 0; i < 60; ++i) {
    ease->step(kFrame);
    highest = std::max(highest, node_->getPositionX());
  }
  EXPECT_TRUE(ease->isDone());
  EXPECT_EQ(node_->getPositionX(), 100.0F);
  const std::string name = GetParam().first;
  const bool overshoots = name == "BackOut" || name == "ElasticOut";
  // Checked in both directions: the two overshooting curves must pass 100 by more than half a
  // unit, and the others, the bounce included, must not.
  EXPECT_EQ(highest > 100.5F, overshoots);
}

// Each lambda has a type of its own; the pairs convert to the std::function type that the fixture
// names as its parameter.
INSTANTIATE_TEST_SUITE_P(
    Wrappers, EaseTest,
    ::testing::Values(std::make_pair("In",
                                     [](engine::ActionInterval* a) -> engine::ActionInterval* {
                                       return engine::EaseIn::create(a, 2);
                                     }),
                      std::make_pair("Out",
                                     [](engine::ActionInterval* a) -> engine::ActionInterval* {
                                       return engine::EaseOut::create(a, 2);
                                     }),
                      std::make_pair("BackOut",
                                     [](engine::ActionInterval* a) -> engine::ActionInterval* {
                                       return engine::EaseBackOut::create(a);
                                     }),
                      std::make_pair("BounceOut",
                                     [](engine::ActionInterval* a) -> engine::ActionInterval* {
                                       return engine::EaseBounceOut::create(a);
                                     }),
                      std::make_pair("ElasticOut",
                                     [](engine::ActionInterval* a) -> engine::ActionInterval* {
                                       return engine::EaseElasticOut::create(a);
                                     })),
    [](const auto& p) { return std::string(p.param.first); });

TEST_F(ActionsTest, AnimateShowsFramesInTurnAndRestoresTheOriginal) {
  std::vector<engine::SpriteFrame*> frames;
  std::vector<engine::RefPtr<engine::SpriteFrame>> keep; // outlive the frames' pool drain
  for (int i = 0; i < 3; ++i) {
    frames.push_back(engine::SpriteFrame::create(nullptr, {{0, 0}, {4, 4}}, false, {}, {4, 4},
                                                 "f" + std::to_string(i)));
    keep.emplace_back(frames.back());
  }
  auto* original =
      engine::SpriteFrame::create(nullptr, {{0, 0}, {4, 4}}, false, {}, {4, 4}, "original");
  auto* sprite = engine::Sprite::createWithSpriteFrame(original);
  scene()->addChild(sprite);
  // Both settings run on the same sprite, which is set back to the original frame each time.
  for (const bool restore : {true, false}) {
    SCOPED_TRACE(restore);
    sprite->setSpriteFrame(original);
    auto* animation = engine::Animation::createWithSpriteFrames(frames, 0.1);
    animation->setRestoreOriginalFrame(restore);
    EXPECT_NEAR(animation->getDuration(), 0.3, 1e-12);
    sprite->runAction(engine::Animate::create(animation));
    std::vector<std::string> shown;
    // Three frames of 0.1 s take 18 stage frames; the two beyond them show what stays once the
    // animation is over.
    for (int frame = 0; frame < 20; ++frame) {
      advanceFrames(1);
      const std::string name = sprite->getSpriteFrame()->getName();
      // Repeats are dropped, so 20 readings shrink to the order in which pictures appeared. The
      // list starts with f0 because the first step already shows it.
      if (shown.empty() || shown.back() != name) shown.push_back(name);
    }
    EXPECT_EQ(shown, restore ? (std::vector<std::string>{"f0", "f1", "f2", "original"})
                             : (std::vector<std::string>{"f0", "f1", "f2"}));
  }
  // Nodes that cannot show frames are left alone.
  node_->runAction(engine::Animate::create(engine::Animation::createWithSpriteFrames(frames, 0.1)));
  // Longer than the animation's 0.3 s: the action must run out and be removed even though this
  // node has nothing to show it with.
  advance(0.5);
  EXPECT_EQ(node_->getNumberOfRunningActions(), 0U);
}

TEST_F(ActionsTest, ActionsRunInTheOrderTheyWereAdded) {
  std::vector<int> order;
  for (int i = 0; i < 4; ++i) {
    // The targets alternate, so stepping all actions of one node before those of the other would
    // give 0, 2, 1, 3.
    Node* target = i % 2 == 0 ? node_ : scene();
    target->runAction(CallFunc::create([&order, i] { order.push_back(i); }));
  }
  advanceFrames(1);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

// Otherwise a call-back that adds another action each time could keep a single frame going for
// ever.
TEST_F(ActionsTest, ActionAddedDuringAnUpdateIsFirstSteppedInTheNextFrame) {
  std::uint64_t innerFrame = 0;
  node_->runAction(CallFunc::create(
      [&] { node_->runAction(CallFunc::create([&] { innerFrame = stage().getFrameCount(); })); }));
  advanceFrames(1);
  // The outer call-back ran in frame 1 and added the inner one, which has to wait for frame 2.
  EXPECT_EQ(innerFrame, 0U);
  advanceFrames(1);
  EXPECT_EQ(innerFrame, 2U);
}

TEST_F(ActionsTest, ActionsOfNodesThatAreNotRunningArePaused) {
  // The node is left out of the scene, so it is not running. The half second that passes must not
  // count towards the move: once added, it covers half of the 60 units, not all.
  auto* detached = Node::create();
  detached->runAction(MoveBy::create(1, {60, 0}));
  advance(0.5);
  EXPECT_EQ(detached->getPositionX(), 0.0F);
  scene()->addChild(detached);
  advance(0.5);
  EXPECT_NEAR(detached->getPositionX(), 30, 1e-3);
}

// Follows the references held on the target. Besides the creation pool, the parent holds one and
// the running action another.
TEST_F(ActionsTest, FinishedActionIsRemovedAndReleasesItsTarget) {
  int destroyed = 0;
  auto* target = CountedNode::create(&destroyed);
  scene()->addChild(target);
  target->runAction(MoveBy::create(0.1, {1, 0}));
  target->removeFromParentAndCleanup(false); // paused, but still retained by its action
  advanceFrames(1);
  EXPECT_EQ(destroyed, 0);
  // The pool and the parent have let go after this frame; the one reference left is the paused
  // action's.
  EXPECT_EQ(target->getReferenceCount(), 1);
  const engine::RefPtr<Node> keep(target);
  scene()->addChild(target);
  // Back in the scene the move resumes and ends after its 0.1 s, and its reference goes with it,
  // leaving two of the three.
  advance(0.2);
  EXPECT_EQ(target->getNumberOfRunningActions(), 0U);
  EXPECT_EQ(target->getReferenceCount(), 2); // the parent and `keep`
  target->removeFromParent(); // dies with `keep`, before `destroyed` goes out of scope
}

TEST_F(ActionsTest, NodeRemovingItselfMidSequenceDiesOnceAfterItsCallBack) {
  int destroyed = 0;
  // Starts at -1 so that a call-back that never ran differs from one that ran while the node was
  // still alive, which stores 0.
  int destroyedWhenCalled = -1;
  auto* node = CountedNode::create(&destroyed);
  scene()->addChild(node);
  // The node leaves the tree in the middle of its own sequence. The remaining call-back must still
  // run, with a valid node that has no parent, so the action has to hold its target until the
  // sequence is over.
  node->runAction(Sequence::create({MoveBy::create(0.2, {0, 0}), engine::RemoveSelf::create(),
                                    engine::CallFuncN::create([&](Node* target) {
                                      EXPECT_EQ(target, node);
                                      EXPECT_EQ(target->getParent(), nullptr);
                                      destroyedWhenCalled = destroyed;
                                    })}));
  advanceFrames(1); // the pool lets go of it; the tree and the action hold it now
  EXPECT_EQ(destroyed, 0);
  advance(0.5);
  EXPECT_EQ(destroyedWhenCalled, 0);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(scene()->getChildrenCount(), 1U); // node_ only
}

TEST_F(ActionsTest, TagsFindAndStopActions) {
  auto* tagged = MoveBy::create(1, {10, 0});
  tagged->setTag(42);
  node_->runAction(tagged);
  node_->runAction(engine::RotateBy::create(1, 10));
  EXPECT_EQ(node_->getActionByTag(42), tagged);
  EXPECT_EQ(node_->getActionByTag(7), nullptr);
  EXPECT_EQ(node_->getNumberOfRunningActions(), 2U);
  // Stopped before any frame has passed, so the node must not move at all, while the untagged turn
  // runs its full 10 degrees.
  node_->stopActionByTag(42);
  EXPECT_EQ(node_->getActionByTag(42), nullptr);
  advance(1);
  EXPECT_EQ(node_->getPositionX(), 0.0F);
  EXPECT_NEAR(node_->getRotation(), 10, 1e-4);
}

TEST_F(ActionsTest, CloneRunsIndependentlyOfItsOriginal) {
  auto* other = Node::create();
  scene()->addChild(other);
  auto* original = Sequence::create({MoveBy::create(0.5, {10, 0}), MoveBy::create(0.5, {0, 10})});
  node_->runAction(original);
  advance(0.5);
  // The original has finished its first move at this point. The clone must start from the
  // beginning; had it copied the progress, the other node would end at (0, 10).
  other->runAction(original->clone());
  advance(1);
  EXPECT_EQ(node_->getPosition(), (Vec2{10, 10}));
  EXPECT_EQ(other->getPosition(), (Vec2{10, 10}));
}

// The same object cannot keep two runs' progress, so the second call leaves the first run in place
// and logs a message.
TEST_F(ActionsTest, RunningOneActionTwiceIsRefused) {
  engine::LogCapture log;
  auto* move = MoveBy::create(1, {10, 0});
  node_->runAction(move);
  node_->runAction(move);
  EXPECT_EQ(node_->getNumberOfRunningActions(), 1U);
  EXPECT_TRUE(log.contains("already running"));
}

TEST_F(ActionsTest, VisibilityInstantActions) {
  // The order matters because all four act on one node: Show makes it visible again, so the first
  // toggle hides it and the second brings it back.
  const std::vector<std::pair<FiniteTimeAction*, bool>> cases{
      {engine::Hide::create(), false},
      {engine::Show::create(), true},
      {engine::ToggleVisibility::create(), false},
      {engine::ToggleVisibility::create(), true}};
  for (const auto& [action, visible] : cases) {
    action->startWithTarget(node_);
    // Instant actions use no time, so the whole 0.25 s comes back for whatever follows.
    EXPECT_EQ(action->step(0.25), 0.25);
    EXPECT_EQ(node_->isVisible(), visible);
  }
}

TEST_F(ActionsTest, NullMembersAreSkippedAndNullWrappedActionsGiveNull) {
  engine::LogCapture log;
  auto* sequence = Sequence::create({nullptr, MoveBy::create(0.5, {1, 0})});
  // The duration is that of the one real member; the null adds nothing and does not spoil the
  // sequence.
  EXPECT_EQ(sequence->getDuration(), 0.5);
  EXPECT_EQ(engine::Repeat::create(nullptr, 2), nullptr);
  EXPECT_EQ(engine::RepeatForever::create(nullptr), nullptr);
  EXPECT_EQ(engine::Animate::create(nullptr), nullptr);
  EXPECT_EQ(engine::EaseBounceOut::create(nullptr), nullptr);
  EXPECT_EQ(node_->runAction(nullptr), nullptr);
  // Only a lower limit, so the test does not fix which of the null arguments above are logged or
  // in what words.
  EXPECT_GE(log.lines().size(), 4U);
}

} // namespace
