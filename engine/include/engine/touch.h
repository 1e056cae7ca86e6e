#pragma once

#include "engine/geometry.h"
#include "engine/ref.h"

#include <functional>
#include <vector>

namespace engine {

class Node;

/// One finger. Locations are in design units (world space), origin bottom left, y up.
class Touch {
public:
  [[nodiscard]] int getId() const { return id_; }
  [[nodiscard]] Vec2 getLocation() const { return location_; }
  [[nodiscard]] Vec2 getPreviousLocation() const { return previous_; }
  [[nodiscard]] Vec2 getStartLocation() const { return start_; }
  /// Location minus previous location.
  [[nodiscard]] Vec2 getDelta() const { return location_ - previous_; }

  /// Starts a new touch at `location`.
  void begin(int id, Vec2 location);
  /// Moves it: the old location becomes the previous one.
  void moveTo(Vec2 location);

private:
  int id_ = 0;
  Vec2 location_;
  Vec2 previous_;
  Vec2 start_;
};

/// Single-touch listener, owned by the node it is added to (Node::addTouchListener) and
/// delivered with that node's scene-graph priority. Call-backs run on the main thread.
class TouchListener : public Ref {
public:
  static TouchListener* create();

  /// True claims the touch: only claimers get moved, ended and cancelled.
  std::function<bool(Touch*)> onTouchBegan;
  std::function<void(Touch*)> onTouchMoved;
  std::function<void(Touch*)> onTouchEnded;
  std::function<void(Touch*)> onTouchCancelled;

  /// A swallowing claim hides the touch from the listeners below.
  void setSwallowTouches(bool swallow) { swallow_ = swallow; }
  [[nodiscard]] bool isSwallowTouches() const { return swallow_; }
  /// A disabled listener is offered no touch.
  void setEnabled(bool enabled) { enabled_ = enabled; }
  [[nodiscard]] bool isEnabled() const { return enabled_; }
  /// The node it belongs to; null once that node dropped it or died.
  [[nodiscard]] Node* getOwner() const { return owner_; }

private:
  friend class Node;
  TouchListener() = default;
  Node* owner_ = nullptr;
  bool swallow_ = false;
  bool enabled_ = true;
};

/// Routes the single touch through a scene: began is offered from the node drawn last
/// downwards, the claimers alone get the rest. Owned by the stage; main thread only.
class TouchDispatcher {
public:
  void touchBegan(Node* scene, Vec2 location);
  void touchMoved(Vec2 location);
  void touchEnded(Vec2 location);
  /// Cancels the touch in progress (if any) for its claimers.
  void touchCancelled(Vec2 location);
  void cancelActiveTouch() { touchCancelled(touch_.getLocation()); }
  [[nodiscard]] bool hasActiveTouch() const { return active_; }
  /// Forgets the touch in progress without calling anybody.
  void reset();

  /// Listeners of running, visible nodes under `root`, in draw order (back to front).
  static std::vector<TouchListener*> collectListeners(Node* root);

private:
  enum class Phase { Moved, Ended, Cancelled };
  void deliver(Phase phase);

  Touch touch_;
  bool active_ = false;
  int nextId_ = 0;
  std::vector<RefPtr<TouchListener>> claimers_;
};

} // namespace engine
