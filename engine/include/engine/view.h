#pragma once

#include "engine/geometry.h"
#include "engine/ref.h"

#include <string>

namespace engine {

/// How the design resolution maps onto the frame.
enum class ResolutionPolicy {
  /// Stretches both ways; the whole design area shows, distorted.
  ExactFit,
  /// Uniform scale that fills the frame; parts of the design area are cut off.
  NoBorder,
  /// Uniform scale that shows the whole design area; bars fill the rest.
  ShowAll,
  /// Keeps the design height; the design width follows the frame's aspect.
  FixedHeight,
  /// Keeps the design width; design height = ceil(frame h x design w / frame w).
  FixedWidth,
};

/// Surface attributes asked of the window system, in bits.
struct GLContextAttrs {
  int redBits = 8;
  int greenBits = 8;
  int blueBits = 8;
  int alphaBits = 8;
  int depthBits = 24;
  int stencilBits = 8;
};

/// The window (or headless frame): frame size in pixels and the design resolution shown in it.
/// Window pixels have their origin top left, y down; design units bottom left, y up.
/// Main thread only.
class View : public Ref {
public:
  static constexpr Size kDefaultFrameSize{800, 1280};

  /// A view with the default frame size.
  static View* create(const std::string& name);
  /// A view whose frame size is `rect.size` (pixels).
  static View* createWithRect(const std::string& name, Rect rect);

  [[nodiscard]] const std::string& getViewName() const { return name_; }
  /// Pixels; recomputes the design mapping with the current policy.
  void setFrameSize(float width, float height);
  [[nodiscard]] Size getFrameSize() const { return frameSize_; }

  /// Without a call the design size is the frame size (scale 1).
  void setDesignResolutionSize(float width, float height, ResolutionPolicy policy);
  /// After the policy adjusted it (fixed width / height change one side).
  [[nodiscard]] Size getDesignResolutionSize() const { return designSize_; }
  [[nodiscard]] ResolutionPolicy getResolutionPolicy() const { return policy_; }
  /// Pixels per design unit.
  [[nodiscard]] float getScaleX() const { return scaleX_; }
  [[nodiscard]] float getScaleY() const { return scaleY_; }
  /// Design units of the part of the design area that shows.
  [[nodiscard]] Size getVisibleSize() const;
  [[nodiscard]] Vec2 getVisibleOrigin() const;
  /// Where the design area lands in the frame, in window pixels (may stick out).
  [[nodiscard]] Rect getViewportRect() const;

  /// Widest and tallest frame shapes (width : height) whose aspect the fixed-width policy
  /// follows. Beyond them the design size stays as asked and the design area is shown whole,
  /// centred, with bars on two sides. A zero side means no limit (the default).
  void setAspectLimits(Size widest, Size tallest);
  /// True when the design area leaves bars of at least a pixel in the frame.
  [[nodiscard]] bool isLetterboxed() const;

  [[nodiscard]] Vec2 convertToDesign(Vec2 windowPixel) const;
  [[nodiscard]] Vec2 convertToWindow(Vec2 designPoint) const;

  /// Process-wide; set before the window is created.
  static void setGLContextAttrs(GLContextAttrs attrs);
  static GLContextAttrs getGLContextAttrs();

private:
  View() = default;
  void updateDesignMapping();
  [[nodiscard]] bool isOutsideAspectLimits() const;

  std::string name_;
  Size frameSize_ = kDefaultFrameSize;
  Size requestedDesignSize_ = kDefaultFrameSize;
  Size designSize_ = kDefaultFrameSize;
  ResolutionPolicy policy_ = ResolutionPolicy::ExactFit;
  float scaleX_ = 1;
  float scaleY_ = 1;
  Size widest_;
  Size tallest_;
};

} // namespace engine
