#include "software/software_renderer.h"

#include "engine/image.h"
#include "engine/log.h"
#include "software/pixel_rows.h"
#include "software/raster_command.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>

namespace engine {

namespace {

using pixels::Pixel;
using raster::mix;
using raster::OpaqueRuns;
using raster::Paint;
using raster::PixelRange;
using raster::Point;
using raster::Polygon;
using raster::Sampler;
using raster::TexelMap;

/// Framebuffer bytes rasterised at a time: a band this size stays in a core's L2 cache while
/// every quad over it is laid on, instead of each full-screen layer going out to memory.
constexpr std::size_t kBandBytes = 128 * 1024;
/// Fixed-point fraction of texel coordinates in the span loops; 32 bits keep the drift along
/// the longest span far below a texel, and the largest coordinates far inside 64 bits.
constexpr int kFracBits = pixels::TexelWalk::kWalkBits;
constexpr double kFracOne = 4294967296.0;
/// Texels per pixel beyond any texture's size only ever sample clamped edges; the cap keeps
/// the fixed-point steps of degenerate quads from overflowing.
constexpr double kMaxTexelStep = 65536.0;
/// Texel coordinates this far outside any texture clamp to its edge all the same.
constexpr double kFarTexel = 1 << 20;
/// Upright textured quads of at least this many pixels may hide what lies under their opaque
/// texels; smaller ones would not repay looking their texels over.
constexpr int kOccluderPixels = 128 * 128;
/// Texture regions whose opaque runs one texture keeps.
constexpr std::size_t kMaxOpaqueRegions = 32;
/// Texels one texture keeps copied out for turned quads, all regions together (4 MiB).
constexpr std::size_t kMaxPackedTexels = 1024 * 1024;

/// ceil(x) for x already clamped to a small range (the library call is not inlined).
int ceilToInt(double x) {
  const int truncated = static_cast<int>(x);
  return truncated + (static_cast<double>(truncated) < x ? 1 : 0);
}

/// The pixels whose centres lie in [low, high): the top-left rule of GPUs for upright edges.
PixelRange centresIn(double low, double high, int limit) {
  if (!(low < high)) return {};
  const auto top = static_cast<double>(limit);
  return {ceilToInt(std::clamp(low - 0.5, 0.0, top)), ceilToInt(std::clamp(high - 0.5, 0.0, top))};
}

/// Pixel columns [floor(low), ceil(high)) within [0, limit).
PixelRange columnsAround(double low, double high, int limit) {
  const auto top = static_cast<double>(limit);
  return {static_cast<int>(std::floor(std::clamp(low, 0.0, top))),
          static_cast<int>(std::ceil(std::clamp(high, 0.0, top)))};
}

PixelRect rectOf(PixelRange columns, PixelRange rows) {
  return {columns.begin, rows.begin, columns.size(), rows.size()};
}

Paint paintOf(Color4B color, unsigned alpha) {
  Paint paint;
  paint.colour = pixels::pack(color.r, color.g, color.b, 255);
  paint.alpha = alpha;
  paint.plain = color.r == 255 && color.g == 255 && color.b == 255 && alpha == 255;
  paint.tint = {color.r, color.g, color.b, alpha};
  return paint;
}

/// Texels at `src` over `dst` as `paint` says; `opaque` when every one has alpha 255.
void paintRow(Pixel* dst, const std::uint8_t* src, int count, const Paint& paint, bool opaque) {
  if (paint.plain && opaque) {
    std::memcpy(dst, src, static_cast<std::size_t>(count) * 4);
  } else if (paint.plain) {
    pixels::blendRow(dst, src, count);
  } else {
    pixels::blendRowTinted(dst, src, count, paint.tint);
  }
}

PixelRange texelRegion(double lowTexel, double highTexel, int size) {
  int begin = static_cast<int>(std::clamp(std::round(lowTexel), 0.0, static_cast<double>(size)));
  begin = std::min(begin, size - 1);
  const int end = static_cast<int>(
      std::clamp(std::round(highTexel), static_cast<double>(begin + 1), static_cast<double>(size)));
  return {begin, end};
}

/// False when the corners enclose no area.
bool makePolygon(const Point* v, int n, int height, Polygon& polygon) {
  double area = 0;
  Point centre{0, 0};
  double minY = v[0].y;
  double maxY = v[0].y;
  for (int i = 0; i < n; ++i) {
    const Point& p = v[i];
    const Point& q = v[(i + 1) % n];
    area += p.x * q.y - q.x * p.y;
    centre.x += p.x / n;
    centre.y += p.y / n;
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  if (!(std::abs(area) > 1e-9)) return false;
  polygon.edgeCount = 0;
  for (int i = 0; i < n; ++i) {
    Point p = v[i];
    Point q = v[(i + 1) % n];
    // From the same end whichever way it is walked, so two triangles sharing this edge get
    // the same bounds exactly and neither overlap nor leave a gap.
    if (q.x < p.x || (q.x == p.x && q.y < p.y)) std::swap(p, q);
    Polygon::Edge e{q.y - p.y, p.x - q.x, 0, 0, 0};
    if (e.a == 0 && e.b == 0) continue;
    e.c = -(e.a * p.x + e.b * p.y);
    if (e.a * centre.x + e.b * centre.y + e.c < 0) e = {-e.a, -e.b, -e.c, 0, 0};
    if (e.a != 0) {
      e.slope = -e.b / e.a;
      e.offset = -e.c / e.a;
    }
    polygon.edges[polygon.edgeCount++] = e;
  }
  polygon.rows = centresIn(minY, maxY, height);
  return true;
}

/// Calls `span(y, xBegin, xEnd)` for each row in `rows` with pixel centres inside `polygon`;
/// ties go to left and top edges.
template <class Span>
void forEachSpan(const Polygon& polygon, PixelRange rows, int width, Span&& span) {
  const auto right = static_cast<double>(width);
  for (int y = rows.begin; y < rows.end; ++y) {
    const double centreY = y + 0.5;
    double low = 0.5;
    double high = right + 0.5;
    bool inside = true;
    for (std::size_t i = 0; i < polygon.edgeCount; ++i) {
      const Polygon::Edge& e = polygon.edges[i];
      if (e.a > 0) {
        low = std::max(low, e.slope * centreY + e.offset);
      } else if (e.a < 0) {
        high = std::min(high, e.slope * centreY + e.offset);
      } else {
        const double k = e.b * centreY + e.c;
        inside = inside && (k > 0 || (k == 0 && e.b > 0));
      }
    }
    if (!inside) continue;
    const PixelRange xs = centresIn(low, high, width);
    if (!xs.empty()) span(y, xs.begin, xs.end);
  }
}

/// The map taking pixels p[i] to texels t[i]; false when the points are in one line.
bool texelMap(const Point (&p)[3], const Point (&t)[3], TexelMap& map) {
  const double d1x = p[1].x - p[0].x;
  const double d1y = p[1].y - p[0].y;
  const double d2x = p[2].x - p[0].x;
  const double d2y = p[2].y - p[0].y;
  const double det = d1x * d2y - d1y * d2x;
  if (!(std::abs(det) > 1e-12)) return false;
  const double du1 = t[1].x - t[0].x;
  const double du2 = t[2].x - t[0].x;
  const double dv1 = t[1].y - t[0].y;
  const double dv2 = t[2].y - t[0].y;
  map.dudx = (du1 * d2y - du2 * d1y) / det;
  map.dudy = (du2 * d1x - du1 * d2x) / det;
  map.dvdx = (dv1 * d2y - dv2 * d1y) / det;
  map.dvdy = (dv2 * d1x - dv1 * d2x) / det;
  map.u0 = t[0].x - map.dudx * p[0].x - map.dudy * p[0].y;
  map.v0 = t[0].y - map.dvdx * p[0].x - map.dvdy * p[0].y;
  return true;
}

std::int64_t toFixed(double texel, double limit) {
  return static_cast<std::int64_t>(std::clamp(texel, -limit, limit) * kFracOne);
}

/// The texels under `count` pixel centres from (x + 0.5, y + 0.5) rightwards, laid on `dst` as
/// `paint` says; `gathered` holds `count` texels for the spans that need them in one place.
void paintMapped(Pixel* dst, int count, int x, int y, const TexelMap& map, const Sampler& sampler,
                 const Paint& paint, Pixel* gathered) {
  const double cx = x + 0.5;
  const double cy = y + 0.5;
  std::int64_t fu = toFixed(map.u0 + map.dudx * cx + map.dudy * cy, kFarTexel);
  std::int64_t fv = toFixed(map.v0 + map.dvdx * cx + map.dvdy * cy, kFarTexel);
  const std::int64_t du = toFixed(map.dudx, kMaxTexelStep);
  const std::int64_t dv = toFixed(map.dvdx, kMaxTexelStep);
  const std::uint8_t* texels = sampler.texels;
  const std::int64_t width = sampler.width;
  const int x0 = sampler.columns.begin;
  const int x1 = sampler.columns.end - 1;
  const int y0 = sampler.rows.begin;
  const int y1 = sampler.rows.end - 1;
  const auto within = [](std::int64_t fixed, int low, int high) {
    const std::int64_t texel = fixed >> kFracBits;
    return texel >= low && texel <= high;
  };
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(gathered);
  // Coordinates run in straight lines: when both ends of the span are inside the region, so
  // is every texel between, and the loop needs no clamps. Only spans at the quad's edges miss.
  const std::int64_t steps = count - 1;
  if (within(fu, x0, x1) && within(fu + du * steps, x0, x1) && within(fv, y0, y1) &&
      within(fv + dv * steps, y0, y1)) {
    pixels::TexelWalk walk{texels, width, fu, fv, du, dv};
    if (sampler.packed != nullptr) {
      walk = {sampler.packed,
              sampler.columns.size(),
              fu - (std::int64_t{x0} << kFracBits),
              fv - (std::int64_t{y0} << kFracBits),
              du,
              dv};
    }
    if (paint.plain && sampler.opaque) {
      pixels::copyWalk(dst, walk, count);
    } else if (paint.plain) {
      pixels::blendWalk(dst, walk, count);
    } else {
      pixels::copyWalk(gathered, walk, count);
      pixels::blendRowTinted(dst, bytes, count, paint.tint);
    }
    return;
  }
  for (int i = 0; i < count; ++i) {
    const int tx = std::clamp(static_cast<int>(fu >> kFracBits), x0, x1);
    const int ty = std::clamp(static_cast<int>(fv >> kFracBits), y0, y1);
    gathered[i] = pixels::load(texels + (ty * width + tx) * 4);
    fu += du;
    fv += dv;
  }
  paintRow(dst, bytes, count, paint, sampler.opaque);
}

/// An upright rectangle in pixels.
struct Box {
  double minX, maxX, minY, maxY;
  /// The quad's corners on the left, right, top and bottom edges (for texture coordinates).
  std::size_t left, right, top, bottom;
};

/// True, filling `box`, when the quad is an upright rectangle.
bool uprightBox(const std::array<Point, 4>& p, Box& box) {
  const bool levelFirst =
      p[0].y == p[1].y && p[2].y == p[3].y && p[1].x == p[2].x && p[3].x == p[0].x;
  const bool uprightFirst =
      p[0].x == p[1].x && p[2].x == p[3].x && p[1].y == p[2].y && p[3].y == p[0].y;
  if (!levelFirst && !uprightFirst) return false;
  std::size_t left = 0, right = 0, top = 0, bottom = 0;
  for (std::size_t i = 1; i < 4; ++i) {
    if (p[i].x < p[left].x) left = i;
    if (p[i].x > p[right].x) right = i;
    if (p[i].y < p[top].y) top = i;
    if (p[i].y > p[bottom].y) bottom = i;
  }
  box = {p[left].x, p[right].x, p[top].y, p[bottom].y, left, right, top, bottom};
  return true;
}

/// Along every edge of an upright box one texture coordinate stays put: u follows x alone
/// and v follows y alone (no quarter turn).
bool textureUpright(const Vec2 (&uv)[4], const std::array<Point, 4>& p) {
  if (p[0].y == p[1].y) {
    return uv[0].y == uv[1].y && uv[2].y == uv[3].y && uv[1].x == uv[2].x && uv[3].x == uv[0].x;
  }
  return uv[0].x == uv[1].x && uv[2].x == uv[3].x && uv[1].y == uv[2].y && uv[3].y == uv[0].y;
}

std::uint8_t scaledAlpha(std::uint8_t alpha, float globalAlpha) {
  const float global = std::isnan(globalAlpha) ? 0.0F : std::clamp(globalAlpha, 0.0F, 1.0F);
  return static_cast<std::uint8_t>(std::lround(static_cast<float>(alpha) * global));
}

bool finite(const Quad& quad) {
  const auto isFinite = [](Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); };
  return std::all_of(std::begin(quad.corners), std::end(quad.corners), isFinite) &&
         std::all_of(std::begin(quad.uv), std::end(quad.uv), isFinite);
}

bool isParallelogram(const std::array<Point, 4>& p) {
  constexpr double kPixelSlack = 1e-3;
  return std::abs(p[0].x + p[2].x - p[1].x - p[3].x) < kPixelSlack &&
         std::abs(p[0].y + p[2].y - p[1].y - p[3].y) < kPixelSlack;
}

/// Texture coordinates that one affine map takes the quad's corners to.
bool isParallelogram(const Vec2 (&uv)[4]) {
  constexpr double kUvSlack = 1e-6;
  return std::abs(double{uv[0].x} + uv[2].x - uv[1].x - uv[3].x) < kUvSlack &&
         std::abs(double{uv[0].y} + uv[2].y - uv[1].y - uv[3].y) < kUvSlack;
}

/// The triangles a quad that is no parallelogram is drawn as, like a GPU does.
constexpr std::array<std::array<std::size_t, 3>, 2> kTriangles{{{0, 1, 2}, {0, 2, 3}}};

/// For each texel row of the region, the columns of its longest run of opaque texels.
OpaqueRuns findOpaqueRuns(const Texture& texture, PixelRange columns, PixelRange rows) {
  OpaqueRuns runs;
  runs.reserve(static_cast<std::size_t>(rows.size()));
  const std::uint8_t* texels = texture.getPixels().data();
  const auto width = static_cast<std::size_t>(texture.getWidth());
  for (int y = rows.begin; y < rows.end; ++y) {
    const std::uint8_t* row = texels + static_cast<std::size_t>(y) * width * 4;
    std::pair<int, int> best{0, 0};
    int start = columns.begin;
    for (int x = columns.begin; x <= columns.end; ++x) {
      if (x < columns.end && row[static_cast<std::size_t>(x) * 4 + 3] == 255) continue;
      if (x - start > best.second - best.first) best = {start, x};
      start = x + 1;
    }
    runs.push_back(best);
  }
  return runs;
}

} // namespace

std::unique_ptr<SoftwareRenderer> SoftwareRenderer::create(int width, int height) {
  if (width <= 0 || height <= 0) {
    log("SoftwareRenderer: size %dx%d out of range 1..%d", width, height, kMaxImageDimension);
    return nullptr;
  }
  auto renderer = std::make_unique<SoftwareRenderer>();
  if (!renderer->resize(width, height)) return nullptr;
  return renderer;
}

bool SoftwareRenderer::resize(int width, int height) {
  if (width < 0 || height < 0 || width > kMaxImageDimension || height > kMaxImageDimension) {
    log("SoftwareRenderer: size %dx%d out of range 1..%d", width, height, kMaxImageDimension);
    return false;
  }
  width_ = width;
  height_ = height;
  pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  pixels_.shrink_to_fit();
  commands_.clear();
  columns_.clear();
  signatures_.clear();
  redrawAll_ = true;
  return true;
}

void SoftwareRenderer::setClearColor(Color4B color) {
  if (color != clearColor_) redrawAll_ = true;
  clearColor_ = color;
}

void SoftwareRenderer::setIncremental(bool on) {
  if (on == incremental_) return;
  incremental_ = on;
  redrawAll_ = true;
  signatures_.clear();
  previousSignatures_.clear();
}

void SoftwareRenderer::queue(const Command& command, const Texture* texture, std::uint64_t shape,
                             PixelRect bounds) {
  commands_.push_back(command);
  if (!incremental_) return;
  const Paint& paint = command.paint;
  std::uint64_t hash = mix(shape, static_cast<std::uint64_t>(command.kind));
  hash = mix(hash, (static_cast<std::uint64_t>(paint.colour) << 32U) | paint.alpha);
  hash = mix(hash, (static_cast<std::uint64_t>(paint.tint.r) << 24U) | (paint.tint.g << 16U) |
                       (paint.tint.b << 8U) | paint.tint.a);
  hash = mix(hash, command.sampler.columns.begin, command.sampler.columns.end);
  hash = mix(hash, command.sampler.rows.begin, command.sampler.rows.end);
  Signature signature;
  // Textures are only ever handed out as mutable objects; the quad just does not change it.
  signature.texture = const_cast<Texture*>(texture);
  signature.generation = texture != nullptr ? texture->getGeneration() : 0;
  signature.hash = hash;
  signature.bounds = bounds;
  signatures_.push_back(std::move(signature));
}

void SoftwareRenderer::beginFrame(Size visibleSize) {
  commands_.clear();
  columns_.clear();
  signatures_.clear();
  scale_ = visibleSize.width > 0 ? width_ / static_cast<double>(visibleSize.width) : 1.0;
  // An area taller than the frame by more than the unit the view rounds up to is letterboxed
  // (bars left and right): the height sets the scale.
  if (visibleSize.height > 0 && visibleSize.height * scale_ > height_ + scale_) {
    scale_ = height_ / static_cast<double>(visibleSize.height);
  }
  // Centred like the engine's view, so touches and pixels agree when the rounded-up visible
  // height overshoots the frame by a fraction of a unit.
  offsetX_ = (width_ - static_cast<double>(visibleSize.width) * scale_) / 2;
  offsetY_ = (height_ - static_cast<double>(visibleSize.height) * scale_) / 2;
  const std::array<double, 5> mapping{scale_, offsetX_, offsetY_, static_cast<double>(width_),
                                      static_cast<double>(height_)};
  mappingKept_ = mapping == mapping_;
  mapping_ = mapping;
}

Vec2 SoftwareRenderer::toPixels(Vec2 designPoint) const {
  return {static_cast<float>(designPoint.x * scale_ + offsetX_),
          static_cast<float>(height_ - (designPoint.y * scale_ + offsetY_))};
}

struct SoftwareRenderer::Placement {
  std::array<Point, 4> p{};
  /// Textured quads only.
  std::array<Point, 4> t{};
  Box box{};
  /// The corners make an upright rectangle, `box`.
  bool upright = false;
};

void SoftwareRenderer::drawQuad(const Quad& quad) {
  const std::uint8_t alpha = scaledAlpha(quad.color.a, getGlobalAlpha());
  if (pixels_.empty() || alpha == 0 || !finite(quad)) return;

  TextureFacts* facts = nullptr;
  if (quad.texture != nullptr) {
    facts = factsFor(*quad.texture);
    if (facts == nullptr) return;
  }

  QuadInputs inputs;
  if (incremental_) {
    inputs.texture = quad.texture;
    inputs.generation = quad.texture != nullptr ? quad.texture->getGeneration() : 0;
    for (std::size_t i = 0; i < 4; ++i) {
      inputs.geometry[i * 2] = quad.corners[i].x;
      inputs.geometry[i * 2 + 1] = quad.corners[i].y;
      inputs.geometry[8 + i * 2] = quad.uv[i].x;
      inputs.geometry[8 + i * 2 + 1] = quad.uv[i].y;
    }
    inputs.color = quad.color;
    inputs.alpha = alpha;
    // Most quads of a frame are the last frame's again: their command is taken as it was.
    const std::size_t index = signatures_.size();
    if (mappingKept_ && index < previousSignatures_.size() &&
        previousSignatures_[index].inputs == inputs) {
      requeue(index, facts);
      return;
    }
  }
  const std::size_t queued = signatures_.size();
  queueQuad(quad, alpha, facts);
  if (signatures_.size() > queued) signatures_.back().inputs = inputs;
}

void SoftwareRenderer::requeue(std::size_t index, const TextureFacts* facts) {
  Command command = previousCommands_[index];
  if (command.kind == Command::Kind::TexturedBox) {
    const auto first = previousColumns_.begin() + static_cast<std::ptrdiff_t>(command.firstColumn);
    command.firstColumn = columns_.size();
    columns_.insert(columns_.end(), first, first + command.columns.size());
  }
  if (facts != nullptr) command.sampler.texels = facts->texture->getPixels().data();
  commands_.push_back(command);
  signatures_.push_back(previousSignatures_[index]);
}

void SoftwareRenderer::queueQuad(const Quad& quad, std::uint8_t alpha, TextureFacts* facts) {
  Placement at;
  std::array<Point, 4>& p = at.p;
  for (std::size_t i = 0; i < 4; ++i) {
    p[i] = {quad.corners[i].x * scale_ + offsetX_,
            height_ - (quad.corners[i].y * scale_ + offsetY_)};
  }
  Command command;
  command.paint = paintOf(quad.color, alpha);
  at.upright = uprightBox(p, at.box);

  if (facts == nullptr) {
    if (at.upright) {
      queueFlatBox(command, at);
    } else {
      queueFlatPolygon(command, at);
    }
    return;
  }

  const Texture& texture = *facts->texture;
  const double texW = texture.getWidth();
  const double texH = texture.getHeight();
  std::array<Point, 4>& t = at.t;
  for (std::size_t i = 0; i < 4; ++i)
    t[i] = {quad.uv[i].x * texW, quad.uv[i].y * texH};
  const auto [minU, maxU] = std::minmax({t[0].x, t[1].x, t[2].x, t[3].x});
  const auto [minV, maxV] = std::minmax({t[0].y, t[1].y, t[2].y, t[3].y});
  command.sampler = {texture.getPixels().data(), texture.getWidth(), facts->opaque,
                     texelRegion(minU, maxU, texture.getWidth()),
                     texelRegion(minV, maxV, texture.getHeight())};

  if (at.upright && textureUpright(quad.uv, p)) {
    queueTexturedBox(command, *facts, at);
  } else {
    queueTexturedPolygon(command, *facts, quad, at);
  }
}

void SoftwareRenderer::queueFlatBox(Command& command, const Placement& at) {
  const Box& box = at.box;
  command.kind = Command::Kind::FlatBox;
  command.columns = centresIn(box.minX, box.maxX, width_);
  command.rows = centresIn(box.minY, box.maxY, height_);
  if (command.columns.empty() || command.rows.empty()) return;
  queue(command, nullptr, 0, rectOf(command.columns, command.rows));
}

void SoftwareRenderer::queueFlatPolygon(Command& command, const Placement& at) {
  const std::array<Point, 4>& p = at.p;
  command.kind = Command::Kind::FlatPolygon;
  const auto addPart = [&](const Point* outline, int n) {
    const auto k = static_cast<std::size_t>(command.partCount);
    if (makePolygon(outline, n, height_, command.parts[k])) ++command.partCount;
  };
  if (isParallelogram(p)) {
    addPart(p.data(), 4);
  } else {
    for (const auto& corners : kTriangles) {
      const Point triangle[3] = {p[corners[0]], p[corners[1]], p[corners[2]]};
      addPart(triangle, 3);
    }
  }
  if (!command.joinPartRows()) return;
  const auto [minX, maxX] = std::minmax({p[0].x, p[1].x, p[2].x, p[3].x});
  command.columns = columnsAround(minX, maxX, width_);
  // In incremental mode, what else decides the quad's pixels beyond its bounds and paint.
  std::uint64_t shape = 0;
  if (incremental_) {
    for (const Point& corner : p)
      shape = mix(mix(shape, corner.x), corner.y);
  }
  queue(command, nullptr, shape, rectOf(command.columns, command.rows));
}

void SoftwareRenderer::queueTexturedBox(Command& command, TextureFacts& facts,
                                        const Placement& at) {
  const Box& box = at.box;
  const std::array<Point, 4>& t = at.t;
  const Texture& texture = *facts.texture;
  command.kind = Command::Kind::TexturedBox;
  command.columns = centresIn(box.minX, box.maxX, width_);
  command.rows = centresIn(box.minY, box.maxY, height_);
  if (command.columns.empty() || command.rows.empty()) return;
  // Texel columns per pixel column once for the quad; rows then need no transform.
  command.firstColumn = columns_.size();
  const double uLeft = t[box.left].x;
  const double uStep = (t[box.right].x - uLeft) / (box.maxX - box.minX);
  command.contiguous = true;
  bool increasing = true;
  int step = 0;
  for (int x = command.columns.begin; x < command.columns.end; ++x) {
    const int column = clampTexel(uLeft + (x + 0.5 - box.minX) * uStep, command.sampler.columns);
    if (x > command.columns.begin) {
      if (column != columns_.back() + 1) command.contiguous = false;
      if (column < columns_.back()) increasing = false;
      if (x == command.columns.begin + 1) step = column - columns_.back();
      if (column - columns_.back() != step) step = 0;
    }
    columns_.push_back(column);
  }
  command.everyOther = step == 2;
  command.top = box.minY;
  command.vTop = t[box.top].y;
  command.vStep = (t[box.bottom].y - command.vTop) / (box.maxY - box.minY);
  if (command.paint.plain && increasing &&
      command.columns.size() * command.rows.size() >= kOccluderPixels) {
    const PixelRange& c = command.sampler.columns;
    const PixelRange& r = command.sampler.rows;
    const std::array<int, 4> region{c.begin, c.end, r.begin, r.end};
    auto found = facts.opaqueRuns.find(region);
    // A region that changes every frame (a growing bar) must not grow the cache without
    // end; past the limit new regions just hide nothing. Held runs stay put: queued quads
    // point at them.
    if (found == facts.opaqueRuns.end() && facts.opaqueRuns.size() < kMaxOpaqueRegions) {
      found = facts.opaqueRuns.emplace(region, findOpaqueRuns(texture, c, r)).first;
    }
    if (found != facts.opaqueRuns.end()) command.opaqueRuns = &found->second;
  }
  std::uint64_t shape = 0;
  if (incremental_) {
    // The texels each pixel samples: a sub-pixel move that samples the same ones draws the
    // same picture.
    shape = mix(shape, static_cast<std::uint64_t>(command.contiguous));
    for (std::size_t i = command.firstColumn; i < columns_.size(); ++i)
      shape = mix(shape, static_cast<std::uint64_t>(columns_[i]));
    for (int y = command.rows.begin; y < command.rows.end; ++y)
      shape = mix(shape, static_cast<std::uint64_t>(command.texelRowAt(y)));
  }
  queue(command, &texture, shape, rectOf(command.columns, command.rows));
}

void SoftwareRenderer::queueTexturedPolygon(Command& command, TextureFacts& facts, const Quad& quad,
                                            const Placement& at) {
  const std::array<Point, 4>& p = at.p;
  const std::array<Point, 4>& t = at.t;
  // Sprites are parallelograms: one polygon with one map. Anything else is two triangles,
  // each with its own map, as a GPU draws it.
  command.kind = Command::Kind::TexturedPolygon;
  const auto addPart = [&](std::array<std::size_t, 3> corners, bool wholeQuad) {
    const Point pp[3] = {p[corners[0]], p[corners[1]], p[corners[2]]};
    const Point tt[3] = {t[corners[0]], t[corners[1]], t[corners[2]]};
    const auto k = static_cast<std::size_t>(command.partCount);
    if (!texelMap(pp, tt, command.maps[k])) return;
    if (!makePolygon(wholeQuad ? p.data() : pp, wholeQuad ? 4 : 3, height_, command.parts[k])) {
      return;
    }
    ++command.partCount;
  };
  if (isParallelogram(p) && isParallelogram(quad.uv)) {
    addPart({0, 1, 3}, true);
  } else {
    for (const auto& corners : kTriangles)
      addPart(corners, false);
  }
  if (!command.joinPartRows()) return;
  const auto [minX, maxX] = std::minmax({p[0].x, p[1].x, p[2].x, p[3].x});
  command.columns = columnsAround(minX, maxX, width_);
  const PixelRange& c = command.sampler.columns;
  const PixelRange& r = command.sampler.rows;
  const std::array<int, 4> region{c.begin, c.end, r.begin, r.end};
  auto found = facts.packed.find(region);
  const auto texels = static_cast<std::size_t>(c.size()) * static_cast<std::size_t>(r.size());
  // Held copies stay put while queued commands point at them; past the limit, new regions
  // are sampled where they are.
  if (found == facts.packed.end() && facts.packedTexels + texels <= kMaxPackedTexels) {
    facts.packedTexels += texels;
    std::vector<std::uint32_t> copy(texels);
    for (int y = r.begin; y < r.end; ++y) {
      std::memcpy(copy.data() + static_cast<std::size_t>(y - r.begin) * c.size(),
                  command.sampler.at(c.begin, y), static_cast<std::size_t>(c.size()) * 4);
    }
    found = facts.packed.emplace(region, std::move(copy)).first;
  }
  if (found != facts.packed.end()) {
    command.sampler.packed = reinterpret_cast<const std::uint8_t*>(found->second.data());
  }
  std::uint64_t shape = 0;
  if (incremental_) {
    for (std::size_t i = 0; i < 4; ++i)
      shape = mix(mix(mix(mix(shape, p[i].x), p[i].y), t[i].x), t[i].y);
  }
  queue(command, quad.texture, shape, rectOf(command.columns, command.rows));
}

void SoftwareRenderer::execute(const Command& command, int begin, int end, bool clip,
                               Scratch& scratch) {
  const PixelRange rows{std::max(begin, command.rows.begin), std::min(end, command.rows.end)};
  if (rows.empty() || command.columns.end <= scratch.left ||
      command.columns.begin >= scratch.right) {
    return;
  }
  const Paint& paint = command.paint;
  const Sampler& sampler = command.sampler;
  Pixel* const pixels = scratch.canvas;
  const auto row = [&](int y) { return pixels + static_cast<std::size_t>(y) * width_; };
  const auto* gathered = reinterpret_cast<const std::uint8_t*>(scratch.gathered.data());
  // Calls `draw(y, x0, x1)` for the parts of the span inside the job's columns that no later
  // opaque quad covers.
  const auto visible = [&](int y, int x0, int x1, auto&& draw) {
    x0 = std::max(x0, scratch.left);
    x1 = std::min(x1, scratch.right);
    if (x0 >= x1) return;
    if (clip) {
      const auto [h0, h1] = scratch.hidden[static_cast<std::size_t>(y - scratch.bandBegin)];
      if (h0 < h1 && h0 < x1 && h1 > x0) {
        if (x0 < h0) draw(y, x0, h0);
        if (h1 < x1) draw(y, h1, x1);
        return;
      }
    }
    draw(y, x0, x1);
  };
  const auto fill = [&](int y, int x0, int x1) {
    pixels::fillRow(row(y) + x0, x1 - x0, paint.colour, paint.alpha);
  };
  const auto visibleFill = [&](int y, int x0, int x1) { visible(y, x0, x1, fill); };

  switch (command.kind) {
  case Command::Kind::FlatBox:
    for (int y = rows.begin; y < rows.end; ++y)
      visibleFill(y, command.columns.begin, command.columns.end);
    break;
  case Command::Kind::FlatPolygon:
    for (std::size_t part = 0; part < static_cast<std::size_t>(command.partCount); ++part)
      forEachSpan(command.parts[part], rows, width_, visibleFill);
    break;
  case Command::Kind::TexturedBox: {
    const int* columns = columns_.data() + command.firstColumn;
    // Only the columns this job draws are fetched ahead.
    const int firstShown = std::max(command.columns.begin, scratch.left) - command.columns.begin;
    const int endShown = std::min(command.columns.end, scratch.right) - command.columns.begin;
    const int lowTexel = std::min(columns[firstShown], columns[endShown - 1]);
    // The processor's own prefetcher follows a row once it is read; only its start would wait.
    constexpr int kAheadBytes = 256;
    const int aheadBytes =
        std::min(kAheadBytes, (std::abs(columns[endShown - 1] - columns[firstShown]) + 1) * 4);
    int texelRow = command.texelRowAt(rows.begin);
    for (int y = rows.begin; y < rows.end; ++y) {
      const int nextRow = y + 1 < rows.end ? command.texelRowAt(y + 1) : texelRow;
      if (nextRow != texelRow) {
        // Texture rows lie far apart in memory; asking for the next one early hides the wait.
        const std::uint8_t* next = sampler.at(lowTexel, nextRow);
        for (int offset = 0; offset < aheadBytes; offset += 64)
          __builtin_prefetch(next + offset);
      }
      const std::uint8_t* texels = sampler.at(0, texelRow);
      visible(y, command.columns.begin, command.columns.end, [&](int, int x0, int x1) {
        const int* from = columns + (x0 - command.columns.begin);
        const int count = x1 - x0;
        Pixel* const dst = row(y) + x0;
        if (command.contiguous) {
          paintRow(dst, texels + static_cast<std::size_t>(from[0]) * 4, count, paint,
                   sampler.opaque);
        } else if (command.everyOther && paint.plain) {
          pixels::blendEveryOther(dst, texels + static_cast<std::size_t>(from[0]) * 4, count,
                                  sampler.opaque);
        } else if (paint.plain && sampler.opaque) {
          pixels::copyColumns(dst, texels, from, count);
        } else if (paint.plain) {
          pixels::blendColumns(dst, texels, from, count);
        } else {
          Pixel* const out = scratch.gathered.data();
          for (int k = 0; k < count; ++k)
            out[k] = pixels::load(texels + static_cast<std::size_t>(from[k]) * 4);
          pixels::blendRowTinted(dst, gathered, count, paint.tint);
        }
      });
      texelRow = nextRow;
    }
    break;
  }
  case Command::Kind::TexturedPolygon:
    for (std::size_t part = 0; part < static_cast<std::size_t>(command.partCount); ++part) {
      const TexelMap& map = command.maps[part];
      const auto draw = [&](int y, int x0, int x1) {
        paintMapped(row(y) + x0, x1 - x0, x0, y, map, sampler, paint, scratch.gathered.data());
      };
      forEachSpan(command.parts[part], rows, width_,
                  [&](int y, int x0, int x1) { visible(y, x0, x1, draw); });
    }
    break;
  }
}

std::pair<int, int> SoftwareRenderer::hiddenBy(const Command& command, int y) const {
  if (y < command.rows.begin || y >= command.rows.end) return {0, 0};
  if (command.kind == Command::Kind::FlatBox) {
    return command.paint.alpha == 255 ? std::pair{command.columns.begin, command.columns.end}
                                      : std::pair{0, 0};
  }
  if (command.kind != Command::Kind::TexturedBox || command.opaqueRuns == nullptr) return {0, 0};
  const auto texelRow =
      static_cast<std::size_t>(command.texelRowAt(y) - command.sampler.rows.begin);
  const auto [opaqueBegin, opaqueEnd] = (*command.opaqueRuns)[texelRow];
  if (opaqueBegin >= opaqueEnd) return {0, 0};
  // Texel columns rise from left to right here, so the pixels showing the run are one span.
  const int* columns = columns_.data() + command.firstColumn;
  const int* last = columns + command.columns.size();
  const auto begin = static_cast<int>(std::lower_bound(columns, last, opaqueBegin) - columns);
  const auto end = static_cast<int>(std::lower_bound(columns, last, opaqueEnd) - columns);
  return {command.columns.begin + begin, command.columns.begin + end};
}

void SoftwareRenderer::endFrame() {
  findDamage();
  bandRows_ =
      std::max(1, static_cast<int>(kBandBytes /
                                   std::max<std::size_t>(1, static_cast<std::size_t>(width_) * 4)));
  jobs_.clear();
  underJobs_.clear();
  long damaged = 0;
  for (const PixelRect& rect : damage_)
    damaged += rect.area();
  const long wholeArea = static_cast<long>(width_) * static_cast<long>(height_);
  // Small damage is checked against what it replaces, so that a quad that moved less than
  // its texels show is no change at all to whoever presents the frame.
  const bool compare = incremental_ && damaged > 0 && damaged * 4 <= wholeArea;
  const auto rowOf = [this](const PixelRect& rect, int y) {
    return pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
           static_cast<std::size_t>(rect.x);
  };
  const bool keep = compare && keptPictureBytes_ > 0;
  unchanged_.clear();
  if (keep) {
    reuseKeptPictures();
  } else {
    picturesReused_ = 0;
    toDraw_ = damage_;
  }
  if (compare) {
    before_.clear();
    for (const PixelRect& rect : toDraw_) {
      for (int y = rect.y; y < rect.y + rect.height; ++y)
        before_.insert(before_.end(), rowOf(rect, y), rowOf(rect, y) + rect.width);
    }
  }
  long pixels = 0;
  for (const PixelRect& rect : toDraw_)
    pixels += rect.area();
  if (compare) {
    planUnder(toDraw_);
  } else {
    unders_.clear();
  }
  for (const PixelRect& rect : toDraw_)
    planRect(rect);
  const int threads = jobs_.empty() ? 0 : threadsFor(pixels, static_cast<int>(jobs_.size()));
  scratch_.resize(std::max(scratch_.size(), static_cast<std::size_t>(std::max(threads, 1))));
  for (Scratch& scratch : scratch_) {
    scratch.gathered.resize(static_cast<std::size_t>(width_));
    scratch.hidden.resize(static_cast<std::size_t>(bandRows_));
  }
  // First the quads under the changing ones, kept aside, then copied into place.
  for (const Job& job : underJobs_)
    drawBand(job, scratch_[0]);
  for (const Job& job : jobs_) {
    if (job.clear) continue;
    for (int y = job.begin; y < job.end; ++y) {
      const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                             static_cast<std::size_t>(job.left);
      std::copy(under_.begin() + static_cast<std::ptrdiff_t>(at),
                under_.begin() + static_cast<std::ptrdiff_t>(at) + (job.right - job.left),
                pixels_.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }
  drawJobs(threads);
  rasterised_ = pixels;
  threadsUsed_ = threads;
  if (keep) keepPictures();
  if (!kept_.empty()) forgetOldPictures();
  previousDamage_ = damage_;
  if (compare) {
    const std::uint32_t* old = before_.data();
    for (const PixelRect& rect : toDraw_) {
      bool same = true;
      for (int y = rect.y; y < rect.y + rect.height; ++y, old += rect.width)
        same = same && std::equal(old, old + rect.width, rowOf(rect, y));
      if (same) unchanged_.push_back(rect);
    }
    std::erase_if(damage_, [this](const PixelRect& rect) {
      return std::find(unchanged_.begin(), unchanged_.end(), rect) != unchanged_.end();
    });
  }
  previousCommands_.swap(commands_);
  commands_.clear();
  previousColumns_.swap(columns_);
  columns_.clear();
  previousSignatures_.swap(signatures_);
  signatures_.clear();

  ++frame_;
  for (auto it = textures_.begin(); it != textures_.end();) {
    // A count of one means these facts are the last owner: nobody can draw it again.
    const bool orphaned = it->second.texture->getReferenceCount() == 1;
    const bool unused = frame_ - it->second.lastUsedFrame > kEvictAfterFrames;
    it = orphaned || unused ? textures_.erase(it) : std::next(it);
  }
}

SoftwareRenderer::TextureFacts* SoftwareRenderer::factsFor(const Texture& texture) {
  auto found = textures_.find(&texture);
  const bool fresh = found == textures_.end();
  if (fresh) {
    TextureFacts facts;
    // Textures are only ever handed out as mutable objects; the quad just does not change it.
    facts.texture = const_cast<Texture*>(&texture);
    found = textures_.emplace(&texture, std::move(facts)).first;
  }
  TextureFacts& facts = found->second;
  facts.lastUsedFrame = frame_;
  if (fresh || facts.generation != texture.getGeneration()) {
    facts.generation = texture.getGeneration();
    facts.opaqueRuns.clear();
    facts.packed.clear();
    facts.packedTexels = 0;
    facts.empty = texture.getWidth() <= 0 || texture.getHeight() <= 0;
    if (facts.empty) {
      log("SoftwareRenderer: texture %s is empty (%dx%d); its quads are skipped",
          texture.getName().c_str(), texture.getWidth(), texture.getHeight());
    }
    const std::vector<std::uint8_t>& bytes = texture.getPixels();
    facts.opaque = true;
    for (std::size_t i = 3; i < bytes.size(); i += 4) {
      if (bytes[i] != 255) {
        facts.opaque = false;
        break;
      }
    }
  }
  return facts.empty ? nullptr : &facts;
}

std::span<const std::uint8_t> SoftwareRenderer::getPixels() const {
  // Bytes may alias any object; the words hold R, G, B, A in memory order.
  return {reinterpret_cast<const std::uint8_t*>(pixels_.data()), pixels_.size() * 4};
}

std::vector<std::uint8_t> SoftwareRenderer::readPixels() const {
  const std::span<const std::uint8_t> bytes = getPixels();
  return {bytes.begin(), bytes.end()};
}

bool SoftwareRenderer::savePng(const std::string& path) const {
  return writePng(path, width_, height_, getPixels());
}

} // namespace engine
