#pragma once

#include "engine/geometry.h"
#include "engine/ref.h"

#include <functional>
#include <string>
#include <vector>

namespace engine {

class Action;
class Renderer;
class TouchListener;

/// Unit of the scene graph. Positions are in the parent's space, in design units, y up.
/// Rotation is in degrees, clockwise. A parent owns its children. Main thread only.
class Node : public Ref {
public:
  static constexpr int kInvalidTag = -1;

  static Node* create();
  ~Node() override;
  virtual bool init() { return true; }

  // Transform and look.
  void setPosition(Vec2 position);
  void setPosition(float x, float y) { setPosition(Vec2{x, y}); }
  [[nodiscard]] Vec2 getPosition() const { return position_; }
  void setPositionX(float x) { setPosition(Vec2{x, position_.y}); }
  void setPositionY(float y) { setPosition(Vec2{position_.x, y}); }
  [[nodiscard]] float getPositionX() const { return position_.x; }
  [[nodiscard]] float getPositionY() const { return position_.y; }
  /// Fraction of the content size that sits at the position; (0.5, 0.5) for sprites.
  void setAnchorPoint(Vec2 anchor);
  [[nodiscard]] Vec2 getAnchorPoint() const { return anchor_; }
  virtual void setContentSize(Size size);
  [[nodiscard]] Size getContentSize() const { return contentSize_; }
  void setScale(float scale);
  void setScaleX(float scale);
  void setScaleY(float scale);
  /// The x scale; use the per-axis getters when they differ.
  [[nodiscard]] float getScale() const { return scaleX_; }
  [[nodiscard]] float getScaleX() const { return scaleX_; }
  [[nodiscard]] float getScaleY() const { return scaleY_; }
  /// Degrees, clockwise.
  void setRotation(float degrees);
  [[nodiscard]] float getRotation() const { return rotation_; }
  void setVisible(bool visible) { visible_ = visible; }
  [[nodiscard]] bool isVisible() const { return visible_; }
  /// 0 to 255.
  virtual void setOpacity(std::uint8_t opacity);
  [[nodiscard]] std::uint8_t getOpacity() const { return opacity_; }
  /// When on, children draw with their opacity multiplied by this node's displayed opacity.
  void setCascadeOpacityEnabled(bool enabled) { cascadeOpacity_ = enabled; }
  [[nodiscard]] bool isCascadeOpacityEnabled() const { return cascadeOpacity_; }
  virtual void setColor(Color3B color) { color_ = color; }
  [[nodiscard]] Color3B getColor() const { return color_; }

  // Identity and tree.
  void setTag(int tag) { tag_ = tag; }
  [[nodiscard]] int getTag() const { return tag_; }
  void setLocalZOrder(int z);
  [[nodiscard]] int getLocalZOrder() const { return localZOrder_; }
  /// The child is retained; ties in z keep the order of insertion.
  void addChild(Node* child);
  void addChild(Node* child, int localZOrder);
  void addChild(Node* child, int localZOrder, int tag);
  /// First child with this tag, or null.
  [[nodiscard]] Node* getChildByTag(int tag) const;
  /// Children in draw order (z ascending, ties by insertion).
  [[nodiscard]] const std::vector<RefPtr<Node>>& getChildren() const;
  [[nodiscard]] std::size_t getChildrenCount() const { return children_.size(); }
  /// Room for `count` children before the list grows again.
  void reserveChildren(std::size_t count) { children_.reserve(count); }
  [[nodiscard]] Node* getParent() const { return parent_; }
  /// With clean-up the child's actions and timers (and its subtree's) are stopped.
  void removeChild(Node* child, bool cleanup = true);
  void removeChildByTag(int tag, bool cleanup = true);
  void removeAllChildren() { removeAllChildrenWithCleanup(true); }
  void removeAllChildrenWithCleanup(bool cleanup);
  void removeFromParent() { removeFromParentAndCleanup(true); }
  void removeFromParentAndCleanup(bool cleanup);

  // Lifecycle: a node is running while it is part of the stage's running scene.
  virtual void onEnter();
  virtual void onExit();
  [[nodiscard]] bool isRunning() const { return running_; }
  /// Stops this node's actions and timers and those of its subtree.
  virtual void cleanup();

  // Actions (see actions.h). A running action retains its target.
  Action* runAction(Action* action);
  void stopAllActions();
  void stopAction(Action* action);
  void stopActionByTag(int tag);
  [[nodiscard]] Action* getActionByTag(int tag) const;
  [[nodiscard]] std::size_t getNumberOfRunningActions() const;

  // Timers (see scheduler.h); the key names the timer for unscheduling. Seconds.
  /// interval 0 ticks every frame; repeat counts extra firings (kRepeatForever for endless).
  void schedule(const std::string& key, std::function<void(float)> callback, float interval = 0,
                unsigned repeat = kRepeatForever, float delay = 0);
  void scheduleOnce(const std::string& key, std::function<void(float)> callback, float delay);
  void unschedule(const std::string& key);
  [[nodiscard]] bool isScheduled(const std::string& key) const;
  void unscheduleAllCallbacks();
  static constexpr unsigned kRepeatForever = 0xFFFFFFFEU;

  // Touches (see touch.h): the listener is owned by this node and delivered with its
  // scene-graph priority.
  void addTouchListener(TouchListener* listener);
  void removeTouchListeners();
  [[nodiscard]] const std::vector<RefPtr<TouchListener>>& getTouchListeners() const {
    return touchListeners_;
  }

  // Space conversion.
  [[nodiscard]] Affine getNodeToParentTransform() const;
  [[nodiscard]] Affine getNodeToWorldTransform() const;
  [[nodiscard]] Vec2 convertToNodeSpace(Vec2 worldPoint) const;
  [[nodiscard]] Vec2 convertToWorldSpace(Vec2 nodePoint) const;
  /// The content rectangle in the parent's space (axis-aligned hull when rotated).
  [[nodiscard]] Rect getBoundingBox() const;

  // Drawing. `visit` walks the subtree in draw order; `draw` emits this node's own quads.
  virtual void visit(Renderer& renderer, const Affine& parentTransform, float parentOpacity);
  virtual void draw(Renderer& renderer, const Affine& transform, float opacity);
  /// Frame or image name shown (sprites), for dumps; empty when none.
  [[nodiscard]] virtual std::string getDebugFrameName() const { return {}; }
  /// Text shown (labels), for dumps; false when the node has no text.
  [[nodiscard]] virtual bool getDebugText(std::string& /*text*/) const { return false; }

protected:
  Node();
  /// Sorts children by z (ties in insertion order) if an insertion or z change is pending.
  void sortChildrenIfNeeded() const;

private:
  void detachChild(Node* child, std::size_t index, bool cleanup);

  Vec2 position_;
  Vec2 anchor_;
  Size contentSize_;
  float scaleX_ = 1;
  float scaleY_ = 1;
  float rotation_ = 0;
  std::uint8_t opacity_ = 255;
  bool cascadeOpacity_ = false;
  Color3B color_;
  bool visible_ = true;
  int tag_ = kInvalidTag;
  int localZOrder_ = 0;
  std::uint64_t orderOfArrival_ = 0;
  Node* parent_ = nullptr;
  bool running_ = false;
  mutable bool childrenDirty_ = false;
  mutable std::vector<RefPtr<Node>> children_;
  std::vector<RefPtr<TouchListener>> touchListeners_;
};

} // namespace engine
