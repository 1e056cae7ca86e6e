/*
 * Exercises the scene tree through the shared EngineTest fixture: child order, parent links, enter
 * and exit, clean-up, transforms, bounds, opacity and visibility. A test builds a small tree,
 * attaches it to scene() where it has to run or be drawn, steps time with advanceFrames, then
 * reads node state or what the renderer kept of the last frame. Two node subclasses report from
 * inside the engine: one logs enter and exit calls in order, the other runs a callback in the
 * middle of drawing. Both are created autoreleased, so they need a parent or a RefPtr to outlive
 * the frame.
 */
#include "engine/actions.h"
#include "engine/layer.h"
#include "engine/log.h"
#include "engine/node.h"
#include "support/destroy_counted.h"
#include "support/engine_fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using engine::Node;
using engine::Vec2;

using test_support::CountedNode;

/// Records enter / exit calls by name.
class TracingNode : public Node {
public:
  TracingNode(std::string name, std::vector<std::string>* trace)
      : name_(std::move(name)), trace_(trace) {}
  static TracingNode* create(std::string name, std::vector<std::string>* trace) {
    auto* node = new TracingNode(std::move(name), trace);
    node->autorelease();
    return node;
  }
  void onEnter() override {
    // The children enter inside the base call, so recording after it lists them before this node.
    Node::onEnter();
    trace_->push_back("enter " + name_);
  }
  void onExit() override {
    // Recording before the base call puts this node ahead of its children, the mirror image of
    // onEnter.
    trace_->push_back("exit " + name_);
    Node::onExit();
  }

private:
  std::string name_;
  // Not owned. The vector must outlive the last enter or exit, so a test has to detach its tracing
  // nodes before its local vector goes away.
  std::vector<std::string>* trace_;
};

/// Runs `onDraw` from inside the render traversal.
class DrawHookNode : public CountedNode {
public:
  using CountedNode::CountedNode;
  // Empty until a test sets it. The check in draw is needed because calling an empty std::function
  // throws, and frames may run before the hook is set.
  std::function<void()> onDraw;
  static DrawHookNode* create(int* destroyed) {
    auto* node = new DrawHookNode(destroyed);
    node->autorelease();
    return node;
  }
  void draw(engine::Renderer& /*renderer*/, const engine::Affine& /*transform*/,
            float /*opacity*/) override {
    if (onDraw) onDraw();
  }
};

// Keeps the order of getChildren, so comparing whole vectors checks draw order and child count at
// once.
std::vector<int> tagsOf(const Node* parent) {
  std::vector<int> tags;
  for (const auto& child : parent->getChildren())
    tags.push_back(child->getTag());
  return tags;
}

// Rotations go through sine and cosine, which leave small rounding errors, hence a tolerance of a
// thousandth instead of equality.
void expectNear(Vec2 actual, Vec2 expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-3F);
  EXPECT_NEAR(actual.y, expected.y, 1e-3F);
}

// Order is by z first, then by when a child got that z. Tags 1, 2 and 5 share z 0 here, so the
// first list is 3 (z -1), then 1, 2, 5, then 4 (z 1).
TEST_F(EngineTest, ChildrenDrawByZWithTiesInInsertionOrderAndZChangesRestamp) {
  auto* parent = Node::create();
  parent->addChild(Node::create(), 0, 1);
  parent->addChild(Node::create(), 0, 2);
  parent->addChild(Node::create(), -1, 3);
  parent->addChild(Node::create(), 1, 4);
  parent->addChild(Node::create(), 0, 5);
  EXPECT_EQ(tagsOf(parent), (std::vector<int>{3, 1, 2, 5, 4}));

  parent->getChildByTag(1)->setLocalZOrder(1); // arrives after 4 among the z 1 children
  EXPECT_EQ(tagsOf(parent), (std::vector<int>{3, 2, 5, 4, 1}));
  parent->getChildByTag(4)->setLocalZOrder(0); // now newest of the z 0 group
  EXPECT_EQ(tagsOf(parent), (std::vector<int>{3, 2, 5, 4, 1}));
  parent->getChildByTag(2)->setLocalZOrder(0); // unchanged z keeps its place
  EXPECT_EQ(tagsOf(parent), (std::vector<int>{3, 2, 5, 4, 1}));
  // Tag 5 leaves the z 0 group for z 2, so the next list reads 3 at -1, then 2, 4, 6 at 0, 1 at 1
  // and 5 at 2. Tag 6 must land behind 4, which joined z 0 earlier.
  parent->getChildByTag(5)->setLocalZOrder(2);
  parent->addChild(Node::create(), 0, 6); // arrives while the order is stale
  EXPECT_EQ(tagsOf(parent), (std::vector<int>{3, 2, 4, 6, 1, 5}));

  // Of two children with one tag, a lookup finds the one drawn first.
  auto* high = Node::create();
  auto* low = Node::create();
  parent->addChild(high, 5, 9);
  parent->addChild(low, -5, 9);
  EXPECT_EQ(parent->getChildByTag(9), low);
}

TEST_F(EngineTest, TreeLookupAndRemovalByTag) {
  auto* parent = Node::create();
  parent->addChild(Node::create(), 0, 7);
  parent->addChild(Node::create(), 0, 8);
  // An assertion, since the next line dereferences the result.
  ASSERT_NE(parent->getChildByTag(8), nullptr);
  EXPECT_EQ(parent->getChildByTag(8)->getParent(), parent);
  EXPECT_EQ(parent->getChildByTag(9), nullptr);
  parent->removeChildByTag(7);
  parent->removeChildByTag(9); // absent: nothing happens
  EXPECT_EQ(tagsOf(parent), (std::vector<int>{8}));
  parent->removeAllChildren();
  EXPECT_EQ(parent->getChildrenCount(), 0U);
}

TEST_F(EngineTest, SceneCreateWithHoldsItsContentOrNothing) {
  EXPECT_EQ(engine::Scene::createWith(nullptr), nullptr) << "a failed layer gives no scene";
  Node* content = Node::create();
  engine::Scene* scene = engine::Scene::createWith(content);
  ASSERT_NE(scene, nullptr);
  ASSERT_EQ(scene->getChildrenCount(), 1U);
  EXPECT_EQ(content->getParent(), scene);
}

// Three calls are refused and each logs once: a second parent for `child`, a parent placed under
// its own child, and a null child. The refused calls leave the existing links as they were.
TEST_F(EngineTest, AddChildRefusesSecondParentsAndCycles) {
  engine::LogCapture log;
  auto* a = Node::create();
  auto* b = Node::create();
  auto* child = Node::create();
  a->addChild(child);
  b->addChild(child);
  EXPECT_EQ(child->getParent(), a);
  child->addChild(a);
  EXPECT_EQ(a->getParent(), nullptr);
  a->addChild(nullptr);
  EXPECT_EQ(log.count("Node::addChild"), 3U);
}

TEST_F(EngineTest, EnterAndExitPropagateAndRunningParentsEnterNewChildrenAtOnce) {
  std::vector<std::string> trace;
  auto* parent = TracingNode::create("parent", &trace);
  parent->addChild(TracingNode::create("child", &trace));
  // Nothing enters while the tree is detached; adding `parent` to the running scene triggers both
  // calls.
  EXPECT_TRUE(trace.empty());
  scene()->addChild(parent);
  EXPECT_EQ(trace, (std::vector<std::string>{"enter child", "enter parent"}));
  EXPECT_TRUE(parent->isRunning());

  trace.clear();
  parent->addChild(TracingNode::create("late", &trace));
  EXPECT_EQ(trace, (std::vector<std::string>{"enter late"}));

  trace.clear();
  parent->removeFromParent();
  EXPECT_EQ(trace, (std::vector<std::string>{"exit parent", "exit child", "exit late"}));
  EXPECT_FALSE(parent->isRunning());
  // The removed parent still owns its children, so they can be inspected after leaving the scene.
  EXPECT_FALSE(parent->getChildren().front()->isRunning());
}

TEST_F(EngineTest, RemovalWithCleanupStopsActionsAndTimersOfTheWholeSubtree) {
  for (const bool cleanup : {true, false}) {
    SCOPED_TRACE(cleanup ? "with clean-up" : "without clean-up");
    auto* parent = Node::create();
    auto* child = Node::create();
    parent->addChild(child);
    scene()->addChild(parent);
    int ticks = 0;
    // The callback refers to this pass's `ticks`, so the subtree must be off the running scene
    // before the pass ends; the last removeFromParent sees to that.
    child->schedule("tick", [&ticks](float) { ++ticks; });
    child->runAction(engine::MoveBy::create(10, {100, 0}));
    parent->runAction(engine::RotateBy::create(10, 90));
    advanceFrames(1);

    // Once removed, the parent has no owner in the tree. This reference keeps it, and through it
    // the child, alive over the detached frames until it is added again.
    const engine::RefPtr<Node> keep(parent);
    parent->removeFromParentAndCleanup(cleanup);
    EXPECT_EQ(child->isScheduled("tick"), !cleanup);
    EXPECT_EQ(child->getNumberOfRunningActions(), cleanup ? 0U : 1U);
    EXPECT_EQ(parent->getNumberOfRunningActions(), cleanup ? 0U : 1U);

    // Without clean-up the timers and actions are only paused while detached.
    advanceFrames(5);
    EXPECT_EQ(ticks, 1);
    scene()->addChild(parent);
    // Read after re-attaching and before the next frame: a kept MoveBy then moves x to the right,
    // while a cleaned-up one leaves it equal.
    const float x = child->getPositionX();
    advanceFrames(1);
    EXPECT_EQ(ticks, cleanup ? 1 : 2);
    EXPECT_EQ(child->getPositionX() > x, !cleanup);
    parent->removeFromParent();
  }
}

// The hook detaches itself while its own draw is running. Destroying it there would also destroy
// the std::function being executed, so destruction has to wait until the traversal is over.
TEST_F(EngineTest, NodeRemovedDuringTraversalIsDestroyedAfterwards) {
  int hookDestroyed = 0;
  int siblingDestroyed = 0;
  auto* layer = Node::create();
  scene()->addChild(layer);
  auto* hook = DrawHookNode::create(&hookDestroyed);
  auto* sibling = CountedNode::create(&siblingDestroyed);
  layer->addChild(hook, 0);
  layer->addChild(sibling, 1);
  advanceFrames(1); // the tree now holds the only references
  // Starts at -1 so that the later check for 0 also proves that the hook ran.
  int destroyedInsideDraw = -1;
  hook->onDraw = [&] {
    hook->removeFromParent(); // itself, in the middle of its own visit
    sibling->removeFromParent();
    destroyedInsideDraw = hookDestroyed;
  };
  advanceFrames(1);
  EXPECT_EQ(destroyedInsideDraw, 0);
  EXPECT_EQ(hookDestroyed, 1);
  EXPECT_EQ(siblingDestroyed, 1);
  EXPECT_EQ(layer->getChildrenCount(), 0U);
}

struct TransformCase {
  // Used as the suffix of the generated test name, so it must be unique and made of characters
  // googletest accepts there.
  const char* name;
  Vec2 position;
  Vec2 anchor;
  engine::Size size;
  float scaleX;
  float scaleY;
  // Degrees, clockwise when positive.
  float rotation;
  // A point in the node's own space, measured from its lower left corner and not from the anchor.
  // `world` is the same point seen from outside the parent, which sits at (10, 20).
  Vec2 local;
  Vec2 world;
};

// EngineTest already brings the googletest base class, so only the parameter interface is added.
class NodeTransformTest : public EngineTest, public ::testing::WithParamInterface<TransformCase> {};

// Checks both directions with one pair of points, so the two conversions must be inverses of each
// other.
TEST_P(NodeTransformTest, ConvertsBetweenNodeAndWorldSpace) {
  const TransformCase& c = GetParam();
  auto* parent = Node::create();
  parent->setPosition(10, 20);
  auto* node = Node::create();
  node->setPosition(c.position);
  node->setAnchorPoint(c.anchor);
  node->setContentSize(c.size);
  node->setScaleX(c.scaleX);
  node->setScaleY(c.scaleY);
  node->setRotation(c.rotation);
  parent->addChild(node);
  expectNear(node->convertToWorldSpace(c.local), c.world);
  expectNear(node->convertToNodeSpace(c.world), c.local);
}

// World is parent position + node position + the rotated, scaled offset of the point from the
// anchor. For "scaled", the anchor lies at (10, 5), the offset (10, 5) scales to (20, 15), and
// adding (10, 20) gives (30, 35). For "rotatedAroundAnchor", the offset (10, 0) turns to (0, -10),
// giving (100, 90) and then (110, 110).
INSTANTIATE_TEST_SUITE_P(
    Cases, NodeTransformTest,
    ::testing::Values(
        TransformCase{"plain", {5, 5}, {0, 0}, {10, 10}, 1, 1, 0, {1, 2}, {16, 27}},
        TransformCase{"anchorCentre", {50, 50}, {0.5F, 0.5F}, {20, 10}, 1, 1, 0, {0, 0}, {50, 65}},
        TransformCase{"scaled", {0, 0}, {0.5F, 0.5F}, {20, 10}, 2, 3, 0, {20, 10}, {30, 35}},
        // Clockwise: the node's +x axis points down the world's y.
        TransformCase{"rotated90", {0, 0}, {0, 0}, {10, 10}, 1, 1, 90, {1, 0}, {10, 19}},
        TransformCase{"rotatedAroundAnchor",
                      {100, 100},
                      {0.5F, 0.5F},
                      {20, 20},
                      1,
                      1,
                      90,
                      {20, 10},
                      {110, 110}},
        TransformCase{
            "rotatedMinus90Scaled", {0, 0}, {0, 0}, {10, 10}, 2, 2, -90, {1, 0}, {10, 22}}),
    [](const ::testing::TestParamInfo<TransformCase>& p) { return p.param.name; });

// The anchor stays on the position: 100 - 20 and 200 - 10 give the first origin, and doubling the
// scale doubles those distances. A quarter turn swaps width and height, so the origin becomes 100
// - 10 and 200 - 20.
TEST_F(EngineTest, BoundingBoxIsTheHullInTheParentsSpace) {
  auto* node = Node::create();
  node->setContentSize({40, 20});
  node->setAnchorPoint({0.5F, 0.5F});
  node->setPosition(100, 200);
  EXPECT_EQ(node->getBoundingBox(), (engine::Rect{{80, 190}, {40, 20}}));
  node->setScale(2);
  EXPECT_EQ(node->getBoundingBox(), (engine::Rect{{60, 180}, {80, 40}}));
  node->setScale(1);
  node->setRotation(90);
  const engine::Rect box = node->getBoundingBox();
  EXPECT_NEAR(box.origin.x, 90, 1e-3);
  EXPECT_NEAR(box.origin.y, 180, 1e-3);
  EXPECT_NEAR(box.size.width, 20, 1e-3);
  EXPECT_NEAR(box.size.height, 40, 1e-3);
}

TEST_F(EngineTest, OpacityCascadesOnlyWhenEnabled) {
  // Recording is switched on before the frames because the test reads the quads themselves and not
  // just their count.
  renderer().setRecordQuads(true);
  auto* parent = engine::LayerColor::create({255, 0, 0, 128}, 10, 10);
  auto* child = engine::LayerColor::create({0, 255, 0, 128}, 5, 5);
  parent->addChild(child);
  scene()->addChild(parent);
  for (const bool cascade : {false, true}) {
    parent->setCascadeOpacityEnabled(cascade);
    advanceFrames(1);
    const auto& quads = renderer().getLastFrameQuads();
    ASSERT_EQ(quads.size(), 2U);
    EXPECT_EQ(quads[0].color.a, 128);
    // The parent's quad comes first. With cascading the child's alpha is 128 * 128 / 255, about
    // 64.25, stored as 64; without it the child keeps its own 128.
    EXPECT_EQ(quads[1].color.a, cascade ? 64 : 128);
  }
}

TEST_F(EngineTest, InvisibleNodesHideTheirSubtreeFromDrawing) {
  auto* parent = engine::LayerColor::create({255, 0, 0, 255}, 10, 10);
  parent->addChild(engine::LayerColor::create({0, 255, 0, 255}, 5, 5));
  scene()->addChild(parent);
  advanceFrames(1);
  EXPECT_EQ(renderer().getLastFrameQuadCount(), 2U);
  parent->setVisible(false);
  advanceFrames(1);
  EXPECT_EQ(renderer().getLastFrameQuadCount(), 0U);
}

TEST_F(EngineTest, ScenesAndLayersFillTheVisibleArea) {
  const engine::Size visible = stage().getVisibleSize();
  EXPECT_EQ(scene()->getContentSize(), visible);
  auto* layer = engine::Layer::create();
  EXPECT_EQ(layer->getContentSize(), visible);
  EXPECT_EQ(layer->getAnchorPoint(), (Vec2{0, 0}));
  EXPECT_EQ(engine::LayerColor::create({1, 2, 3, 4})->getContentSize(), visible);
}

TEST_F(EngineTest, LayerColorDrawsOneFlatQuadOverItsRectangle) {
  renderer().setRecordQuads(true);
  auto* layer = engine::LayerColor::create({10, 20, 30, 200}, 100, 50);
  layer->setPosition(5, 7);
  scene()->addChild(layer);
  advanceFrames(1);
  const auto& quads = renderer().getLastFrameQuads();
  ASSERT_EQ(quads.size(), 1U);
  EXPECT_EQ(quads[0].texture, nullptr);
  EXPECT_EQ(quads[0].color, (engine::Color4B{10, 20, 30, 200}));
  EXPECT_EQ(quads[0].corners[0], (Vec2{5, 7}));
  // Corner 2 lies diagonally opposite corner 0: (5 + 100, 7 + 50).
  EXPECT_EQ(quads[0].corners[2], (Vec2{105, 57}));
}

TEST_F(EngineTest, WholeTurnsDrawAsNoTurnAtAll) {
  // An endless turn must draw each round exactly as the one before.
  for (const float degrees : {37.5F, -12.25F, 250.0F, 359.75F}) {
    SCOPED_TRACE(degrees);
    Node* once = Node::create();
    Node* turned = Node::create();
    once->setRotation(degrees);
    // The sample angles are multiples of a quarter degree, so adding 720 is exact in float and
    // both nodes describe the same direction.
    turned->setRotation(degrees + 720.0F);
    const engine::Affine a = once->getNodeToParentTransform();
    const engine::Affine b = turned->getNodeToParentTransform();
    // Exact equality on purpose: a sine taken of the larger angle could differ in its last bits,
    // which a tolerance would hide.
    EXPECT_EQ(a.a, b.a);
    EXPECT_EQ(a.b, b.b);
    EXPECT_EQ(a.c, b.c);
    EXPECT_EQ(a.d, b.d);
  }
}

} // namespace
