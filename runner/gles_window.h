#pragma once

#include "engine/renderer.h"

#include <cstdint>
#include <memory>
#include <string>

namespace engine {
class GlesRenderer;
class SdlWindow;
} // namespace engine

namespace runner {

/// Draws the window's frames with OpenGL ES 2.0 in the window's own GL context and presents
/// each one whole (`--renderer gles`). Main thread only; the window must outlive it.
class GlesWindowRenderer final : public engine::Renderer {
public:
  /// Null when this build has no GLES backend or the window has no GL context.
  static std::unique_ptr<GlesWindowRenderer> create(engine::SdlWindow& window);
  ~GlesWindowRenderer() override;
  GlesWindowRenderer(const GlesWindowRenderer&) = delete;
  GlesWindowRenderer& operator=(const GlesWindowRenderer&) = delete;

  /// Sizes the frame to the window's drawable pixels and maps `visibleSize`.
  void beginFrame(engine::Size visibleSize) override;
  using Renderer::drawQuad;
  void drawQuad(const engine::Quad& quad) override;
  /// Draws the frame and swaps it onto the window.
  void endFrame() override;
  /// The stage's current frame (no step) drawn as the window shows it, saved as a PNG; the
  /// next frame draws over it before anything is shown. False (logged) when it cannot be.
  bool save(const std::string& path);
  /// Frames shown since construction.
  [[nodiscard]] std::uint64_t getPresentCount() const { return presents_; }

private:
  explicit GlesWindowRenderer(engine::SdlWindow& window);
  // Unused by the stub of a build without the backend.
  [[maybe_unused]] engine::SdlWindow& window_;
  std::unique_ptr<engine::GlesRenderer> renderer_;
  [[maybe_unused]] bool current_ = false;
  std::uint64_t presents_ = 0;
};

} // namespace runner
