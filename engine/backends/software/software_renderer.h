#pragma once

// Software rasteriser backend: the one drawing code of screenshots, golden tests, benchmarks
// and (through SdlRenderer) the desktop window.
// Supports: textured and flat quads in draw order into an RGBA8 framebuffer, any rotation,
//   scale, flip or skew (a quad that is no parallelogram is drawn as two triangles), per-quad
//   tint with straight-alpha "over" blending in integer math, the renderer's global alpha,
//   nearest-texel sampling at pixel centres clamped to the quad's texture region (no bleeding
//   from atlas neighbours), a pixel-centre coverage rule with top-left ties (quads sharing an
//   edge neither overlap nor leave a gap), fixed-width mapping of design units onto the
//   framebuffer (the area fits whole, centred: bars left and right when it is relatively taller
//   than the frame), a clear colour, textures whose pixels change between frames.
// Does not support: premultiplied alpha, additive or other blend modes, filtering other than
//   nearest, anti-aliased edges, clipping or scissor rectangles, perspective-correct quads, more
//   than kMaxImageDimension pixels a side. The colour channels blend as over an opaque background.
// Quads are collected by `drawQuad` and rasterised by `endFrame` in bands of rows that stay in
// a core's cache, shared among up to kMaxThreads threads (the caller's and helpers the renderer
// starts and joins itself); what lies under an opaque quad (or under the opaque runs of a large
// textured one) is skipped. The picture does not depend on the number of threads.

#include "engine/geometry.h"
#include "engine/ref.h"
#include "engine/renderer.h"
#include "engine/texture.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace engine {

/// Rasterises the engine's quads into its own RGBA8 framebuffer. Main thread only. The
/// textures of a frame's quads must keep their pixels from `drawQuad` until `endFrame`.
class SoftwareRenderer : public Renderer {
public:
  /// Texture facts not looked up for this many frames are dropped.
  static constexpr std::uint64_t kEvictAfterFrames = 300;
  /// Threads that rasterise one frame at most, the calling one included.
  static constexpr int kMaxThreads = 4;

  /// A framebuffer of `width` x `height` pixels; null, with a log line, when a side is not in
  /// 1..kMaxImageDimension.
  static std::unique_ptr<SoftwareRenderer> create(int width, int height);
  /// An empty (0 x 0) framebuffer that draws nothing until `resize`.
  SoftwareRenderer();
  ~SoftwareRenderer() override;
  SoftwareRenderer(const SoftwareRenderer&) = delete;
  SoftwareRenderer& operator=(const SoftwareRenderer&) = delete;

  /// New framebuffer size in pixels (0 x 0 allowed: draws nothing); its contents are undefined
  /// until the next `endFrame`. False, with a log line, when out of range (size kept).
  bool resize(int width, int height);

  /// Starts a frame that maps `visibleSize` (design units) onto the framebuffer.
  void beginFrame(Size visibleSize) override;
  /// Queues `quad` with the global alpha of this moment.
  using Renderer::drawQuad;
  void drawQuad(const Quad& quad) override;
  /// Clears the framebuffer, rasterises the queued quads (returning when all are done), then
  /// drops facts of textures nobody else owns or that went unused.
  void endFrame() override;

  /// Colour the framebuffer is cleared to; opaque black by default.
  void setClearColor(Color4B color) { clearColor_ = color; }
  /// Framebuffer pixels per design unit in the current frame.
  [[nodiscard]] float getScale() const { return static_cast<float>(scale_); }
  /// Where a design point lands in pixels (origin top left, y down) this frame.
  [[nodiscard]] Vec2 toPixels(Vec2 designPoint) const;

  /// Pixels.
  [[nodiscard]] int getWidth() const { return width_; }
  [[nodiscard]] int getHeight() const { return height_; }
  /// width * height * 4 bytes, straight RGBA, rows top first, as the last `endFrame` left
  /// them; valid until the next `resize`.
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
    /// By texel region (columns, rows as begin, end pairs): for each of its rows, the texel
    /// columns [first, second) of its longest run of opaque texels. Large quads over it hide
    /// what lies under those runs.
    std::map<std::array<int, 4>, std::vector<std::pair<int, int>>> opaqueRuns;
  };
  /// One queued quad, ready to rasterise any range of rows.
  struct Command;
  /// Buffers of one rasterising thread.
  struct Scratch {
    /// Texels gathered for one row of a scaled or turned quad.
    std::vector<std::uint32_t> gathered;
    /// For each row of the band being rasterised, the columns [first, second) that a later
    /// opaque quad covers, so the quads before it skip them.
    std::vector<std::pair<int, int>> hidden;
    int bandBegin = 0;
  };
  /// The helper threads and the frame they share out.
  class Workers;

  /// Facts of `texture`, refreshed when its pixels changed; null when it has no pixels.
  TextureFacts* factsFor(const Texture& texture);
  /// Clears and rasterises rows [begin, end) with the buffers of one thread. Any thread, so
  /// long as no other one draws the same rows.
  void drawBand(int begin, int end, Scratch& scratch);
  /// Rasterises the part of `command` in rows [begin, end) of the band, leaving out the columns
  /// `scratch.hidden` names for each row when `clip`.
  void execute(const Command& command, int begin, int end, bool clip, Scratch& scratch);
  /// Columns [first, second) of row `y` that `command` paints opaque whatever lies under it.
  [[nodiscard]] std::pair<int, int> hiddenBy(const Command& command, int y) const;
  /// Threads to rasterise with this frame; starts the helpers when first worth it.
  int threadsFor(int bandCount);

  int width_ = 0;
  int height_ = 0;
  /// Bytes R, G, B, A in memory order, one word a pixel.
  std::vector<std::uint32_t> pixels_;
  std::vector<Command> commands_;
  /// Texel columns of the queued upright textured quads, one per pixel column of each.
  std::vector<int> columns_;
  /// Rows per band this frame.
  int bandRows_ = 1;
  /// One for each thread that may rasterise, the caller's first.
  std::vector<Scratch> scratch_;
  /// Started on the first frame with more than one band; null when none could be.
  std::unique_ptr<Workers> workers_;
  bool workersTried_ = false;
  std::unordered_map<const Texture*, TextureFacts> textures_;
  std::uint64_t frame_ = 0;
  Color4B clearColor_{0, 0, 0, 255};
  double scale_ = 1;
  double offsetX_ = 0;
  double offsetY_ = 0;
};

} // namespace engine
