#pragma once

// One quad queued by the software rasteriser, with the shapes, paint and texture it is drawn
// from: what `drawQuad` prepares once and every band that the quad crosses reads.

#include "software/pixel_rows.h"
#include "software/software_renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace engine {

namespace raster {

using pixels::Pixel;

struct Point {
  double x, y;
};

/// `value` folded into `hash` (SplitMix64's finaliser), so that order counts.
inline std::uint64_t mix(std::uint64_t hash, std::uint64_t value) {
  std::uint64_t z = hash ^ (value + 0x9e3779b97f4a7c15ULL + (hash << 6U) + (hash >> 2U));
  z = (z ^ (z >> 30U)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27U)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31U);
}

inline std::uint64_t mix(std::uint64_t hash, double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return mix(hash, bits);
}

inline std::uint64_t mix(std::uint64_t hash, int low, int high) {
  return mix(hash, (static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32U) |
                       static_cast<std::uint32_t>(low));
}

/// Pixel columns or rows [begin, end).
struct PixelRange {
  int begin = 0;
  int end = 0;
  [[nodiscard]] bool empty() const { return begin >= end; }
  [[nodiscard]] int size() const { return end - begin; }
};

/// How a quad's colour and alpha change what it draws.
struct Paint {
  /// Flat quads: the colour (alpha byte 255) laid on with coverage `alpha`.
  Pixel colour = 0;
  unsigned alpha = 255;
  /// Textured quads: white and alpha 255, so texels go on as they are.
  bool plain = true;
  pixels::Tint tint;
};

/// The texture one quad samples.
struct Sampler {
  const std::uint8_t* texels = nullptr;
  int width = 0;
  bool opaque = false;
  /// The texels the quad's texture coordinates span; sampling is clamped to them so rounding
  /// never reaches a neighbour in an atlas.
  PixelRange columns;
  PixelRange rows;
  /// Turned quads: the texels of `columns` x `rows` row after row, when copied out (null: not).
  const std::uint8_t* packed = nullptr;
  [[nodiscard]] const std::uint8_t* at(int x, int y) const {
    return texels + (static_cast<std::size_t>(y) * width + x) * 4;
  }
};

inline int clampTexel(double texel, PixelRange region) {
  return static_cast<int>(std::clamp(std::floor(texel), static_cast<double>(region.begin),
                                     static_cast<double>(region.end - 1)));
}

/// A convex polygon (3 or 4 corners) as the edges that bound each row of pixel centres.
struct Polygon {
  struct Edge {
    /// a*x + b*y + c is positive inside.
    double a, b, c;
    /// For a != 0, the edge's x at height y is slope * y + offset.
    double slope, offset;
  };
  std::array<Edge, 4> edges{};
  std::size_t edgeCount = 0;
  PixelRange rows;
};

/// Texel coordinates as an affine function of pixel coordinates.
struct TexelMap {
  double u0 = 0, dudx = 0, dudy = 0, v0 = 0, dvdx = 0, dvdy = 0;
};

using OpaqueRuns = std::vector<std::pair<int, int>>;

} // namespace raster

struct SoftwareRenderer::Command {
  enum class Kind { FlatBox, FlatPolygon, TexturedBox, TexturedPolygon };
  Kind kind = Kind::FlatBox;
  raster::Paint paint;
  /// Rows the command touches; boxes also their columns.
  raster::PixelRange rows;
  raster::PixelRange columns;
  raster::Sampler sampler;
  /// Textured boxes: texel columns at columns_[firstColumn...] for each pixel column, running
  /// one after the other when `contiguous`; the texel row is vTop + (y + 0.5 - top) * vStep.
  std::size_t firstColumn = 0;
  bool contiguous = false;
  /// The texel columns rise by two from each pixel column to the next (half scale).
  bool everyOther = false;
  double top = 0, vTop = 0, vStep = 0;
  /// Large plain textured boxes with columns in increasing order: the opaque runs of their
  /// texel region, by row from its first.
  const raster::OpaqueRuns* opaqueRuns = nullptr;
  /// Polygons: one for a parallelogram, two triangles otherwise, each with its texel map.
  int partCount = 0;
  std::array<raster::Polygon, 2> parts;
  std::array<raster::TexelMap, 2> maps;

  /// Polygons: `rows` spans every part's; false when there is none.
  bool joinPartRows() {
    if (partCount == 0) return false;
    rows = parts[0].rows;
    if (partCount == 2) {
      rows = {std::min(rows.begin, parts[1].rows.begin), std::max(rows.end, parts[1].rows.end)};
    }
    return true;
  }
  [[nodiscard]] int texelRowAt(int y) const {
    return raster::clampTexel(vTop + (y + 0.5 - top) * vStep, sampler.rows);
  }
  /// Whether some of its pixels hide what lies under them, whatever it is.
  [[nodiscard]] bool mayHide() const {
    return (kind == Kind::FlatBox && paint.alpha == 255) ||
           (kind == Kind::TexturedBox && opaqueRuns != nullptr);
  }
  /// Whether it hides everything drawn before it in rows [begin, end), columns [left, right).
  [[nodiscard]] bool covers(int begin, int end, int left, int right) const {
    const bool opaque = (kind == Kind::FlatBox && paint.alpha == 255) ||
                        (kind == Kind::TexturedBox && paint.plain && sampler.opaque);
    return opaque && columns.begin <= left && columns.end >= right && rows.begin <= begin &&
           rows.end >= end;
  }
};

} // namespace engine
