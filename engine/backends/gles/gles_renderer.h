#pragma once

// OpenGL ES 2.0 backend: the phone's drawing path (GLSL ES 1.00, no extensions, so WebGL 1
// can run it too).
// Supports: what SoftwareRenderer draws, the same way: textured and flat quads in draw order,
//   any rotation, scale, flip or skew (two triangles 0-1-2 and 0-2-3), per-quad tint with
//   straight-alpha "over" blending (colour s*a + d*(1-a), alpha a + dA*(1-a)), the renderer's
//   global alpha, nearest-texel sampling at pixel centres clamped to the quad's texel region
//   (no bleeding from atlas neighbours), the fixed-width mapping of design units onto the
//   framebuffer with the area centred whole, a clear colour, textures whose pixels change
//   between frames. Drawing into the bound default framebuffer (a window) or into a
//   framebuffer object of its own that `readPixels` reads back (screenshots, tests).
//   Textures are uploaded once (again only when their pixels change) as they are stored,
//   straight RGBA: the software renderer blends them straight too, so no premultiplied copy
//   is made. Quads are batched: consecutive quads share one draw call while their textures fit
//   the texture units bound for it (up to kMaxBatchTextures); flat quads join any batch.
//   Context loss: `contextLost` forgets every GL object without touching GL; the next frame
//   makes the program, buffers and framebuffer again and uploads each texture from its pixels.
// Does not support: blend modes other than "over", premultiplied textures, filtering other
//   than nearest, clipping or scissor rectangles (the engine uses none), textures larger than
//   GL_MAX_TEXTURE_SIZE (their quads are skipped, logged once), more than one context at once.
// Pixels match the software renderer's but for the GPU's rounding of blends (a unit or two a
// channel): the CPU picks the covered pixels with the software renderer's edge test and draws
// them as rectangles of whole pixels; an upright quad's texel columns and rows go to the GPU
// in a per-frame lookup table, a turned quad's rows as the software renderer's fixed-point
// start and step, summed in whole numbers by the fragment shader (which needs highp floats).
// Every GL call is made on the thread whose context is current, in the calls below; the
// caller makes the context current first. Debug builds check the GL error state after every
// frame and log each error.

#include "engine/geometry.h"
#include "engine/ref.h"
#include "engine/renderer.h"
#include "engine/texture.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine {

/// GL objects this renderer holds at the moment, by kind.
struct GlesObjectCounts {
  std::size_t textures = 0;
  std::size_t buffers = 0;
  std::size_t framebuffers = 0;
  std::size_t programs = 0;
  std::size_t shaders = 0;
  friend bool operator==(const GlesObjectCounts& a, const GlesObjectCounts& b) = default;
};

/// Draws the engine's quads with OpenGL ES 2.0 into a framebuffer of `getWidth` x
/// `getHeight` pixels. The textures of a frame's quads must keep their pixels from `drawQuad`
/// until `endFrame`.
class GlesRenderer : public Renderer {
public:
  /// Textures one draw call samples at most: ES 2.0 and WebGL 1 promise 8 units, and one holds
  /// the frame's lookup table.
  static constexpr int kMaxBatchTextures = 7;
  /// Rectangles of one draw call at most: 16-bit indices reach 65536 vertices.
  static constexpr std::size_t kMaxBatchQuads = 16384;
  /// Textures not drawn for this many frames are deleted.
  static constexpr std::uint64_t kEvictAfterFrames = 300;

  /// Where the frames go.
  enum class Target {
    /// Framebuffer 0 of the current context (a window's back buffer).
    Default,
    /// A framebuffer object with an RGBA texture of the renderer's size, read by `readPixels`.
    Offscreen,
  };

  explicit GlesRenderer(Target target);
  /// Deletes its GL objects: the context it drew with must be current (or lost: then call
  /// `contextLost` first).
  ~GlesRenderer() override;
  GlesRenderer(const GlesRenderer&) = delete;
  GlesRenderer& operator=(const GlesRenderer&) = delete;

  /// Framebuffer size in pixels (0 x 0 allowed: draws nothing). False, with a log line, when
  /// a side is negative or larger than kMaxImageDimension (size kept).
  bool resize(int width, int height);
  [[nodiscard]] int getWidth() const { return width_; }
  [[nodiscard]] int getHeight() const { return height_; }

  void beginFrame(Size visibleSize) override;
  /// Queues `quad` with the global alpha of this moment.
  using Renderer::drawQuad;
  void drawQuad(const Quad& quad) override;
  /// Uploads what textures need it, clears, draws the queued quads in batches, then deletes
  /// textures nobody else owns or that went unused.
  void endFrame() override;

  /// Colour the framebuffer is cleared to; opaque black by default.
  void setClearColor(Color4B color) { clearColor_ = color; }
  /// Framebuffer pixels per design unit in the current frame.
  [[nodiscard]] float getScale() const { return static_cast<float>(scale_); }

  /// The GL context is gone (the phone's app went to the background, or the caller destroyed
  /// it): every GL name held is forgotten, none is deleted. The next frame, in the new
  /// context, makes them again and uploads every texture it draws from its pixels.
  void contextLost();

  /// The last frame's pixels: width * height * 4 bytes, straight RGBA, rows top first; empty
  /// (logged) before the first frame. For the default target, only until it is swapped.
  [[nodiscard]] std::vector<std::uint8_t> readPixels() const;

  /// Draw calls of the last frame.
  [[nodiscard]] std::size_t getDrawCalls() const { return drawCalls_; }
  /// Texture uploads (whole or changed textures) of the last frame.
  [[nodiscard]] std::size_t getTextureUploads() const { return lastUploads_; }
  /// Bytes of the lookup table (texel columns and rows of upright quads) the last frame sent.
  [[nodiscard]] std::size_t getLookupBytes() const { return lookupBytes_; }
  /// Quads the last frame drew.
  [[nodiscard]] std::size_t getQuadCount() const { return lastQuads_; }
  /// GL errors found after frames since construction (always 0 in release builds, which do
  /// not look).
  [[nodiscard]] std::size_t getGlErrorCount() const { return glErrors_; }
  /// GL objects held now.
  [[nodiscard]] GlesObjectCounts getObjectCounts() const;
  /// Textures uploaded and held.
  [[nodiscard]] std::size_t getCachedTextureCount() const { return textures_.size(); }
  /// "GL_RENDERER (GL_VERSION)" of the current context, for the log.
  [[nodiscard]] static std::string describeContext();

private:
  struct CachedTexture {
    /// Keeps the texture alive while held, so its address cannot be reused by another one.
    RefPtr<Texture> texture;
    unsigned name = 0;
    std::uint64_t generation = 0;
    int width = 0;
    int height = 0;
    std::uint64_t lastUsedFrame = 0;
    /// Too large for the GPU or empty: its quads are skipped.
    bool unusable = false;
  };
  /// One corner of a rectangle of whole pixels, as the shaders read it; the same on all four
  /// but for the position.
  struct Vertex {
    /// Framebuffer pixels, y down from the top row.
    float x, y;
    /// 16 * kind + texture unit (kind 0 flat, 1 box sampled through the lookup table, 2 one
    /// pixel row of a turned quad), and a row's first pixel column.
    float code, spanBegin;
    /// Boxes: lookup-table index of pixel column 0 and of pixel row 0. Rows: whole texels at
    /// the first pixel centre and whole texels per pixel (the fixed point floored).
    float wholeU, wholeV, stepU, stepV;
    /// Rows: the 32-bit fractions of the above, four bytes each, low first.
    std::array<std::uint8_t, 4> startUFraction, stepUFraction, startVFraction, stepVFraction;
    /// Rows: the texel region [x0, x1) x [y0, y1) sampling is clamped to.
    float x0, y0, x1, y1;
    std::uint8_t r, g, b, a;
  };
  /// Rectangles [firstQuad, firstQuad + quadCount) drawn with `textures` on units 1, 2, ...
  struct Batch {
    std::size_t firstQuad = 0;
    std::size_t quadCount = 0;
    std::vector<const CachedTexture*> textures;
  };

  /// Makes the program, buffers and framebuffer when missing; false (logged once) on failure.
  bool ensureGlObjects();
  bool ensureFramebuffer();
  /// The texture's cache entry, uploaded when new or changed; null when it cannot be drawn.
  CachedTexture* textureFor(const Texture& texture);
  /// The unit `texture` has in the open batch, a new batch when the units are taken.
  int unitFor(const CachedTexture* texture);
  /// Queues the pixels [x0, x1) x [y0, y1) painted as `paint` says.
  void queueRect(int x0, int y0, int x1, int y1, const Vertex& paint);
  /// Sends this frame's lookup table to its texture (unit 0 must be active).
  void uploadLookup();
  void deleteGlObjects();
  void checkErrors();

  Target target_;
  int width_ = 0;
  int height_ = 0;
  double scale_ = 1;
  double offsetX_ = 0;
  double offsetY_ = 0;
  Color4B clearColor_{0, 0, 0, 255};

  std::vector<Vertex> vertices_;
  /// This frame's texel columns and rows of boxes, two bytes each, low first.
  std::vector<std::uint8_t> lookup_;
  unsigned lookupTexture_ = 0;
  /// Rows of the lookup texture as allocated.
  int lookupRows_ = 0;
  int lookupRowsUniform_ = -1;
  /// By texture unit (0 unused: the lookup table's).
  std::vector<int> texelSizeUniforms_;
  std::size_t quads_ = 0;
  std::size_t lookupBytes_ = 0;
  std::vector<Batch> batches_;
  std::unordered_map<const Texture*, CachedTexture> textures_;

  unsigned program_ = 0;
  unsigned vertexShader_ = 0;
  unsigned fragmentShader_ = 0;
  unsigned vertexBuffer_ = 0;
  unsigned indexBuffer_ = 0;
  unsigned framebuffer_ = 0;
  unsigned colourTexture_ = 0;
  int framebufferWidth_ = 0;
  int framebufferHeight_ = 0;
  int viewportUniform_ = -1;
  int textureUnits_ = 0;
  int maxTextureSize_ = 0;
  bool setupFailed_ = false;
  bool drawnOnce_ = false;

  std::uint64_t frame_ = 0;
  std::size_t drawCalls_ = 0;
  /// Uploads of the frame being drawn, and of the last one.
  std::size_t uploads_ = 0;
  std::size_t lastUploads_ = 0;
  std::size_t lastQuads_ = 0;
  std::size_t glErrors_ = 0;
};

} // namespace engine
