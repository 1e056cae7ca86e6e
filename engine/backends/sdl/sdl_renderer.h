#pragma once

// SDL2 presenting backend for the desktop window.
// Supports: everything SoftwareRenderer draws (the quads are rasterised by it, so the window
//   shows exactly what screenshots show), a framebuffer that follows the output's size,
//   incremental frames (only the rectangles whose quads changed are rasterised, and only those
//   whose pixels changed are presented; a frame that changes nothing presents nothing), two
//   outputs: a window's own surface (SDL_GetWindowSurface, shared memory on X11: no GL driver
//   is loaded), updated rectangle by rectangle (SDL_UpdateWindowSurfaceRects), or a plain
//   SDL_Surface (tests, benchmarks).
// Does not support: drawing on the GPU, scaling the framebuffer to another output size, vsync
//   (a window surface has none; the window loop paces the frames).

#include "engine/geometry.h"
#include "engine/renderer.h"
#include "software/software_renderer.h"

#include <cstdint>

struct SDL_Surface;
struct SDL_Window;

namespace engine {

/// Rasterises the engine's quads in software and copies what changed onto an SDL surface.
/// Main thread only.
class SdlRenderer : public Renderer {
public:
  /// Presents into `window`'s surface; the window is borrowed and must outlive this object.
  explicit SdlRenderer(SDL_Window* window);
  /// Draws into `surface` (borrowed, must outlive this object) without presenting anywhere.
  explicit SdlRenderer(SDL_Surface* surface);
  ~SdlRenderer() override;
  SdlRenderer(const SdlRenderer&) = delete;
  SdlRenderer& operator=(const SdlRenderer&) = delete;

  /// Sizes the framebuffer to the output's current pixels and maps `visibleSize`.
  void beginFrame(Size visibleSize) override;
  using Renderer::drawQuad;
  void drawQuad(const Quad& quad) override;
  /// Rasterises what changed since the last frame and copies the changed rectangles onto the
  /// output (all of it after the output was replaced or `repaint`); presents them on a window.
  void endFrame() override;
  /// Copies the whole last frame onto the output again and presents it (the window system
  /// lost what it showed); nothing is rasterised.
  void repaint();

  /// Colour the frame is cleared to by `beginFrame`; opaque black by default.
  void setClearColor(Color4B color) { frame_.setClearColor(color); }
  /// Output pixels per design unit in the current frame.
  [[nodiscard]] float getScale() const { return frame_.getScale(); }
  /// Where a design point lands in output pixels (origin top left, y down) this frame.
  [[nodiscard]] Vec2 toPixels(Vec2 designPoint) const { return frame_.toPixels(designPoint); }
  /// The frame as last drawn; lives as long as this object.
  [[nodiscard]] const SoftwareRenderer& frame() const { return frame_; }
  /// Frames that changed the output since construction (a frame that drew the same picture
  /// is not one).
  [[nodiscard]] std::uint64_t getPresentCount() const { return presents_; }
  /// Pixels copied onto the output since construction.
  [[nodiscard]] std::uint64_t getPresentedPixels() const { return presentedPixels_; }

private:
  /// The surface to draw into now; null (logged once) when there is none.
  SDL_Surface* output();
  /// Copies `rects` of the framebuffer onto `surface`, then shows them on the window.
  void present(SDL_Surface* surface, const std::vector<PixelRect>& rects);

  SDL_Window* window_ = nullptr;
  SDL_Surface* surface_ = nullptr;
  /// The surface the last frame went to; another one holds none of it.
  SDL_Surface* shown_ = nullptr;
  bool surfaceErrorLogged_ = false;
  SoftwareRenderer frame_;
  std::uint64_t presents_ = 0;
  std::uint64_t presentedPixels_ = 0;
};

} // namespace engine
