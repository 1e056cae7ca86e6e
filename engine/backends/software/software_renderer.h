#pragma once

// Software rasteriser backend: the one drawing code of screenshots, golden tests, benchmarks
// and (through SdlRenderer) the desktop window.
// Supports: textured and flat quads in draw order into an RGBA8 framebuffer, any rotation,
//   scale, flip or skew (a quad that is no parallelogram is drawn as two triangles), per-quad
//   tint with straight-alpha "over" blending in integer math, the renderer's global alpha,
//   nearest-texel sampling at pixel centres clamped to the quad's texture region (no bleeding
//   from atlas neighbours), a pixel-centre coverage rule with top-left ties (quads sharing an
//   edge neither overlap nor leave a gap), fixed-width mapping of design units onto the
//   framebuffer, a clear colour, textures whose pixels change between frames.
// Does not support: premultiplied alpha, additive or other blend modes, filtering other than
//   nearest, anti-aliased edges, clipping or scissor rectangles, perspective-correct quads,
//   vertical letterbox bars (the design width always fills the framebuffer width), more than
//   kMaxImageDimension pixels a side. The colour channels blend as over an opaque background.

#include "engine/geometry.h"
#include "engine/ref.h"
#include "engine/renderer.h"
#include "engine/texture.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine {

/// Rasterises the engine's quads into its own RGBA8 framebuffer. Main thread only.
class SoftwareRenderer : public Renderer {
public:
  /// Texture facts not looked up for this many frames are dropped.
  static constexpr std::uint64_t kEvictAfterFrames = 300;

  /// A framebuffer of `width` x `height` pixels; null, with a log line, when a side is not in
  /// 1..kMaxImageDimension.
  static std::unique_ptr<SoftwareRenderer> create(int width, int height);
  /// An empty (0 x 0) framebuffer that draws nothing until `resize`.
  SoftwareRenderer() = default;
  ~SoftwareRenderer() override = default;
  SoftwareRenderer(const SoftwareRenderer&) = delete;
  SoftwareRenderer& operator=(const SoftwareRenderer&) = delete;

  /// New framebuffer size in pixels (0 x 0 allowed: draws nothing); its contents are undefined
  /// until the next `beginFrame`. False, with a log line, when out of range (size kept).
  bool resize(int width, int height);

  /// Clears the framebuffer and maps `visibleSize` (design units) onto it.
  void beginFrame(Size visibleSize) override;
  void drawQuad(const Quad& quad) override;
  /// Drops facts of textures nobody else owns or that went unused.
  void endFrame() override;

  /// Colour the framebuffer is cleared to by `beginFrame`; opaque black by default.
  void setClearColor(Color4B color) { clearColor_ = color; }
  /// Framebuffer pixels per design unit in the current frame.
  [[nodiscard]] float getScale() const { return static_cast<float>(scale_); }
  /// Where a design point lands in pixels (origin top left, y down) this frame.
  [[nodiscard]] Vec2 toPixels(Vec2 designPoint) const;

  /// Pixels.
  [[nodiscard]] int getWidth() const { return width_; }
  [[nodiscard]] int getHeight() const { return height_; }
  /// width * height * 4 bytes, straight RGBA, rows top first; valid until the next `resize`.
  [[nodiscard]] std::span<const std::uint8_t> getPixels() const;
  /// A copy of `getPixels`.
  [[nodiscard]] std::vector<std::uint8_t> readPixels() const;
  /// False, with a log line, when the file cannot be written.
  bool savePng(const std::string& path) const;

  /// Textures whose facts (opacity, size) are held; each is kept alive while held.
  [[nodiscard]] std::size_t getCachedTextureCount() const { return textures_.size(); }

private:
  struct TextureFacts {
    /// Keeps the texture alive while held, so its address cannot be reused by another one.
    RefPtr<Texture> texture;
    std::uint64_t generation = 0;
    /// Every texel has alpha 255.
    bool opaque = false;
    /// Empty pictures are logged once per generation and their quads skipped.
    bool empty = false;
    std::uint64_t lastUsedFrame = 0;
  };

  /// Facts of `texture`, refreshed when its pixels changed; null when it has no pixels.
  const TextureFacts* factsFor(const Texture& texture);

  int width_ = 0;
  int height_ = 0;
  /// Bytes R, G, B, A in memory order, one word a pixel.
  std::vector<std::uint32_t> pixels_;
  /// Per-column texel offsets of the quad being drawn; kept to spare an allocation per quad.
  std::vector<int> columns_;
  std::unordered_map<const Texture*, TextureFacts> textures_;
  std::uint64_t frame_ = 0;
  Color4B clearColor_{0, 0, 0, 255};
  double scale_ = 1;
  double offsetY_ = 0;
};

} // namespace engine
