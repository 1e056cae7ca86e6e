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
// Pixels match the software renderer's within rounding: edges snap to llvmpipe's sub-pixel
// grid and blending rounds in the GPU's own way (a few units per channel at most).
// Every GL call is made on the thread whose context is current, in the calls below; the
// caller makes the context current first. Debug builds check the GL error state after every
// frame and log each error.

#include "engine/geometry.h"
#include "engine/ref.h"
#include "engine/renderer.h"
#include "engine/texture.h"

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
  /// Texture units one draw call samples at most (ES 2.0 and WebGL 1 promise 8).
  static constexpr int kMaxBatchTextures = 8;
  /// Quads of one draw call at most: 16-bit indices reach 65536 vertices.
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

  /// The offscreen framebuffer's pixels: width * height * 4 bytes, straight RGBA, rows top
  /// first; empty (logged) for the default target or before the first frame.
  [[nodiscard]] std::vector<std::uint8_t> readPixels() const;

  /// Draw calls of the last frame.
  [[nodiscard]] std::size_t getDrawCalls() const { return drawCalls_; }
  /// Texture uploads (whole or changed textures) of the last frame.
  [[nodiscard]] std::size_t getTextureUploads() const { return lastUploads_; }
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
  /// One vertex as the shaders read it. Textured quads carry the texel map of the software
  /// renderer (texel = base + origin fraction + steps * (pixel centre - origin)), the same on
  /// all four corners, and the fragment shader evaluates it at each pixel centre: texel edges
  /// often pass exactly through pixel centres (a sprite at half size puts every one there),
  /// and interpolated coordinates would land on either side of them.
  struct Vertex {
    /// Framebuffer pixels, y down from the top row.
    float x, y;
    /// A pixel centre near the quad, and the map's texel fractions there.
    float originX, originY, fractionU, fractionV;
    /// Texels per pixel (du/dx, du/dy, dv/dx, dv/dy) split into a head of few bits, whose
    /// products with whole pixel offsets are exact in floats, and the small rest.
    float headUx, headUy, headVx, headVy;
    float restUx, restUy, restVx, restVy;
    /// Whole texels at the origin, and 1 / texture size.
    float baseU, baseV, invWidth, invHeight;
    /// The texel region [x0, x1) x [y0, y1) sampling is clamped to.
    float x0, y0, x1, y1;
    /// Texture unit of the batch; -1 for a flat quad.
    float unit;
    std::uint8_t r, g, b, a;
  };
  /// Quads [firstQuad, firstQuad + quadCount) drawn with `textures` on units 0, 1, ...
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
  /// Queues the quad with corners `p` (pixels) painted as `paint` says (map and colour).
  void queueQuad(const double (&p)[4][2], const Vertex& paint, const CachedTexture* texture);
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
