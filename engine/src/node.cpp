/*
 * Implements the scene tree: parents hold references to their children, and children hold a plain
 * pointer back. Adding to a running parent triggers onEnter(), and removal runs onExit() and
 * optionally cleanup(). Drawing starts at visit(), which combines transform and opacity on the way
 * down and draws children in z order. That order is restored lazily through childrenDirty_, so
 * readers of the list sort it first when order matters. Actions and timers live in managers owned
 * by the stage and are looked up by node, so the destructor must remove them there.
 */
#include "engine/node.h"

#include "engine/action_manager.h"
#include "engine/actions.h"
#include "engine/log.h"
#include "engine/scheduler.h"
#include "engine/stage.h"
#include "engine/touch.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine {

namespace {

// Ties in z keep the order of arrival; one counter for the whole process keeps it monotonic.
std::uint64_t gNextArrival = 0;

// Lower z draws first, and among equals the earlier arrival does.
bool drawsBefore(const RefPtr<Node>& a, const RefPtr<Node>& b, std::uint64_t arrivalA,
                 std::uint64_t arrivalB) {
  if (a->getLocalZOrder() != b->getLocalZOrder()) return a->getLocalZOrder() < b->getLocalZOrder();
  return arrivalA < arrivalB;
}

} // namespace

Node::Node() = default;

Node* Node::create() { return initAndAutorelease(new Node()); }

Node::~Node() {
  // Others may still hold references to the children, so their back pointers must not outlive this
  // node.
  for (auto& child : children_)
    child->parent_ = nullptr;
  removeTouchListeners();
  // Nothing should be left (running actions retain their target), but timers are not retained.
  Stage::instance().getScheduler().unscheduleAllForTarget(this);
  Stage::instance().getActionManager().removeAllActionsFromTarget(this);
}

void Node::setPosition(Vec2 position) { position_ = position; }
void Node::setAnchorPoint(Vec2 anchor) { anchor_ = anchor; }
void Node::setContentSize(Size size) { contentSize_ = size; }

void Node::setScale(float scale) {
  scaleX_ = scale;
  scaleY_ = scale;
}
void Node::setScaleX(float scale) { scaleX_ = scale; }
void Node::setScaleY(float scale) { scaleY_ = scale; }
void Node::setRotation(float degrees) { rotation_ = degrees; }
void Node::setOpacity(std::uint8_t opacity) { opacity_ = opacity; }

void Node::setLocalZOrder(int z) {
  // An unchanged z keeps the node's place among its siblings; a changed one gets a new arrival
  // number below and puts it after those already at that z.
  if (z == localZOrder_) return;
  localZOrder_ = z;
  orderOfArrival_ = ++gNextArrival;
  // Sorting waits for the next reader, so many z changes in a row cost one sort.
  if (parent_ != nullptr) parent_->childrenDirty_ = true;
}

void Node::addChild(Node* child) {
  if (child == nullptr) {
    log("Node::addChild: null child ignored");
    return;
  }
  addChild(child, child->localZOrder_);
}

void Node::addChild(Node* child, int localZOrder) {
  if (child == nullptr) {
    log("Node::addChild: null child ignored");
    return;
  }
  addChild(child, localZOrder, child->tag_);
}

void Node::addChild(Node* child, int localZOrder, int tag) {
  if (child == nullptr) {
    log("Node::addChild: null child ignored");
    return;
  }
  // A child must be removed from its old parent first; it is never moved implicitly.
  if (child->parent_ != nullptr) {
    log("Node::addChild: the child already has a parent; ignored");
    return;
  }
  // Starts at this node, so adding a node to itself is refused too. A cycle would keep its nodes
  // alive through their own references and make visit() recurse without end.
  for (const Node* ancestor = this; ancestor != nullptr; ancestor = ancestor->parent_) {
    if (ancestor == child) {
      log("Node::addChild: a node cannot become its own descendant; ignored");
      return;
    }
  }
  child->localZOrder_ = localZOrder;
  child->tag_ = tag;
  // A node added again counts as the newest, whatever place it had before.
  child->orderOfArrival_ = ++gNextArrival;
  child->parent_ = this;
  // A sorted list stays sorted: the newest child goes after every sibling of its z or lower,
  // which is where a sort would put it. Lookups by tag then never re-sort a list that only grew.
  if (childrenDirty_ || children_.empty() || children_.back()->localZOrder_ <= localZOrder) {
    children_.emplace_back(child);
  } else {
    // The search needs a sorted list, which the dirty flag guarantees. With siblings at z 0, 0 and
    // 2, a new child at z 1 goes in at index 2. An unsorted list takes the append above, as it
    // will be sorted anyway.
    const auto at = std::upper_bound(
        children_.begin(), children_.end(), localZOrder,
        [](int z, const RefPtr<Node>& sibling) { return z < sibling->localZOrder_; });
    children_.emplace(at, child);
  }
  // Comes last, so the child enters with its parent set and its place in the list taken. If the
  // parent is not running, the child enters together with it later.
  if (running_ && !child->running_) child->onEnter();
}

// With duplicate tags the first child in drawing order wins; null means no match.
Node* Node::getChildByTag(int tag) const {
  sortChildrenIfNeeded();
  for (const auto& child : children_) {
    if (child->tag_ == tag) return child.get();
  }
  return nullptr;
}

// The reference is to the live list. Code that runs call-backs while looping must copy it, as
// onEnter() and onExit() do.
const std::vector<RefPtr<Node>>& Node::getChildren() const {
  sortChildrenIfNeeded();
  return children_;
}

void Node::sortChildrenIfNeeded() const {
  if (!childrenDirty_) return;
  // Each arrival number is used once, so no two children compare equal and the result is well
  // defined although std::sort is not stable.
  std::sort(children_.begin(), children_.end(), [](const RefPtr<Node>& a, const RefPtr<Node>& b) {
    return drawsBefore(a, b, a->orderOfArrival_, b->orderOfArrival_);
  });
  childrenDirty_ = false;
}

void Node::removeChild(Node* child, bool cleanup) {
  // A node that belongs elsewhere is left alone.
  if (child == nullptr || child->parent_ != this) return;
  for (std::size_t i = 0; i < children_.size(); ++i) {
    if (children_[i].get() == child) {
      detachChild(child, i, cleanup);
      return;
    }
  }
}

void Node::removeChildByTag(int tag, bool cleanup) {
  if (Node* child = getChildByTag(tag)) removeChild(child, cleanup);
}

void Node::detachChild(Node* child, std::size_t index, bool cleanup) {
  // The child may lose its last reference below; it must outlive its own exit and clean-up.
  const RefPtr<Node> keep(child);
  // Exit and clean-up run while the parent is still set, so overrides can reach it. Without
  // cleanup, actions and timers stay registered for a node that will be added again.
  if (child->running_) child->onExit();
  if (cleanup) child->cleanup();
  child->parent_ = nullptr;
  // onExit may have changed the children, so the index is only a hint.
  if (index < children_.size() && children_[index].get() == child) {
    children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(index));
  } else {
    std::erase_if(children_, [child](const RefPtr<Node>& c) { return c.get() == child; });
  }
}

void Node::removeAllChildrenWithCleanup(bool cleanup) {
  std::vector<RefPtr<Node>> old;
  // Empties the list before any child code runs, so changes made by a child cannot disturb this
  // loop, and a child added meanwhile stays. The local list keeps the old children alive until the
  // end.
  old.swap(children_);
  childrenDirty_ = false;
  for (auto& child : old) {
    if (child->running_) child->onExit();
    if (cleanup) child->cleanup();
    child->parent_ = nullptr;
  }
}

void Node::removeFromParentAndCleanup(bool cleanup) {
  // May destroy this node: nothing may touch a member after the call.
  if (parent_ != nullptr) parent_->removeChild(this, cleanup);
}

void Node::onEnter() {
  // Set before the children enter, so that a child added during the loop enters through
  // addChild().
  running_ = true;
  // A snapshot: entering children may add or remove siblings; added ones enter on their own.
  const std::vector<RefPtr<Node>> children = getChildren();
  for (const auto& child : children) {
    // An earlier sibling may have removed this child or already made it enter.
    if (child->parent_ == this && !child->running_) child->onEnter();
  }
}

// Children leave before their parent, so this node still counts as running while they exit.
void Node::onExit() {
  const std::vector<RefPtr<Node>> children = getChildren();
  for (const auto& child : children) {
    if (child->parent_ == this && child->running_) child->onExit();
  }
  running_ = false;
}

// Stops actions and timers for the whole subtree. Touch listeners are untouched; they last until
// removeTouchListeners() or the destructor.
void Node::cleanup() {
  stopAllActions();
  unscheduleAllCallbacks();
  // Works on a copy that also holds references, so a child's override may change the list.
  const std::vector<RefPtr<Node>> children = children_;
  for (const auto& child : children)
    child->cleanup();
}

Action* Node::runAction(Action* action) {
  if (action == nullptr) {
    log("Node::runAction: null action ignored");
    return nullptr;
  }
  Stage::instance().getActionManager().addAction(action, this);
  return action;
}

void Node::stopAllActions() {
  Stage::instance().getActionManager().removeAllActionsFromTarget(this);
}

void Node::stopAction(Action* action) {
  // An action running on another node is not stopped through this one.
  if (action != nullptr && action->getTarget() == this) {
    Stage::instance().getActionManager().removeAction(action);
  }
}

void Node::stopActionByTag(int tag) {
  Stage::instance().getActionManager().removeActionByTag(tag, this);
}

Action* Node::getActionByTag(int tag) const {
  return Stage::instance().getActionManager().getActionByTag(tag, this);
}

std::size_t Node::getNumberOfRunningActions() const {
  return Stage::instance().getActionManager().getNumberOfRunningActionsInTarget(this);
}

void Node::schedule(const std::string& key, std::function<void(float)> callback, float interval,
                    unsigned repeat, float delay) {
  Stage::instance().getScheduler().schedule(this, key, std::move(callback),
                                            Scheduler::secondsFromFloat(interval), repeat,
                                            Scheduler::secondsFromFloat(delay));
}

void Node::scheduleOnce(const std::string& key, std::function<void(float)> callback, float delay) {
  Stage::instance().getScheduler().schedule(this, key, std::move(callback), 0, 0,
                                            Scheduler::secondsFromFloat(delay));
}

void Node::unschedule(const std::string& key) {
  Stage::instance().getScheduler().unschedule(this, key);
}

bool Node::isScheduled(const std::string& key) const {
  return Stage::instance().getScheduler().isScheduled(this, key);
}

void Node::unscheduleAllCallbacks() {
  Stage::instance().getScheduler().unscheduleAllForTarget(this);
}

void Node::addTouchListener(TouchListener* listener) {
  if (listener == nullptr) {
    log("Node::addTouchListener: null listener ignored");
    return;
  }
  // A listener has one owner at a time, and owner_ is its plain pointer back to it.
  if (listener->owner_ != nullptr) {
    log("Node::addTouchListener: the listener already belongs to a node; ignored");
    return;
  }
  listener->owner_ = this;
  touchListeners_.emplace_back(listener);
}

// A listener may be referenced elsewhere, so its owner is cleared before this node lets go.
void Node::removeTouchListeners() {
  for (auto& listener : touchListeners_)
    listener->owner_ = nullptr;
  touchListeners_.clear();
}

// Scales, then rotates, then moves the node so that its anchor point lands on its position.
Affine Node::getNodeToParentTransform() const {
  float cosine = 1;
  float sine = 0;
  if (rotation_ != 0) {
    // Whole turns are taken off exactly, so a node that turned round draws as it did before.
    const double radians =
        std::fmod(static_cast<double>(rotation_), 360.0) * std::numbers::pi / 180.0;
    cosine = static_cast<float>(std::cos(radians));
    sine = static_cast<float>(std::sin(radians));
  }
  // Clockwise in a y-up space: (1, 0) turns towards (0, -1).
  Affine t{cosine * scaleX_, -sine * scaleX_, sine * scaleY_, cosine * scaleY_, 0, 0};
  const float ax = anchor_.x * contentSize_.width;
  const float ay = anchor_.y * contentSize_.height;
  // The anchor is in fractions of the size. For size 100 by 50, anchor 0.5, scale 2 and position
  // (200, 100), the translation is (100, 50), which takes the local centre (50, 25) to (200, 100).
  t.tx = position_.x - (t.a * ax + t.c * ay);
  t.ty = position_.y - (t.b * ax + t.d * ay);
  return t;
}

Affine Node::getNodeToWorldTransform() const {
  Affine t = getNodeToParentTransform();
  // The transform found so far is applied first and the parent's after it, up to the root. Nothing
  // is cached, so a call costs one step per ancestor and sees every change at once.
  for (const Node* p = parent_; p != nullptr; p = p->parent_) {
    t = p->getNodeToParentTransform().compose(t);
  }
  return t;
}

Vec2 Node::convertToNodeSpace(Vec2 worldPoint) const {
  return getNodeToWorldTransform().inverse().apply(worldPoint);
}

Vec2 Node::convertToWorldSpace(Vec2 nodePoint) const {
  return getNodeToWorldTransform().apply(nodePoint);
}

// The result is in the parent's space. Rotation can make any corner the outermost, so all four are
// compared: a node of 100 by 50 turned by 90 degrees gets a box 50 wide and 100 high.
Rect Node::getBoundingBox() const {
  const Affine t = getNodeToParentTransform();
  const Vec2 corners[4] = {t.apply({0, 0}), t.apply({contentSize_.width, 0}),
                           t.apply({contentSize_.width, contentSize_.height}),
                           t.apply({0, contentSize_.height})};
  float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
  for (const Vec2& c : corners) {
    minX = std::min(minX, c.x);
    maxX = std::max(maxX, c.x);
    minY = std::min(minY, c.y);
    maxY = std::max(maxY, c.y);
  }
  return Rect{{minX, minY}, {maxX - minX, maxY - minY}};
}

void Node::visit(Renderer& renderer, const Affine& parentTransform, float parentOpacity) {
  // Hiding a node hides its whole subtree.
  if (!visible_) return;
  const Affine world = parentTransform.compose(getNodeToParentTransform());
  const float displayed = parentOpacity * (static_cast<float>(opacity_) / 255.0F);
  // Without cascading the children restart at full opacity, ignoring this node and all its
  // ancestors. With it, opacity 128 under a parent at 0.5 passes on about 0.25.
  const float childOpacity = cascadeOpacity_ ? displayed : 1.0F;
  sortChildrenIfNeeded();
  // By index with a reference held: a child may remove itself or a sibling while it is drawn.
  std::size_t i = 0;
  // Children with negative z are drawn behind the node itself. The sort puts them first, so the
  // second loop carries on from the same index with the rest.
  for (; i < children_.size(); ++i) {
    if (children_[i]->localZOrder_ >= 0) break;
    const RefPtr<Node> child = children_[i];
    child->visit(renderer, world, childOpacity);
  }
  draw(renderer, world, displayed);
  for (; i < children_.size(); ++i) {
    const RefPtr<Node> child = children_[i];
    child->visit(renderer, world, childOpacity);
  }
}

// A plain node has no picture; it groups and transforms its children.
void Node::draw(Renderer& /*renderer*/, const Affine& /*transform*/, float /*opacity*/) {}

} // namespace engine
