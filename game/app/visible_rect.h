#pragma once

#include "engine/geometry.h"

namespace game {

/// The visible area in design units, read from the view on first use and kept for the life of
/// the process. Use only after start-up has set the design resolution. Main thread only.
class VisibleRect {
public:
  static engine::Rect getVisibleRect();
  static engine::Vec2 left();
  static engine::Vec2 right();
  static engine::Vec2 top();
  static engine::Vec2 bottom();
  static engine::Vec2 center();
  static engine::Vec2 leftTop();
  static engine::Vec2 rightTop();
  static engine::Vec2 leftBottom();
  static engine::Vec2 rightBottom();
  /// Visible width / 800.
  static float getScale();

  /// Empties the cache so the next call reads the view again. Tests only.
  static void resetForTests();

private:
  static void lazyInit();
  static engine::Rect s_visibleRect;
};

} // namespace game
