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
// a core's cache; what lies under an opaque quad (or under the opaque runs of a large textured
// one) is skipped. Frames of at least kThreadedPixels pixels are shared among up to kMaxThreads
// threads (the caller's and helpers the renderer starts on the first such frame, parked on a
// condition variable between frames, joined by the destructor); smaller ones are drawn on the
// caller's thread alone. The picture does not depend on the number of threads.
// Incremental mode (the window's): each frame's quads are compared with the previous frame's,
// quad by quad, by what decides their pixels (the pixels they cover, the texels they sample,
// their paint, their texture's contents); only the rectangles where the two lists differ are
// cleared and rasterised again, and `getDamage` names the rectangles whose pixels changed. The
// picture is the one a full redraw gives. Where the same quads keep changing over a still
// picture (a turning halo, a breathing button), what lies under the first changing quad is kept
// aside once and copied back each frame, so only the quads from there up are rasterised. A quad
// handed in as it was the frame before takes that frame's command again; when quads come or go,
// equal ones are paired in draw order, so only the unpaired ones are damaged. With kept
// pictures on (`setKeptPictureBytes`), a damaged rectangle whose quads are the same as when
// its picture was kept takes that picture instead of being rasterised.
// Files: this class's set-up, queueing and row drawing in software_renderer.cpp, the helper
// threads and one band's drawing in software_bands.cpp, the damage in software_damage.cpp,
// the queued quad in raster_command.h, the row kernels in pixel_rows.h.
// Rows are laid on four pixels a step (pixel_rows.h): upright quads read their texel row
// directly at 1:1 and at half scale, through their column table otherwise; turned quads walk
// a copy of their texture region, kept per texture with its rows one after the other.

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

/// A rectangle of framebuffer pixels, origin top left, y down.
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  [[nodiscard]] bool empty() const { return width <= 0 || height <= 0; }
  [[nodiscard]] long area() const { return empty() ? 0 : static_cast<long>(width) * height; }
  friend bool operator==(const PixelRect& a, const PixelRect& b) = default;
};

/// Rasterises the engine's quads into its own RGBA8 framebuffer. Main thread only. The
/// textures of a frame's quads must keep their pixels from `drawQuad` until `endFrame`.
class SoftwareRenderer : public Renderer {
public:
  /// Texture facts not looked up and kept pictures not shown for this many frames are dropped.
  static constexpr std::uint64_t kEvictAfterFrames = 300;
  /// Threads that rasterise one frame at most, the calling one included.
  static constexpr int kMaxThreads = 4;
  /// Pixels to rasterise in one frame from which helper threads pay for their wake-ups: more
  /// than a whole 400 x 640 window, so the default window draws on one thread.
  static constexpr long kThreadedPixels = 400L * 640 + 1;
  /// Room for kept pictures that a window gives its renderer (`setKeptPictureBytes`): a whole
  /// round of the play scene's three turning prop halos and its breathing toggle at 400 x 640.
  static constexpr std::size_t kWindowKeptPictureBytes = 5U << 20U;
  /// Damaged rectangles one frame keeps apart at most; more are joined.
  static constexpr std::size_t kMaxDamageRects = 8;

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
  /// drops facts of textures nobody else owns or that went unused. Incremental: only where
  /// the quads differ from the previous frame's.
  void endFrame() override;

  /// Off by default (every frame drawn whole). Turning it on or off redraws the next frame
  /// whole. While on, the previous frame's textures are kept alive until the next frame.
  void setIncremental(bool on);
  [[nodiscard]] bool isIncremental() const { return incremental_; }
  /// Rectangles (disjoint) whose pixels the last `endFrame` changed: the whole framebuffer
  /// when not incremental or after a resize, none when the frame drew the same picture.
  [[nodiscard]] const std::vector<PixelRect>& getDamage() const { return damage_; }
  /// Pixels the last `endFrame` cleared and rasterised (0 when no quad changed).
  [[nodiscard]] long getRasterisedPixels() const { return rasterised_; }
  /// Incremental mode: up to `bytes` of pictures of damaged rectangles are kept, each under
  /// what decides its pixels (the quads over it), and copied back when the same quads come
  /// again there: motion that repeats (a halo turning in whole steps, a pulse) is rasterised
  /// once a cycle. 0 (the default) keeps none.
  void setKeptPictureBytes(std::size_t bytes);
  /// Damaged rectangles the last `endFrame` copied from kept pictures instead of rasterising.
  [[nodiscard]] int getPicturesReused() const { return picturesReused_; }
  /// Bytes of the pictures kept now.
  [[nodiscard]] std::size_t getKeptPictureBytesUsed() const { return keptBytes_; }
  /// Threads the last `endFrame` rasterised with, the caller's included (0 when it drew none).
  [[nodiscard]] int getThreadsUsed() const { return threadsUsed_; }

  /// Colour the framebuffer is cleared to; opaque black by default.
  void setClearColor(Color4B color);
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
    /// By texel region, as above: its texels copied out row after row. Turned quads walk
    /// across texture rows, which in a wide atlas lie a power of two apart and so crowd the
    /// same few cache sets; in the copy they follow each other.
    std::map<std::array<int, 4>, std::vector<std::uint32_t>> packed;
    std::size_t packedTexels = 0;
  };
  /// One queued quad, ready to rasterise any range of rows.
  struct Command;
  /// A quad as `drawQuad` was handed it, with the alpha it is drawn with: in frames mapped
  /// alike, equal ones queue the same command.
  struct QuadInputs {
    const Texture* texture = nullptr;
    std::uint64_t generation = 0;
    /// Corners, then texture coordinates.
    std::array<float, 16> geometry{};
    Color4B color;
    std::uint8_t alpha = 0;
    friend bool operator==(const QuadInputs& a, const QuadInputs& b) = default;
  };
  /// What decides a queued quad's pixels, to compare it with the previous frame's.
  struct Signature {
    /// Held so that no other texture can take its address while the signature lives.
    RefPtr<Texture> texture;
    std::uint64_t generation = 0;
    /// Of the kind, paint, texel region and the exact pixels and texels the quad maps.
    std::uint64_t hash = 0;
    /// Every pixel the quad may paint.
    PixelRect bounds;
    /// What the command was made from; not part of the comparison.
    QuadInputs inputs;
    friend bool operator==(const Signature& a, const Signature& b) {
      return a.texture == b.texture && a.generation == b.generation && a.hash == b.hash &&
             a.bounds == b.bounds;
    }
  };
  /// Rows [begin, end) and columns [left, right) to clear and rasterise: a band of rows of one
  /// damaged rectangle.
  struct Job {
    int begin = 0;
    int end = 0;
    int left = 0;
    int right = 0;
    /// The pixels drawn into: the framebuffer's or the kept-aside ones.
    std::uint32_t* canvas = nullptr;
    /// Commands [firstCommand, endCommand) are drawn; over what the canvas holds when not
    /// `clear`.
    std::size_t firstCommand = 0;
    std::size_t endCommand = 0;
    bool clear = true;
  };
  /// A rectangle of `under_` holding what commands [0, head) draw there.
  struct Under {
    PixelRect rect;
    std::size_t head = 0;
  };
  /// The pixels of a damaged rectangle, under the key of the quads that drew them.
  struct KeptPicture {
    std::uint64_t key = 0;
    PixelRect rect;
    /// The textures its quads sampled, held so that no other texture takes their addresses.
    std::vector<RefPtr<Texture>> textures;
    std::vector<std::uint32_t> pixels;
    std::uint64_t lastUsedFrame = 0;
  };
  /// Buffers of one rasterising thread.
  struct Scratch {
    /// Texels gathered for one row of a scaled or turned quad.
    std::vector<std::uint32_t> gathered;
    /// For each row of the band being rasterised, the columns [first, second) that a later
    /// opaque quad covers, so the quads before it skip them.
    std::vector<std::pair<int, int>> hidden;
    int bandBegin = 0;
    /// Columns [left, right) and pixels of the job being rasterised.
    int left = 0;
    int right = 0;
    std::uint32_t* canvas = nullptr;
  };
  /// The helper threads and the frame they share out.
  class Workers;

  /// Where one quad's corners land in pixels (and in texels, when textured) this frame.
  struct Placement;
  /// Queues the command of `quad`, drawn with `alpha` from the texture of `facts` (null: flat).
  void queueQuad(const Quad& quad, std::uint8_t alpha, TextureFacts* facts);
  /// Queues again the previous frame's command `index`, made from the same inputs.
  void requeue(std::size_t index, const TextureFacts* facts);
  /// Queue `command` (its paint set) as one kind of quad, unless it covers no pixel centre.
  void queueFlatBox(Command& command, const Placement& at);
  void queueFlatPolygon(Command& command, const Placement& at);
  void queueTexturedBox(Command& command, TextureFacts& facts, const Placement& at);
  void queueTexturedPolygon(Command& command, TextureFacts& facts, const Quad& quad,
                            const Placement& at);
  /// Facts of `texture`, refreshed when its pixels changed; null when it has no pixels.
  TextureFacts* factsFor(const Texture& texture);
  /// Queues `command`; `shape` hashes the pixels and texels it maps beyond its bounds.
  void queue(const Command& command, const Texture* texture, std::uint64_t shape, PixelRect bounds);
  /// Fills `damage_` from the difference between this frame's signatures and the last one's,
  /// and `changed_` with the commands that differ (when the two frames have as many).
  void findDamage();
  /// The first changed command that may paint in `rect`; the command count when none.
  [[nodiscard]] std::size_t firstChangedIn(const PixelRect& rect) const;
  /// Queues the jobs that redraw `rect` this frame, through the kept-aside pixels when they
  /// serve it.
  void planRect(const PixelRect& rect);
  /// Keeps aside what lies under the changing quads of `rects`, when worth it.
  void planUnder(const std::vector<PixelRect>& rects);
  /// What decides the pixels of `rect` this frame: the quads that may paint there, in order.
  [[nodiscard]] std::uint64_t pictureKey(const PixelRect& rect) const;
  /// Copies kept pictures onto the damage they match (into `unchanged_` where they were
  /// showing already); `toDraw_` gets the rest, `toDrawKeys_` their keys.
  void reuseKeptPictures();
  /// Keeps the pictures of this frame's rasterised rectangles that overlap the last frame's
  /// damage (motion in place), while room is left or can be made from stale ones.
  void keepPictures();
  /// Drops the kept pictures not shown for kEvictAfterFrames frames.
  void forgetOldPictures();
  /// Draws `jobs_` on `threads` threads (the helpers and the caller's when more than one).
  void drawJobs(int threads);
  /// Clears and rasterises the job's pixels with the buffers of one thread. Any thread, so long
  /// as no other one draws the same pixels.
  void drawBand(const Job& job, Scratch& scratch);
  /// Rasterises the part of `command` in rows [begin, end) and the columns of the job in
  /// `scratch`, leaving out the columns `scratch.hidden` names for each row when `clip`.
  void execute(const Command& command, int begin, int end, bool clip, Scratch& scratch);
  /// Columns [first, second) of row `y` that `command` paints opaque whatever lies under it.
  [[nodiscard]] std::pair<int, int> hiddenBy(const Command& command, int y) const;
  /// Threads to rasterise `pixels` in `jobCount` jobs with; starts the helpers when first
  /// worth it.
  int threadsFor(long pixels, int jobCount);

  int width_ = 0;
  int height_ = 0;
  /// Bytes R, G, B, A in memory order, one word a pixel.
  std::vector<std::uint32_t> pixels_;
  std::vector<Command> commands_;
  /// Texel columns of the queued upright textured quads, one per pixel column of each.
  std::vector<int> columns_;
  /// Rows per band this frame.
  int bandRows_ = 1;
  std::vector<Job> jobs_;
  bool incremental_ = false;
  /// The next frame is drawn whole (first frame, resize, clear colour, mode change).
  bool redrawAll_ = true;
  std::vector<Signature> signatures_;
  std::vector<Signature> previousSignatures_;
  /// The previous frame's commands and their texel columns, to queue again (incremental).
  std::vector<Command> previousCommands_;
  std::vector<int> previousColumns_;
  /// Scale, offsets and size of this frame's mapping; whether the previous frame had it too.
  std::array<double, 5> mapping_{};
  bool mappingKept_ = false;
  std::vector<PixelRect> damage_;
  /// Pixels of the damaged rectangles before this frame drew them, to drop unchanged ones.
  std::vector<std::uint32_t> before_;
  /// Indices of this frame's commands that differ from the last frame's (same count only).
  std::vector<std::size_t> changed_;
  bool sameCount_ = false;
  /// What lies under quads that keep changing, in the rectangles of `unders_` (disjoint).
  std::vector<std::uint32_t> under_;
  std::vector<Under> unders_;
  /// Jobs that fill `under_`, drawn before `jobs_`.
  std::vector<Job> underJobs_;
  std::vector<KeptPicture> kept_;
  std::size_t keptBytes_ = 0;
  std::size_t keptPictureBytes_ = 0;
  int picturesReused_ = 0;
  /// This frame's damage to rasterise (what no kept picture served) and its keys.
  std::vector<PixelRect> toDraw_;
  std::vector<std::uint64_t> toDrawKeys_;
  /// The last frame's damage as found, before unchanged rectangles were dropped.
  std::vector<PixelRect> previousDamage_;
  /// The last frame that had more or fewer quads than the one before.
  std::uint64_t lastQuadsCameOrWent_ = 0;
  /// This frame's damage whose pixels came out as they were.
  std::vector<PixelRect> unchanged_;
  long rasterised_ = 0;
  int threadsUsed_ = 0;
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
