#pragma once

// SDL2 renderer backend.
// Supports: textured and flat quads in draw order through SDL_RenderGeometry (two triangles a
//   quad), any rotation or skew, per-quad tint with straight-alpha blending, the renderer's
//   global alpha, one upload per texture generation (cached, evicted once the texture has no
//   other owner or goes unused), fixed-width mapping of design units onto the output, a clear
//   colour, presenting when the SDL_Renderer belongs to a window, nearest-texel sampling on
//   SDL's software renderer within a texel of a GPU's (upright quads are blitted as rectangles
//   there, about ten times faster than its triangle path).
// Does not support: premultiplied alpha, additive or other blend modes, clipping or scissor
//   rectangles, shaders, a choice of texture filtering, sub-pixel positions on the software
//   renderer (corners snap to whole pixels), vertical letterbox bars (the design width always
//   fills the output width).

#include "engine/geometry.h"
#include "engine/ref.h"
#include "engine/renderer.h"
#include "engine/texture.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

struct SDL_Renderer;
struct SDL_Texture;

namespace engine {

/// Draws the engine's quads with an SDL_Renderer (window or software). Main thread only.
class SdlRenderer : public Renderer {
public:
  /// Cache entries not drawn for this many frames are released.
  static constexpr std::uint64_t kEvictAfterFrames = 300;

  /// `renderer` is borrowed and must outlive this object (its SDL textures die with it).
  explicit SdlRenderer(SDL_Renderer* renderer);
  ~SdlRenderer() override;
  SdlRenderer(const SdlRenderer&) = delete;
  SdlRenderer& operator=(const SdlRenderer&) = delete;

  /// Clears the output and maps `visibleSize` (design units) onto its current pixel size.
  void beginFrame(Size visibleSize) override;
  void drawQuad(const Quad& quad) override;
  /// Flushes the frame, evicts stale textures and presents when drawing into a window.
  void endFrame() override;

  /// Colour the output is cleared to by `beginFrame`; opaque black by default.
  void setClearColor(Color4B color) { clearColor_ = color; }
  /// Output pixels per design unit in the current frame.
  [[nodiscard]] float getScale() const { return scale_; }
  /// Where a design point lands in output pixels (origin top left, y down) this frame.
  [[nodiscard]] Vec2 toPixels(Vec2 designPoint) const;

  /// Textures currently held on the SDL side.
  [[nodiscard]] std::size_t getCachedTextureCount() const { return cache_.size(); }
  /// Texture uploads (first upload or refresh after a generation change) since construction.
  [[nodiscard]] std::uint64_t getUploadCount() const { return uploads_; }

private:
  struct CacheEntry {
    /// Keeps the texture alive while its SDL copy exists, so the key pointer cannot be reused.
    RefPtr<Texture> texture;
    /// Null when SDL refused this generation (logged once; its quads are skipped).
    SDL_Texture* sdlTexture = nullptr;
    std::uint64_t generation = 0;
    /// Of the texture's pixels; the SDL copy of a software renderer has one more of each.
    int width = 0;
    int height = 0;
    std::uint64_t lastUsedFrame = 0;
  };

  /// Output pixels and colour of one corner; laid out for SDL_RenderGeometryRaw's strides.
  struct Vertex {
    float x, y;
    std::uint8_t r, g, b, a;
    float u, v;
  };

  /// The cache entry of `texture`, uploaded or refreshed as needed; null when SDL refused it.
  const CacheEntry* entryFor(const Texture& texture);
  /// Software renderer only: draws an upright, unturned quad as a rectangle blit or fill.
  /// False when the quad is not one; `corners` are in whole output pixels.
  bool blitUpright(const Quad& quad, const CacheEntry* entry, const std::array<Vertex, 4>& corners);
  /// (Re)creates or refreshes `entry.sdlTexture` from the texture's current pixels.
  bool upload(CacheEntry& entry);
  void flush();
  void evictStale();

  SDL_Renderer* sdl_;
  /// SDL's software triangle rasteriser truncates vertices and texel coordinates and stops one
  /// texel short of the largest one; `drawQuad` rounds and widens them to sample like a GPU.
  bool software_ = false;
  std::unordered_map<const Texture*, CacheEntry> cache_;
  std::uint64_t frame_ = 0;
  std::uint64_t uploads_ = 0;
  Color4B clearColor_{0, 0, 0, 255};
  float scale_ = 1;
  float outputHeight_ = 0;
  float offsetY_ = 0;

  /// Consecutive quads of one texture (or flat ones), drawn in one call to keep SDL's per-call
  /// set-up out of the inner loop.
  std::vector<Vertex> batch_;
  std::vector<int> indices_;
  SDL_Texture* batchTexture_ = nullptr;
};

} // namespace engine
