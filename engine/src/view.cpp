/*
 * Maps between a window frame in pixels and a design resolution in its own units. The setters for
 * frame, design size, policy and aspect limits all end in `updateDesignMapping`, which derives the
 * two scales and the effective design size. The viewport, the visible area and the point
 * conversions are then computed from those on demand.
 */
#include "engine/view.h"

#include "engine/log.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

GLContextAttrs gContextAttrs;

} // namespace

View* View::create(const std::string& name) {
  auto* view = new View();
  view->name_ = name;
  view->updateDesignMapping();
  view->autorelease();
  return view;
}

View* View::createWithRect(const std::string& name, Rect rect) {
  auto* view = new View();
  view->name_ = name;
  view->frameSize_ = rect.size;
  view->requestedDesignSize_ = rect.size;
  view->designSize_ = rect.size;
  view->updateDesignMapping();
  view->autorelease();
  return view;
}

void View::setFrameSize(float width, float height) {
  frameSize_ = Size{width, height};
  updateDesignMapping();
}

void View::setDesignResolutionSize(float width, float height, ResolutionPolicy policy) {
  requestedDesignSize_ = Size{width, height};
  policy_ = policy;
  updateDesignMapping();
}

// Starts from the requested size each time, because the fixed policies overwrite one side of
// `designSize_` and would otherwise build on their own result. The examples below use a 1920x1080
// frame and a 960x640 design, whose scales are 2 and 1.6875.
void View::updateDesignMapping() {
  designSize_ = requestedDesignSize_;
  const double frameW = frameSize_.width;
  const double frameH = frameSize_.height;
  const double designW = requestedDesignSize_.width;
  const double designH = requestedDesignSize_.height;
  // The negated test also catches NaN, and scale 1 keeps later divisions by the scale defined.
  if (!(frameW > 0 && frameH > 0 && designW > 0 && designH > 0)) {
    log("View: frame %gx%g or design size %gx%g is empty; scale 1 used", frameW, frameH, designW,
        designH);
    scaleX_ = 1;
    scaleY_ = 1;
    return;
  }
  double sx = frameW / designW;
  double sy = frameH / designH;
  switch (policy_) {
  case ResolutionPolicy::ExactFit:
    break;
  // Scale 2 fills the frame; 1280 pixels of height are centred in 1080, so 100 are cut at the top
  // and at the bottom.
  case ResolutionPolicy::NoBorder:
    sx = sy = std::max(sx, sy);
    break;
  // Scale 1.6875 gives 1620 pixels of width, leaving bars of 150 on each side.
  case ResolutionPolicy::ShowAll:
    sx = sy = std::min(sx, sy);
    break;
  // Within the limits the scale is 2 and the design height becomes 540, so there are no bars.
  case ResolutionPolicy::FixedWidth:
    if (isOutsideAspectLimits()) {
      // Shown whole, as the show-all policy does.
      sx = sy = std::min(sx, sy);
    } else {
      sy = sx;
      // Product first: exact for whole-pixel frames, so an exact quotient is not pushed up by
      // ceil.
      designSize_.height = static_cast<float>(std::ceil(frameH * designW / frameW));
    }
    break;
  // The design width comes to 1137.8 and is rounded up to 1138, so the frame is covered.
  case ResolutionPolicy::FixedHeight:
    sx = sy;
    designSize_.width = static_cast<float>(std::ceil(frameW * designH / frameH));
    break;
  }
  scaleX_ = static_cast<float>(sx);
  scaleY_ = static_cast<float>(sy);
}

void View::setAspectLimits(Size widest, Size tallest) {
  widest_ = widest;
  tallest_ = tallest;
  updateDesignMapping();
}

// Cross-multiplied to avoid dividing; a limit with a zero side is switched off. Against a widest
// of 2x1, a 2400x1080 frame counts as wider, since 2400 exceeds 2160.
bool View::isOutsideAspectLimits() const {
  const double frameW = frameSize_.width;
  const double frameH = frameSize_.height;
  const bool wider =
      widest_.width > 0 && widest_.height > 0 && frameW * widest_.height > frameH * widest_.width;
  const bool taller = tallest_.width > 0 && tallest_.height > 0 &&
                      frameW * tallest_.height < frameH * tallest_.width;
  return wider || taller;
}

bool View::isLetterboxed() const {
  const Rect viewport = getViewportRect();
  // Offsets below one pixel can come from rounding and are not counted as bars.
  return viewport.origin.x >= 1 || viewport.origin.y >= 1;
}

Size View::getVisibleSize() const {
  if (policy_ != ResolutionPolicy::NoBorder) return designSize_;
  return Size{frameSize_.width / scaleX_, frameSize_.height / scaleY_};
}

Vec2 View::getVisibleOrigin() const {
  if (policy_ != ResolutionPolicy::NoBorder) return {};
  const Size visible = getVisibleSize();
  return Vec2{(designSize_.width - visible.width) / 2, (designSize_.height - visible.height) / 2};
}

Rect View::getViewportRect() const {
  const float w = designSize_.width * scaleX_;
  const float h = designSize_.height * scaleY_;
  return Rect{{(frameSize_.width - w) / 2, (frameSize_.height - h) / 2}, {w, h}};
}

// Window y runs down and design y up, hence the flip. Points on the bars are not clamped and land
// outside the design area.
Vec2 View::convertToDesign(Vec2 windowPixel) const {
  const Rect viewport = getViewportRect();
  // The viewport is centred, so its offset is the same from the top and from the bottom.
  return Vec2{(windowPixel.x - viewport.origin.x) / scaleX_,
              (frameSize_.height - windowPixel.y - viewport.origin.y) / scaleY_};
}

Vec2 View::convertToWindow(Vec2 designPoint) const {
  const Rect viewport = getViewportRect();
  return Vec2{designPoint.x * scaleX_ + viewport.origin.x,
              frameSize_.height - (designPoint.y * scaleY_ + viewport.origin.y)};
}

void View::setGLContextAttrs(GLContextAttrs attrs) { gContextAttrs = attrs; }

GLContextAttrs View::getGLContextAttrs() { return gContextAttrs; }

} // namespace engine
