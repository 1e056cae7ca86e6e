/*
 * Answers where the corners, edges and centre of the visible area lie. Each query goes through
 * getVisibleRect, which fills one shared rectangle on demand, and then picks a point by fractions
 * of its size. A later change of the view is not noticed once the rectangle is filled.
 */
#include "app/visible_rect.h"

#include "engine/stage.h"

namespace game {

engine::Rect VisibleRect::s_visibleRect;

void VisibleRect::lazyInit() {
  // A zero size marks the cache as empty. The origin is not tested, since (0, 0) is a valid one.
  if (s_visibleRect.size.width == 0.0F && s_visibleRect.size.height == 0.0F) {
    const auto& stage = engine::Stage::instance();
    s_visibleRect.origin = stage.getVisibleOrigin();
    s_visibleRect.size = stage.getVisibleSize();
  }
}

void VisibleRect::resetForTests() { s_visibleRect = {}; }

engine::Rect VisibleRect::getVisibleRect() {
  lazyInit();
  return s_visibleRect;
}

namespace {

// Corner or edge point of the cached rectangle at fractions (fx, fy) of its size.
engine::Vec2 at(const engine::Rect& r, float fx, float fy) {
  // With origin (0, 0) and size 800 x 1280, fractions (0.5, 1) give (400, 1280), the top centre.
  return {r.origin.x + r.size.width * fx, r.origin.y + r.size.height * fy};
}

} // namespace

engine::Vec2 VisibleRect::left() { return at(getVisibleRect(), 0, 0.5F); }
engine::Vec2 VisibleRect::right() { return at(getVisibleRect(), 1, 0.5F); }
engine::Vec2 VisibleRect::top() { return at(getVisibleRect(), 0.5F, 1); }
engine::Vec2 VisibleRect::bottom() { return at(getVisibleRect(), 0.5F, 0); }
engine::Vec2 VisibleRect::center() { return at(getVisibleRect(), 0.5F, 0.5F); }
engine::Vec2 VisibleRect::leftTop() { return at(getVisibleRect(), 0, 1); }
engine::Vec2 VisibleRect::rightTop() { return at(getVisibleRect(), 1, 1); }
engine::Vec2 VisibleRect::leftBottom() { return at(getVisibleRect(), 0, 0); }
engine::Vec2 VisibleRect::rightBottom() { return at(getVisibleRect(), 1, 0); }

// A visible width of 1200 gives 1.5.
float VisibleRect::getScale() { return getVisibleRect().size.width / 800.0F; }

} // namespace game
