/*
 * Routes a single touch to the listeners of a node tree, front-most first. `touchBegan` lists the
 * listeners in back-to-front order, walks that list backwards and records those whose call-back
 * claims the touch; later moves, the end or a cancel go through `deliver` to these claimers only.
 * Call-backs may change the tree or the touch itself, so both loops work on held copies, and after
 * a began or moved call-back they recheck `active_` and the touch id.
 */
#include "engine/touch.h"

#include "engine/node.h"

namespace engine {

namespace {

// Relies on children being sorted by z order, as the first loop stops at the first non-negative
// one. Children at -1, 0 and 2 give the order -1, the node itself, 0, 2, so the reversed delivery
// asks 2 first.
void collect(Node* node, std::vector<TouchListener*>& out) {
  // An invisible or detached node hides its whole subtree from touches.
  if (!node->isVisible() || !node->isRunning()) return;
  const auto& children = node->getChildren();
  std::size_t i = 0;
  for (; i < children.size() && children[i]->getLocalZOrder() < 0; ++i) {
    collect(children[i].get(), out);
  }
  for (const auto& listener : node->getTouchListeners())
    out.push_back(listener.get());
  for (; i < children.size(); ++i)
    collect(children[i].get(), out);
}

bool deliverable(const TouchListener& listener) {
  const Node* owner = listener.getOwner();
  return owner != nullptr && owner->isRunning() && listener.isEnabled();
}

} // namespace

void Touch::begin(int id, Vec2 location) {
  id_ = id;
  location_ = location;
  previous_ = location;
  start_ = location;
}

void Touch::moveTo(Vec2 location) {
  previous_ = location_;
  location_ = location;
}

TouchListener* TouchListener::create() {
  auto* listener = new TouchListener();
  listener->autorelease();
  return listener;
}

std::vector<TouchListener*> TouchDispatcher::collectListeners(Node* root) {
  std::vector<TouchListener*> out;
  if (root != nullptr) collect(root, out);
  return out;
}

void TouchDispatcher::touchBegan(Node* scene, Vec2 location) {
  // Single touch: a new finger-down replaces a touch whose end never came.
  if (active_) touchCancelled(touch_.getLocation());
  touch_.begin(++nextId_, location);
  const int id = touch_.getId();
  active_ = true;
  claimers_.clear();
  const auto raw = collectListeners(scene);
  // Held: a call-back may remove nodes (and their listeners) further down the list.
  const std::vector<RefPtr<TouchListener>> listeners(raw.begin(), raw.end());
  for (auto it = listeners.rbegin(); it != listeners.rend(); ++it) {
    TouchListener& listener = **it;
    if (!deliverable(listener) || !listener.onTouchBegan) continue;
    const RefPtr<Node> owner(listener.getOwner());
    // Copied so that the function survives if the handler reassigns `onTouchBegan` while running.
    const auto began = listener.onTouchBegan;
    const bool claimed = began(&touch_);
    // The call-back may have cancelled this touch (a scene change) or started another.
    if (!active_ || touch_.getId() != id) return;
    if (!claimed) continue;
    claimers_.emplace_back(&listener);
    // Swallowing counts only for a listener that claimed; one that declined has already been
    // passed over.
    if (listener.isSwallowTouches()) break;
  }
  // With no claimer, later moves and the end return at once.
  if (claimers_.empty()) active_ = false;
}

void TouchDispatcher::touchMoved(Vec2 location) {
  if (!active_) return;
  touch_.moveTo(location);
  deliver(Phase::Moved);
}

void TouchDispatcher::touchEnded(Vec2 location) {
  if (!active_) return;
  touch_.moveTo(location);
  deliver(Phase::Ended);
}

void TouchDispatcher::touchCancelled(Vec2 location) {
  if (!active_) return;
  touch_.moveTo(location);
  deliver(Phase::Cancelled);
}

// Drops the touch without telling the claimers, unlike `touchCancelled`.
void TouchDispatcher::reset() {
  active_ = false;
  claimers_.clear();
}

void TouchDispatcher::deliver(Phase phase) {
  const std::vector<RefPtr<TouchListener>> claimers = claimers_;
  const int id = touch_.getId();
  // Cleared before the call-backs run, so a handler that begins a new touch does not cancel the
  // one now ending, and its new claimers are not wiped afterwards.
  if (phase != Phase::Moved) {
    active_ = false;
    claimers_.clear();
  }
  for (const auto& listener : claimers) {
    if (!deliverable(*listener)) continue;
    const RefPtr<Node> owner(listener->getOwner());
    const auto callback = phase == Phase::Moved   ? listener->onTouchMoved
                          : phase == Phase::Ended ? listener->onTouchEnded
                                                  : listener->onTouchCancelled;
    if (callback) callback(&touch_);
    // A move handler may have ended or replaced the touch.
    if (phase == Phase::Moved && (!active_ || touch_.getId() != id)) return;
  }
}

} // namespace engine
