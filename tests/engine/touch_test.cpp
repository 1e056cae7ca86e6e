/*
 * Sends simulated touches through the stage and compares the order in which listeners hear about
 * them with an expected trace. A touch-down is offered to nodes from the topmost down; those that
 * claim it receive the later events, and a claim that swallows ends the offer. Most tests build
 * small trees of nodes with tracing listeners, touch the screen and compare the whole trace, so an
 * unwanted event fails the test just as a lacking one does. The rest cover touch positions and the
 * lifetime and ownership of listeners.
 */
#include "engine/layer.h"
#include "engine/log.h"
#include "engine/menu.h"
#include "engine/node.h"
#include "engine/touch.h"
#include "support/engine_fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using engine::Node;
using engine::Touch;
using engine::TouchListener;

/// A listener that writes "<name> <event>" into a shared trace.
TouchListener* tracingListener(const std::string& name, std::vector<std::string>* trace, bool claim,
                               bool swallow) {
  // Claiming and swallowing are separate: the first is what the began callback returns, the second
  // a setting on the listener. The callbacks copy the name and the trace pointer, so the trace
  // itself must outlive the last event.
  auto* listener = TouchListener::create();
  listener->setSwallowTouches(swallow);
  listener->onTouchBegan = [=](Touch*) {
    trace->push_back(name + " began");
    return claim;
  };
  listener->onTouchMoved = [=](Touch*) { trace->push_back(name + " moved"); };
  listener->onTouchEnded = [=](Touch*) { trace->push_back(name + " ended"); };
  listener->onTouchCancelled = [=](Touch*) { trace->push_back(name + " cancelled"); };
  return listener;
}

// The node is given no size, and touches are still expected to reach it anywhere: a plain listener
// is not limited to its node's area.
Node* nodeWith(TouchListener* listener) {
  auto* node = Node::create();
  node->addTouchListener(listener);
  return node;
}

using Trace = std::vector<std::string>;

TEST_F(EngineTest, FullScreenTapCatcherInAChildAboveTakesTheTouchBeforeItsParent) {
  Trace trace;
  auto* layer = engine::Layer::create();
  // The layer would claim the touch but does not swallow it, so an empty trace later means it was
  // never offered the touch.
  layer->addTouchListener(tracingListener("layer", &trace, true, false));
  scene()->addChild(layer);
  int caught = 0;
  auto* catcher = engine::MenuItem::create([&caught](engine::Ref*) { ++caught; });
  catcher->setContentSize(stage().getVisibleSize());
  auto* popup = Node::create();
  popup->addChild(engine::Menu::create({catcher}));
  // The popup is a child of the layer, and its place above the parent puts the item inside it
  // first in line.
  layer->addChild(popup, 20);

  tap(100, 100);
  EXPECT_EQ(caught, 1);
  EXPECT_TRUE(trace.empty());

  // With the popup gone the same tap reaches the layer, which shows that the popup alone was
  // holding it back.
  popup->removeFromParent();
  tap(100, 100);
  EXPECT_EQ(trace, (Trace{"layer began", "layer ended"}));
}

TEST_F(EngineTest, ListenerThatDeclinesGetsNoMovedOrEnded) {
  Trace trace;
  scene()->addChild(nodeWith(tracingListener("below", &trace, true, false)));
  // The top listener is set to swallow yet declines. Swallowing takes effect only together with a
  // claim, so the offer still goes on to the node below.
  scene()->addChild(nodeWith(tracingListener("top", &trace, false, true)));
  touchDown(1, 1);
  touchMove(2, 2);
  touchUp(3, 3);
  EXPECT_EQ(trace, (Trace{"top began", "below began", "below moved", "below ended"}));
}

// One row per swallow setting of the upper listener; both listeners claim, so nothing else differs
// between the rows.
struct ClaimCase {
  const char* name;
  bool topSwallows;
  Trace expected;
};

class TouchClaimTest : public EngineTest, public ::testing::WithParamInterface<ClaimCase> {};

TEST_P(TouchClaimTest, SwallowingDecidesWhetherTheOfferGoesOn) {
  const ClaimCase& c = GetParam();
  Trace trace;
  scene()->addChild(nodeWith(tracingListener("below", &trace, true, false)));
  scene()->addChild(nodeWith(tracingListener("top", &trace, true, c.topSwallows)));
  touchDown(1, 1);
  touchMove(2, 2);
  touchUp(2, 2);
  EXPECT_EQ(trace, c.expected);
}

// When the touch is shared, each event goes to all claimants before the next event, upper one
// first, which is why the two names alternate in the second trace.
INSTANTIATE_TEST_SUITE_P(
    Table, TouchClaimTest,
    ::testing::Values(ClaimCase{"swallowing", true, {"top began", "top moved", "top ended"}},
                      ClaimCase{"sharing",
                                false,
                                {"top began", "below began", "top moved", "below moved",
                                 "top ended", "below ended"}}),
    [](const ::testing::TestParamInfo<ClaimCase>& p) { return p.param.name; });

TEST_F(EngineTest, OfferFollowsDrawOrderFromTheTopDown) {
  Trace trace;
  // Every listener declines, so the offer visits the whole tree and leaves only "began" entries,
  // in the order of the offer.
  auto* parent = nodeWith(tracingListener("parent", &trace, false, false));
  parent->addChild(nodeWith(tracingListener("under", &trace, false, false)), -1);
  parent->addChild(nodeWith(tracingListener("highZ", &trace, false, false)), 5);
  parent->addChild(nodeWith(tracingListener("lowZ", &trace, false, false)), 1);
  scene()->addChild(parent);
  scene()->addChild(nodeWith(tracingListener("sibling", &trace, false, false)));
  tap(0, 0);
  // The sibling was added last and lies on top. Within the parent the order is 5, 1, the parent
  // itself, then the child at -1, which is drawn beneath it.
  EXPECT_EQ(trace,
            (Trace{"sibling began", "highZ began", "lowZ began", "parent began", "under began"}));
}

TEST_F(EngineTest, InvisibleAncestorsDisabledListenersAndDetachedNodesGetNoTouches) {
  Trace trace;
  auto* hidden = Node::create();
  hidden->addChild(nodeWith(tracingListener("hiddenChild", &trace, true, true)));
  hidden->setVisible(false);
  scene()->addChild(hidden);
  auto* disabled = tracingListener("disabled", &trace, true, true);
  disabled->setEnabled(false);
  scene()->addChild(nodeWith(disabled));
  nodeWith(tracingListener("detached", &trace, true, true)); // never added to the scene
  // Added last and declining, this one is asked first and passes the touch on. The others would
  // claim it and show up in the trace if they could be reached.
  scene()->addChild(nodeWith(tracingListener("visible", &trace, false, false)));
  tap(0, 0);
  EXPECT_EQ(trace, (Trace{"visible began"}));
}

TEST_F(EngineTest, ListenersDieWithTheirNodeEvenMidTouch) {
  Trace trace;
  auto* node = nodeWith(tracingListener("gone", &trace, true, true));
  scene()->addChild(node);
  touchDown(1, 1);
  // The node leaves while its listener holds a claimed touch. No event follows, not even a
  // cancellation, and the pointer must not be used after the next frame.
  node->removeFromParent();
  advanceFrames(1); // node destroyed: its listener must not be called again
  touchMove(2, 2);
  touchUp(2, 2);
  EXPECT_EQ(trace, (Trace{"gone began"}));
}

TEST_F(EngineTest, ListenerRemovingItsOwnNodeFromBeganIsSafe) {
  Trace trace;
  auto* node = Node::create();
  auto* listener = TouchListener::create();
  // The callback removes the node that owns the listener whose callback is running, so both must
  // last until it has returned. It also claims the touch, leaving a claim whose listener is about
  // to go.
  listener->onTouchBegan = [node, &trace](Touch*) {
    node->removeFromParent();
    trace.emplace_back("removed");
    return true;
  };
  node->addTouchListener(listener);
  scene()->addChild(node);
  // This frame ends by draining the autorelease pool, so the tap starts from a settled scene; the
  // frame after the tap lets the removed node go.
  advanceFrames(1);
  tap(0, 0);
  advanceFrames(1);
  EXPECT_EQ(trace, (Trace{"removed"}));
}

TEST_F(EngineTest, TouchReportsCurrentPreviousAndStartLocations) {
  std::vector<engine::Vec2> seen;
  auto* listener = TouchListener::create();
  listener->onTouchBegan = [&seen](Touch* touch) {
    seen.push_back(touch->getLocation());
    return true;
  };
  listener->onTouchMoved = [&seen](Touch* touch) {
    seen.push_back(touch->getLocation());
    seen.push_back(touch->getPreviousLocation());
    seen.push_back(touch->getStartLocation());
    seen.push_back(touch->getDelta());
  };
  scene()->addChild(nodeWith(listener));
  touchDown(10, 20);
  touchMove(15, 30);
  touchMove(25, 35);
  using V = engine::Vec2;
  // One entry for the touch-down, then four per move: current, previous, start, difference. The
  // second move gives (25, 35), (15, 30), (10, 20) and (10, 5), so the previous point advances
  // while the start stays.
  EXPECT_EQ(
      seen,
      (std::vector<V>{
          {10, 20}, {15, 30}, {10, 20}, {10, 20}, {5, 10}, {25, 35}, {15, 30}, {10, 20}, {10, 5}}));
}

TEST_F(EngineTest, NewTouchDownCancelsAStaleTouch) {
  Trace trace;
  scene()->addChild(nodeWith(tracingListener("l", &trace, true, true)));
  touchDown(1, 1);
  // No touch-up came for the first touch. It is cancelled before the new one is offered, so a
  // listener never has two open at once.
  touchDown(2, 2);
  touchUp(2, 2);
  EXPECT_EQ(trace, (Trace{"l began", "l cancelled", "l began", "l ended"}));
}

TEST_F(EngineTest, ListenerBelongsToOneNode) {
  engine::LogCapture log;
  auto* listener = TouchListener::create();
  auto* first = nodeWith(listener);
  // The second node is refused with a log line, and the listener stays with the first. Ownership
  // ends only when the first node removes it, which sets the owner back to null.
  auto* second = nodeWith(listener);
  EXPECT_EQ(listener->getOwner(), first);
  EXPECT_TRUE(second->getTouchListeners().empty());
  EXPECT_TRUE(log.contains("already belongs"));
  first->removeTouchListeners();
  EXPECT_EQ(listener->getOwner(), nullptr);
}

} // namespace
