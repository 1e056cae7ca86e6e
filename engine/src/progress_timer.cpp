/*
 * Draws a sprite cut down to a rectangle that follows a percentage, and provides an interval
 * action that animates that percentage. Each draw derives the shown rectangle from percentage,
 * midpoint and change rate, intersects it with the sprite's own quad and recomputes the texture
 * coordinates at the cut corners. The action reads its starting percentage when it starts and then
 * writes through the timer's clamping setter.
 */
#include "engine/progress_timer.h"

#include "engine/log.h"

#include <algorithm>

namespace engine {

namespace {

float clamp01(float value) { return std::clamp(value, 0.0F, 1.0F); }

Vec2 lerp(Vec2 a, Vec2 b, float t) { return a + (b - a) * t; }

} // namespace

ProgressTimer::ProgressTimer() { setAnchorPoint({0.5F, 0.5F}); }

ProgressTimer* ProgressTimer::create(Sprite* sprite) {
  auto* timer = new ProgressTimer();
  timer->initWithSprite(sprite);
  timer->autorelease();
  return timer;
}

bool ProgressTimer::initWithSprite(Sprite* sprite) {
  if (sprite == nullptr) log("ProgressTimer: null sprite; nothing will be drawn");
  setSprite(sprite);
  return true;
}

// Both axes are fractions of the content size; keeping them within 0 to 1 keeps the shown
// rectangle inside the content.
void ProgressTimer::setMidpoint(Vec2 midpoint) {
  midpoint_ = {clamp01(midpoint.x), clamp01(midpoint.y)};
}

void ProgressTimer::setBarChangeRate(Vec2 rate) {
  changeRate_ = {clamp01(rate.x), clamp01(rate.y)};
}

void ProgressTimer::setPercentage(float percentage) {
  percentage_ = std::clamp(percentage, 0.0F, 100.0F);
}

void ProgressTimer::setSprite(Sprite* sprite) {
  sprite_ = sprite;
  // The size is copied now, and `getShownRect` works from this copy rather than asking the sprite
  // again.
  setContentSize(sprite != nullptr ? sprite->getContentSize() : Size{});
}

// With rate {1, 0}, midpoint {0.5, 0.5}, 25 percent and a 200 x 50 content, shownX is 0.25 and
// startX is 0.375, so the rectangle runs from x = 75 to 125 at full height. A rate of 0 leaves
// that axis whole.
Rect ProgressTimer::getShownRect() const {
  const Size content = getContentSize();
  const float alpha = percentage_ / 100.0F;
  // Per axis the shown extent is a fraction of the whole, placed so the midpoint stays put.
  const float shownX = 1 - changeRate_.x * (1 - alpha);
  const float shownY = 1 - changeRate_.y * (1 - alpha);
  const float startX = midpoint_.x * (1 - shownX);
  const float startY = midpoint_.y * (1 - shownY);
  return Rect{{startX * content.width, startY * content.height},
              {shownX * content.width, shownY * content.height}};
}

bool ProgressTimer::getLocalQuad(Quad& quad, float opacity) const {
  if (!sprite_) return false;
  Quad full;
  const float spriteOpacity = static_cast<float>(sprite_->getOpacity()) / 255.0F;
  if (!sprite_->getLocalQuad(full, opacity * spriteOpacity)) return false;

  // The sprite's quad is axis-aligned in node space; find which corner sits where.
  float minX = full.corners[0].x, maxX = minX, minY = full.corners[0].y, maxY = minY;
  for (const auto& c : full.corners) {
    minX = std::min(minX, c.x);
    maxX = std::max(maxX, c.x);
    minY = std::min(minY, c.y);
    maxY = std::max(maxY, c.y);
  }
  const Rect shown = getShownRect();
  const float clipMinX = std::max(minX, shown.getMinX());
  const float clipMaxX = std::min(maxX, shown.getMaxX());
  const float clipMinY = std::max(minY, shown.getMinY());
  const float clipMaxY = std::min(maxY, shown.getMaxY());
  // An empty intersection, as at 0 percent with a rate of 1, draws nothing. The extent checks also
  // keep the divisions below from dividing by zero.
  if (clipMaxX <= clipMinX || clipMaxY <= clipMinY || maxX <= minX || maxY <= minY) return false;

  // Corners are sorted by their side of the centre instead of by index, so the texture keeps its
  // orientation whatever order the sprite lists them in.
  Vec2 uvAt[2][2]; // [right][top]
  for (int i = 0; i < 4; ++i) {
    const int right = full.corners[i].x > (minX + maxX) / 2 ? 1 : 0;
    const int top = full.corners[i].y > (minY + maxY) / 2 ? 1 : 0;
    uvAt[right][top] = full.uv[i];
  }
  quad = full;
  for (int i = 0; i < 4; ++i) {
    const Vec2 p{std::clamp(full.corners[i].x, clipMinX, clipMaxX),
                 std::clamp(full.corners[i].y, clipMinY, clipMaxY)};
    const float s = (p.x - minX) / (maxX - minX);
    const float t = (p.y - minY) / (maxY - minY);
    quad.corners[i] = p;
    // Blends along x at the bottom and top edges, then along y between the two. On a quad from 0
    // to 200, a corner clamped from x = 200 to 50 has s = 0.25 and takes the coordinates a quarter
    // of the way across.
    quad.uv[i] = lerp(lerp(uvAt[0][0], uvAt[1][0], s), lerp(uvAt[0][1], uvAt[1][1], s), t);
  }
  return true;
}

void ProgressTimer::draw(Renderer& renderer, const Affine& transform, float opacity) {
  Quad quad;
  if (getLocalQuad(quad, opacity)) renderer.drawQuad(quad, transform);
}

std::string ProgressTimer::getDebugFrameName() const {
  return sprite_ ? sprite_->getDebugFrameName() : std::string();
}

ProgressTo* ProgressTo::create(double duration, float percent) {
  auto* action = new ProgressTo();
  action->setDuration(duration);
  action->to_ = std::clamp(percent, 0.0F, 100.0F);
  action->autorelease();
  return action;
}

void ProgressTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  // Any other kind of target leaves `timer_` null, which turns `update` into a no-op.
  timer_ = dynamic_cast<ProgressTimer*>(target);
  if (timer_ == nullptr && target != nullptr) log("ProgressTo: the target is no ProgressTimer");
  from_ = timer_ != nullptr ? timer_->getPercentage() : 0;
}

void ProgressTo::update(float t) {
  if (timer_ != nullptr) timer_->setPercentage(from_ + (to_ - from_) * t);
}

// The starting percentage is not carried over; `startWithTarget` reads it afresh for the copy.
ProgressTo* ProgressTo::clone() const { return create(getDuration(), to_); }

} // namespace engine
