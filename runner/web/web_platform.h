#pragma once
// The page's platform: the browser's frame callback drives the session, the frame goes into the
// page's <canvas>, and the page's events (pointer, resize, visibility) reach the game through
// the functions exported below (called by pre.js). Main thread only; no helper threads.

#include "app.h"
#include "engine/renderer.h"
#include "software/software_renderer.h"

#include <cstdint>
#include <memory>

namespace runner {

/// Rasterises the engine's quads in software and puts the rectangles that changed into the
/// canvas (quobiCanvas.present in pre.js).
class WebRenderer final : public engine::Renderer {
public:
  WebRenderer();
  /// Canvas pixels; the framebuffer follows at the next frame.
  void setSize(int width, int height);
  void beginFrame(engine::Size visibleSize) override;
  using Renderer::drawQuad;
  void drawQuad(const engine::Quad& quad) override;
  void endFrame() override;
  [[nodiscard]] std::uint64_t getPresentCount() const { return presents_; }

private:
  engine::SoftwareRenderer frame_;
  int width_ = 0;
  int height_ = 0;
  std::uint64_t presents_ = 0;
};

/// Frames of a started session at the browser's pace, until the session asks to stop.
class WebPlatform {
public:
  /// Installs the renderer (sized `width` x `height` canvas pixels) and the Web Audio backend.
  WebPlatform(int width, int height);
  /// Starts the frame callback; returns at once. `session` must outlive the page.
  void start(Session& session);
  [[nodiscard]] WebRenderer& renderer() { return renderer_; }

private:
  bool frame(double nowMs);
  static int onFrame(double nowMs, void* self);

  Session* session_ = nullptr;
  WebRenderer renderer_;
  double previousMs_ = -1;
  double time_ = 0;
  double wait_ = 0;
  std::uint64_t frame_ = 0;
  bool firstShown_ = false;
};

/// Marks that the page delivered input since the last frame: the next one is stepped at once.
void noteWebInput();

} // namespace runner
