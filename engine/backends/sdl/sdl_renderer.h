#pragma once

// SDL2 presenting backend for the desktop window.
// Supports: everything SoftwareRenderer draws (the quads are rasterised by it, so the window
//   shows exactly what screenshots show), a framebuffer that follows the SDL_Renderer's output
//   size, presenting each frame with one streaming texture (one upload and one copy), any
//   SDL_Renderer (accelerated or software, window or surface).
// Does not support: drawing on the GPU, scaling the framebuffer to another output size, vsync
//   control (that belongs to the SDL_Renderer's creation flags).

#include "engine/geometry.h"
#include "engine/renderer.h"
#include "software/software_renderer.h"

#include <cstdint>

struct SDL_Renderer;
struct SDL_Texture;

namespace engine {

/// Rasterises the engine's quads in software and presents them on an SDL_Renderer.
/// Main thread only.
class SdlRenderer : public Renderer {
public:
  /// `renderer` is borrowed and must outlive this object (its streaming texture dies with it).
  explicit SdlRenderer(SDL_Renderer* renderer);
  ~SdlRenderer() override;
  SdlRenderer(const SdlRenderer&) = delete;
  SdlRenderer& operator=(const SdlRenderer&) = delete;

  /// Sizes the framebuffer to the output's current pixels, clears it and maps `visibleSize`.
  void beginFrame(Size visibleSize) override;
  using Renderer::drawQuad;
  void drawQuad(const Quad& quad) override;
  /// Uploads the frame into the streaming texture, copies it onto the output and presents
  /// when the SDL_Renderer belongs to a window.
  void endFrame() override;

  /// Colour the frame is cleared to by `beginFrame`; opaque black by default.
  void setClearColor(Color4B color) { frame_.setClearColor(color); }
  /// Output pixels per design unit in the current frame.
  [[nodiscard]] float getScale() const { return frame_.getScale(); }
  /// Where a design point lands in output pixels (origin top left, y down) this frame.
  [[nodiscard]] Vec2 toPixels(Vec2 designPoint) const { return frame_.toPixels(designPoint); }
  /// The frame as last drawn; lives as long as this object.
  [[nodiscard]] const SoftwareRenderer& frame() const { return frame_; }
  /// Frames handed to SDL since construction.
  [[nodiscard]] std::uint64_t getPresentCount() const { return presents_; }

private:
  /// (Re)creates the streaming texture at the framebuffer's size; false (logged once per size)
  /// when SDL refuses.
  bool ensureTexture();

  SDL_Renderer* sdl_;
  SoftwareRenderer frame_;
  SDL_Texture* texture_ = nullptr;
  int textureWidth_ = 0;
  int textureHeight_ = 0;
  /// The size SDL last refused, so a failing output logs once instead of every frame.
  int refusedWidth_ = -1;
  int refusedHeight_ = -1;
  std::uint64_t presents_ = 0;
};

} // namespace engine
