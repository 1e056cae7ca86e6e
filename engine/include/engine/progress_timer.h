#pragma once

#include "engine/actions.h"
#include "engine/node.h"
#include "engine/sprite.h"

namespace engine {

/// Shows part of a sprite as a progress bar. The sprite is kept (not a child) and drawn in the
/// timer's own space, clipped to the shown fraction. Anchor (0.5, 0.5). Main thread only.
class ProgressTimer : public Node {
public:
  /// Bar is the only kind drawn (the game's).
  enum class Type { Bar };

  /// A null sprite gives a timer that draws nothing (logged).
  static ProgressTimer* create(Sprite* sprite);
  bool initWithSprite(Sprite* sprite);

  void setType(Type type) { type_ = type; }
  [[nodiscard]] Type getType() const { return type_; }
  /// Where the bar starts, as a fraction of the content size: (0, y) with rate (1, 0) grows
  /// from the left edge to the right.
  void setMidpoint(Vec2 midpoint);
  [[nodiscard]] Vec2 getMidpoint() const { return midpoint_; }
  /// How much each axis follows the percentage: 1 shrinks the axis with it, 0 keeps it whole.
  void setBarChangeRate(Vec2 rate);
  [[nodiscard]] Vec2 getBarChangeRate() const { return changeRate_; }
  /// 0 to 100; clamped.
  void setPercentage(float percentage);
  [[nodiscard]] float getPercentage() const { return percentage_; }
  /// Also takes the sprite's content size.
  void setSprite(Sprite* sprite);
  [[nodiscard]] Sprite* getSprite() const { return sprite_.get(); }

  /// The part of the content rectangle shown, in node space (empty at 0 % on a changing axis).
  [[nodiscard]] Rect getShownRect() const;
  /// The sprite's quad clipped to `getShownRect`, in node space; false when nothing shows.
  bool getLocalQuad(Quad& quad, float opacity) const;
  void draw(Renderer& renderer, const Affine& transform, float opacity) override;
  [[nodiscard]] std::string getDebugFrameName() const override;

protected:
  ProgressTimer();

private:
  RefPtr<Sprite> sprite_;
  Type type_ = Type::Bar;
  Vec2 midpoint_{0.5F, 0.5F};
  Vec2 changeRate_{1, 1};
  float percentage_ = 0;
};

/// Moves a ProgressTimer's percentage from where it is at the start to `percent`; does
/// nothing to other nodes.
class ProgressTo : public ActionInterval {
public:
  /// `duration` in seconds, `percent` 0 to 100.
  static ProgressTo* create(double duration, float percent);
  void startWithTarget(Node* target) override;
  void update(float t) override;
  [[nodiscard]] ProgressTo* clone() const override;

private:
  ProgressTo() = default;
  ProgressTimer* timer_ = nullptr;
  float from_ = 0;
  float to_ = 0;
};

} // namespace engine
