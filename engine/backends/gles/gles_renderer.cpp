/*
 * Turns quads into whole-pixel rectangles on the CPU and draws them in batches with GL.
 * `beginFrame` sets the mapping from units to pixels, `drawQuad` works out the pixels a quad
 * covers and appends vertices, batches and lookup entries, and `endFrame` uploads and draws these
 * in order, then empties the queues and evicts cached textures. Texture pixels are uploaded during
 * `drawQuad`; the drawing itself waits for `endFrame`. The GL objects are built by `beginFrame`
 * with a context current, and `contextLost` forgets them so that a later `beginFrame` builds them
 * anew.
 */
#include "gles/gles_renderer.h"

#include "engine/image.h"
#include "engine/log.h"

#include <GLES2/gl2.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

namespace engine {

namespace {

// Every rectangle drawn has whole-pixel corners, so the GPU covers exactly the pixels the
// software renderer's edge test chose; which texel each pixel shows is decided in integers
// (a table of the software renderer's columns and rows, or its fixed-point steps), so no
// float rounding can land on the other side of a texel edge.

constexpr const char* kVertexShader = R"(
attribute vec4 a_position;
attribute vec4 a_whole;
attribute vec4 a_startU;
attribute vec4 a_stepU;
attribute vec4 a_startV;
attribute vec4 a_stepV;
attribute vec4 a_region;
attribute vec4 a_color;
uniform vec2 u_viewport;
varying vec2 v_kind;
varying vec4 v_whole;
varying vec4 v_startU;
varying vec4 v_stepU;
varying vec4 v_startV;
varying vec4 v_stepV;
varying vec4 v_region;
varying vec4 v_color;
void main() {
  // Positions come in framebuffer pixels, y down from the top row.
  gl_Position = vec4(a_position.x * 2.0 / u_viewport.x - 1.0,
                     1.0 - a_position.y * 2.0 / u_viewport.y, 0.0, 1.0);
  v_kind = a_position.zw;
  v_whole = a_whole;
  v_startU = a_startU;
  v_stepU = a_stepU;
  v_startV = a_startV;
  v_stepV = a_stepV;
  v_region = a_region;
  v_color = a_color;
}
)";

/// The head of the fragment shader. Every varying holds whole numbers, the same at all four
/// corners; interpolation may leave them a hair off, so they are rounded first.
constexpr const char* kFragmentShaderHead = R"(
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
uniform vec2 u_viewport;
uniform sampler2D u_lookup;
uniform float u_lookupRows;
varying vec2 v_kind;
varying vec4 v_whole;
varying vec4 v_startU;
varying vec4 v_stepU;
varying vec4 v_startV;
varying vec4 v_stepV;
varying vec4 v_region;
varying vec4 v_color;
vec4 near(vec4 v) { return floor(v + 0.5); }
// floor((start + i * step) / 2^32) for 32-bit fractions given as four bytes, low first:
// every partial sum stays below 2^24, where floats are whole numbers exactly.
float carry(vec4 start, vec4 step, float i) {
  float c = floor((start.x + i * step.x) / 256.0);
  c = floor((start.y + i * step.y + c) / 256.0);
  c = floor((start.z + i * step.z + c) / 256.0);
  return floor((start.w + i * step.w + c) / 256.0);
}
// Entry `index` of the frame's lookup table: a texel column or row, two bytes.
float lookup(float index) {
  float row = floor(index / 1024.0);
  vec4 e = texture2D(u_lookup, vec2((index - row * 1024.0 + 0.5) / 1024.0,
                                    (row + 0.5) * u_lookupRows));
  return floor(e.r * 255.0 + 0.5) + 256.0 * floor(e.a * 255.0 + 0.5);
}
)";

/// Attribute locations, bound before linking: eight, as many as ES 2.0 promises.
constexpr GLuint kPosition = 0;
// Carries the whole parts of the start and step in the order u, v, step u, step v, which the
// shader reads as whole.xy and whole.zw. For a box, the first two are offsets into the lookup
// table instead.
constexpr GLuint kWhole = 1;
// The four fraction attributes are bytes passed unnormalised, so the shader's `carry` receives 0
// to 255 and not 0 to 1.
constexpr GLuint kStartU = 2;
constexpr GLuint kStepU = 3;
constexpr GLuint kStartV = 4;
constexpr GLuint kStepV = 5;
constexpr GLuint kRegion = 6;
constexpr GLuint kColor = 7;

/// Entries of the lookup table per row of its texture.
constexpr int kLookupWidth = 1024;

// Builds the shader for `units` texture units: samplers 1 to units - 1 are sprite textures, each
// with the size of one texel. The text is generated because the number of units is known only once
// a context exists.
std::string fragmentShader(int units) {
  std::string source = kFragmentShaderHead;
  for (int i = 1; i < units; ++i) {
    source += "uniform sampler2D u_texture" + std::to_string(i) + ";\n";
    source += "uniform vec2 u_texelSize" + std::to_string(i) + ";\n";
  }
  // v_kind.x is 16 * kind + unit: kind 0 flat, 1 a box whose texel columns and rows are
  // table entries v_whole.x + pixel column and v_whole.y + pixel row, 2 one pixel row of a
  // turned quad from column v_kind.y: texel = whole start + i * whole step + carry of the
  // fractions, i pixels along, as the software renderer's fixed-point steps give it.
  source += "void main() {\n"
            "  float code = floor(v_kind.x + 0.5);\n"
            "  float kind = floor(code / 16.0);\n"
            "  float unit = code - 16.0 * kind;\n"
            "  if (kind < 0.5) { gl_FragColor = v_color; return; }\n"
            "  vec4 whole = near(v_whole);\n"
            "  vec2 pixel = floor(vec2(gl_FragCoord.x, u_viewport.y - gl_FragCoord.y));\n"
            "  vec2 texel;\n"
            "  if (kind < 1.5) {\n"
            "    texel = vec2(lookup(whole.x + pixel.x), lookup(whole.y + pixel.y));\n"
            "  } else {\n"
            "    vec4 region = near(v_region);\n"
            "    float i = pixel.x - floor(v_kind.y + 0.5);\n"
            "    texel = whole.xy + i * whole.zw +\n"
            "            vec2(carry(near(v_startU), near(v_stepU), i),\n"
            "                 carry(near(v_startV), near(v_stepV), i));\n"
            "    texel = clamp(texel, region.xy, region.zw - 1.0);\n"
            "  }\n"
            "  vec4 colour;\n";
  // GLSL ES 1.00 does not promise indexing samplers by a computed value, hence a chain of
  // comparisons. Code 18 gives kind 1 and unit 2: it fails `unit < 1.5`, passes `unit < 2.5` and
  // reads u_texture2. Adding 0.5 to the texel aims at its centre, clear of both neighbours.
  for (int i = 1; i < units; ++i) {
    const std::string n = std::to_string(i);
    source += std::string(i == 1 ? "  if" : "  else if") + " (unit < " + n +
              ".5) colour = texture2D(u_texture" + n + ", (texel + 0.5) * u_texelSize" + n + ");\n";
  }
  source += "  else colour = vec4(0.0);\n"
            "  gl_FragColor = colour * v_color;\n"
            "}\n";
  return source;
}

// Returns 0 on failure, which GL never uses as a shader name, so callers can test for it. The
// shader object of a failed compile is deleted here, and the driver's message is cut to fit
// `info`.
GLuint compile(GLenum kind, const std::string& source) {
  const GLuint shader = glCreateShader(kind);
  if (shader == 0) return 0;
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return shader;
  char info[512] = {};
  glGetShaderInfoLog(shader, sizeof info, nullptr, info);
  log("GlesRenderer: the %s shader does not compile: %s",
      kind == GL_VERTEX_SHADER ? "vertex" : "fragment", info);
  glDeleteShader(shader);
  return 0;
}

/// Same rounding as the software renderer, so both sample the same texels.
struct TexelRange {
  int begin = 0;
  int end = 0;
};

// Gives the whole texels a quad may show, always at least one. With size 64, 9.6 to 20.4 becomes
// [10, 20). With both ends at 64, begin is pulled back to 63 and end stays at 64, so the last
// texel remains.
TexelRange texelRegion(double lowTexel, double highTexel, int size) {
  int begin = static_cast<int>(std::clamp(std::round(lowTexel), 0.0, static_cast<double>(size)));
  begin = std::min(begin, size - 1);
  const int end = static_cast<int>(
      std::clamp(std::round(highTexel), static_cast<double>(begin + 1), static_cast<double>(size)));
  return {begin, end};
}

// NaN counts as fully transparent, since clamping would let it through to the rounding. Alpha 255
// at a global 0.5 is 127.5 and rounds to 128.
std::uint8_t scaledAlpha(std::uint8_t alpha, float globalAlpha) {
  const float global = std::isnan(globalAlpha) ? 0.0F : std::clamp(globalAlpha, 0.0F, 1.0F);
  return static_cast<std::uint8_t>(std::lround(static_cast<float>(alpha) * global));
}

// Infinite or NaN coordinates must be turned away before the arithmetic below, which converts its
// results to integers.
bool finite(const Quad& quad) {
  const auto isFinite = [](Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); };
  return std::all_of(std::begin(quad.corners), std::end(quad.corners), isFinite) &&
         std::all_of(std::begin(quad.uv), std::end(quad.uv), isFinite);
}

/// Texel coordinates as an affine function of pixel coordinates (pixel centres at k + 0.5).
struct TexelMap {
  double u0 = 0, dudx = 0, dudy = 0, v0 = 0, dvdx = 0, dvdy = 0;
};

/// The map taking pixels p[i] to texels t[i]; false when the points are in one line. The
/// software renderer's own arithmetic, so both sample the same texels.
bool texelMap(const double (&p)[3][2], const double (&t)[3][2], TexelMap& map) {
  // Two edge vectors from point 0, in pixels and in texels, give a 2x2 system solved by Cramer's
  // rule. Pixels (0,0), (10,0), (0,10) with texels (0,0), (20,0), (0,5) have det 100, so dudx is
  // 20 * 10 / 100 = 2 and dvdy is 5 * 10 / 100 = 0.5.
  const double d1x = p[1][0] - p[0][0];
  const double d1y = p[1][1] - p[0][1];
  const double d2x = p[2][0] - p[0][0];
  const double d2y = p[2][1] - p[0][1];
  const double det = d1x * d2y - d1y * d2x;
  // Written as a negated comparison so that a NaN determinant is refused as well.
  if (!(std::abs(det) > 1e-12)) return false;
  const double du1 = t[1][0] - t[0][0];
  const double du2 = t[2][0] - t[0][0];
  const double dv1 = t[1][1] - t[0][1];
  const double dv2 = t[2][1] - t[0][1];
  map.dudx = (du1 * d2y - du2 * d1y) / det;
  map.dudy = (du2 * d1x - du1 * d2x) / det;
  map.dvdx = (dv1 * d2y - dv2 * d1y) / det;
  map.dvdy = (dv2 * d1x - dv1 * d2x) / det;
  // The origin terms follow from requiring that point 0 maps exactly to its own texel.
  map.u0 = t[0][0] - map.dudx * p[0][0] - map.dudy * p[0][1];
  map.v0 = t[0][1] - map.dvdx * p[0][0] - map.dvdy * p[0][1];
  return true;
}

/// An upright rectangle in pixels, with the corners on its left, right, top and bottom edges.
struct Box {
  double minX, maxX, minY, maxY;
  std::size_t left, right, top, bottom;
};

// Accepts both corner orders, first edge level or first edge vertical, and compares exactly: a box
// turned by the slightest angle takes the polygon path. A box without width or height passes here
// and is dropped later, when `centresIn` finds no pixels.
bool uprightBox(const double (&p)[4][2], Box& box) {
  const bool levelFirst =
      p[0][1] == p[1][1] && p[2][1] == p[3][1] && p[1][0] == p[2][0] && p[3][0] == p[0][0];
  const bool uprightFirst =
      p[0][0] == p[1][0] && p[2][0] == p[3][0] && p[1][1] == p[2][1] && p[3][1] == p[0][1];
  if (!levelFirst && !uprightFirst) return false;
  std::size_t left = 0, right = 0, top = 0, bottom = 0;
  for (std::size_t i = 1; i < 4; ++i) {
    // The indices are kept along with the bounds so that the caller can look up the texture
    // coordinate belonging to each side, also when the quad is mirrored.
    if (p[i][0] < p[left][0]) left = i;
    if (p[i][0] > p[right][0]) right = i;
    if (p[i][1] < p[top][1]) top = i;
    if (p[i][1] > p[bottom][1]) bottom = i;
  }
  box = {p[left][0], p[right][0], p[top][1], p[bottom][1], left, right, top, bottom};
  return true;
}

/// u follows x alone and v follows y alone (no quarter turn in the atlas).
bool textureUpright(const Vec2 (&uv)[4], const double (&p)[4][2]) {
  // With a level first edge, corners 0-1 and 2-3 must share v, while 1-2 and 3-0 must share u.
  // With a vertical first edge the two roles swap.
  if (p[0][1] == p[1][1]) {
    return uv[0].y == uv[1].y && uv[2].y == uv[3].y && uv[1].x == uv[2].x && uv[3].x == uv[0].x;
  }
  return uv[0].x == uv[1].x && uv[2].x == uv[3].x && uv[1].y == uv[2].y && uv[3].y == uv[0].y;
}

// In a parallelogram the diagonals have the same midpoint, so corner 0 + corner 2 equals corner 1
// + corner 3. The slack absorbs float rounding in the corners.
bool isParallelogram(const double (&p)[4][2]) {
  constexpr double kPixelSlack = 1e-3;
  return std::abs(p[0][0] + p[2][0] - p[1][0] - p[3][0]) < kPixelSlack &&
         std::abs(p[0][1] + p[2][1] - p[1][1] - p[3][1]) < kPixelSlack;
}

// The same midpoint test on texture coordinates. The slack is smaller because these run over a
// whole texture in 0 to 1, not over pixels.
bool isParallelogram(const Vec2 (&uv)[4]) {
  constexpr double kUvSlack = 1e-6;
  return std::abs(double{uv[0].x} + uv[2].x - uv[1].x - uv[3].x) < kUvSlack &&
         std::abs(double{uv[0].y} + uv[2].y - uv[1].y - uv[3].y) < kUvSlack;
}

/// The triangles of a quad that is no parallelogram, as the software renderer splits it.
constexpr std::array<std::array<std::size_t, 3>, 2> kTriangles{{{0, 1, 2}, {0, 2, 3}}};

#ifndef NDEBUG
const char* errorName(GLenum error) {
  switch (error) {
  case GL_INVALID_ENUM:
    return "GL_INVALID_ENUM";
  case GL_INVALID_VALUE:
    return "GL_INVALID_VALUE";
  case GL_INVALID_OPERATION:
    return "GL_INVALID_OPERATION";
  case GL_INVALID_FRAMEBUFFER_OPERATION:
    return "GL_INVALID_FRAMEBUFFER_OPERATION";
  case GL_OUT_OF_MEMORY:
    return "GL_OUT_OF_MEMORY";
  default:
    return "unknown";
  }
}
#endif

// What follows mirrors the software renderer's coverage and sampling arithmetic operation for
// operation (same expressions, same order, doubles): the comparison tests fail when the two
// drift apart.

/// Fixed-point fraction of the software renderer's texel steps along a span.
constexpr double kFracOne = 4294967296.0;
// The limits for `toFixed`: steps are held within 65536 texels a pixel and start positions within
// 2^20 texels. The larger one times 2^32 is 2^52, which fits both a 64-bit integer and the exact
// whole numbers of a double.
constexpr double kMaxTexelStep = 65536.0;
constexpr double kFarTexel = 1 << 20;

struct Point {
  double x, y;
};

/// Pixel columns or rows [begin, end).
struct PixelRange {
  int begin = 0;
  int end = 0;
  [[nodiscard]] bool empty() const { return begin >= end; }
  [[nodiscard]] int size() const { return end - begin; }
};

int ceilToInt(double x) {
  const int truncated = static_cast<int>(x);
  return truncated + (static_cast<double>(truncated) < x ? 1 : 0);
}

/// The pixels whose centres lie in [low, high).
PixelRange centresIn(double low, double high, int limit) {
  // Also catches NaN bounds, for which the comparison is false.
  if (!(low < high)) return {};
  const auto top = static_cast<double>(limit);
  // Pixel k is inside when low <= k + 0.5 < high, so both ends are the bound less one half,
  // rounded up. From 2.5 to 5.5 gives [2, 5): centre 2.5 is in and 5.5 is out, so a neighbour
  // starting at 5.5 takes that pixel.
  return {ceilToInt(std::clamp(low - 0.5, 0.0, top)), ceilToInt(std::clamp(high - 0.5, 0.0, top))};
}

// Floors to the texel containing the position, then holds it inside the region, so a position just
// past the sprite's edge repeats its last texel and not the atlas neighbour's.
int clampTexel(double texel, TexelRange region) {
  return static_cast<int>(std::clamp(std::floor(texel), static_cast<double>(region.begin),
                                     static_cast<double>(region.end - 1)));
}

/// A convex polygon (3 or 4 corners) as the edges that bound each row of pixel centres.
struct Polygon {
  // Points with a * x + b * y + c > 0 are on the inner side. For an edge that is not level, slope
  // and offset give its x at a height y as slope * y + offset.
  struct Edge {
    double a, b, c;
    double slope, offset;
  };
  std::array<Edge, 4> edges{};
  std::size_t edgeCount = 0;
  PixelRange rows;
};

// Works for either winding order and returns false when the corners enclose practically no area.
// The corners must form a convex outline, because each edge is treated as a limit on the whole
// shape.
bool makePolygon(const Point* v, int n, int height, Polygon& polygon) {
  double area = 0;
  Point centre{0, 0};
  double minY = v[0].y;
  double maxY = v[0].y;
  for (int i = 0; i < n; ++i) {
    const Point& p = v[i];
    const Point& q = v[(i + 1) % n];
    // Sums to twice the signed area. Only its size is tested, since the sign depends merely on the
    // winding.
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
    // Puts the ends in a fixed order, so two triangles sharing an edge compute it from the same
    // numbers whichever way each runs along it. Otherwise rounding could differ and leave a gap or
    // a doubled pixel on the seam.
    if (q.x < p.x || (q.x == p.x && q.y < p.y)) std::swap(p, q);
    Polygon::Edge e{q.y - p.y, p.x - q.x, 0, 0, 0};
    // Two equal corners form no edge; as a limit it would have no direction.
    if (e.a == 0 && e.b == 0) continue;
    e.c = -(e.a * p.x + e.b * p.y);
    // The mean of the corners lies inside a convex shape, so an edge that finds it on the negative
    // side is flipped. Flipping negates both parts of each quotient below, which leaves slope and
    // offset unchanged.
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

/// Calls `span(y, xBegin, xEnd)` for each row with pixel centres inside `polygon`; ties go to
/// left and top edges.
template <class Span> void forEachSpan(const Polygon& polygon, int width, Span&& span) {
  // A convex shape covers one run of pixels in a row, so it is enough to narrow a single interval
  // by each edge in turn.
  const auto right = static_cast<double>(width);
  for (int y = polygon.rows.begin; y < polygon.rows.end; ++y) {
    const double centreY = y + 0.5;
    // The interval starts as the full width: from 0.5 to width + 0.5, `centresIn` gives [0,
    // width).
    double low = 0.5;
    double high = right + 0.5;
    bool inside = true;
    for (std::size_t i = 0; i < polygon.edgeCount; ++i) {
      const Polygon::Edge& e = polygon.edges[i];
      // A positive `a` means the inside lies to the right, so the edge limits the left end; a
      // negative one limits the right end.
      if (e.a > 0) {
        low = std::max(low, e.slope * centreY + e.offset);
      } else if (e.a < 0) {
        high = std::min(high, e.slope * centreY + e.offset);
      } else {
        // A level edge limits no column but may rule out the row. A centre exactly on it counts
        // only when b > 0, where the inside lies below, making it a top edge.
        const double k = e.b * centreY + e.c;
        inside = inside && (k > 0 || (k == 0 && e.b > 0));
      }
    }
    if (!inside) continue;
    const PixelRange xs = centresIn(low, high, width);
    if (!xs.empty()) span(y, xs.begin, xs.end);
  }
}

// Clamps before scaling, so the product stays within the range of the integer it is converted to.
std::int64_t toFixed(double texel, double limit) {
  return static_cast<std::int64_t>(std::clamp(texel, -limit, limit) * kFracOne);
}

/// A fixed-point texel coordinate as its whole part (floored) and the four bytes of its
/// 32-bit fraction, low first.
struct Fixed {
  float whole = 0;
  std::array<std::uint8_t, 4> fraction{};
};

// Splits because a shader float cannot hold whole part and 32-bit fraction together. For -1.25 the
// whole part is -2 and the fraction 0.75, or 0xC0000000, giving the bytes 0, 0, 0, 192.
Fixed splitFixed(std::int64_t value) {
  Fixed fixed;
  // An arithmetic shift floors, and the fraction below it is then never negative.
  fixed.whole = static_cast<float>(value >> 32);
  const auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) & 0xFFFFFFFFU);
  for (std::size_t i = 0; i < 4; ++i)
    fixed.fraction[i] = static_cast<std::uint8_t>(low >> (8 * i));
  return fixed;
}

} // namespace

// Makes no GL call, so a renderer can be constructed before a context is current.
GlesRenderer::GlesRenderer(Target target) : target_(target) {}

GlesRenderer::~GlesRenderer() { deleteGlObjects(); }

// Only records the size; the offscreen framebuffer follows in `endFrame` and the mapping in the
// next `beginFrame`. A size out of range leaves the old one in force. Zero is accepted, and
// nothing is drawn while it lasts.
bool GlesRenderer::resize(int width, int height) {
  if (width < 0 || height < 0 || width > kMaxImageDimension || height > kMaxImageDimension) {
    log("GlesRenderer: size %dx%d out of range 0..%d", width, height, kMaxImageDimension);
    return false;
  }
  width_ = width;
  height_ = height;
  return true;
}

std::string GlesRenderer::describeContext() {
  const auto text = [](GLenum name) {
    // glGetString returns null when it fails, for example with no context current, and a
    // std::string must not be built from null.
    const auto* value = reinterpret_cast<const char*>(glGetString(name));
    return std::string(value != nullptr ? value : "?");
  };
  return text(GL_RENDERER) + " (" + text(GL_VERSION) + ")";
}

// Program, uniform locations and buffers are built together, and a program_ other than 0 stands
// for the whole set. `drawQuad` and `endFrame` test it before they touch GL.
bool GlesRenderer::ensureGlObjects() {
  if (program_ != 0) return true;
  if (setupFailed_) return false;
  // Logged once: a context that cannot compile the shaders will not learn to.
  setupFailed_ = true;
  GLint units = 0;
  // The lower bound of 2 leaves room for the lookup table and one sprite texture. The result fixes
  // both the samplers in the shader and the number of textures `unitFor` puts in a batch, so the
  // two must use the same value.
  glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
  // Unit 0 holds the lookup table.
  textureUnits_ = std::clamp(static_cast<int>(units), 2, kMaxBatchTextures + 1);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize_);
  vertexShader_ = compile(GL_VERTEX_SHADER, kVertexShader);
  fragmentShader_ = compile(GL_FRAGMENT_SHADER, fragmentShader(textureUnits_));
  if (vertexShader_ == 0 || fragmentShader_ == 0) {
    deleteGlObjects();
    return false;
  }
  program_ = glCreateProgram();
  glAttachShader(program_, vertexShader_);
  glAttachShader(program_, fragmentShader_);
  const std::pair<GLuint, const char*> attributes[] = {
      {kPosition, "a_position"}, {kWhole, "a_whole"}, {kStartU, "a_startU"}, {kStepU, "a_stepU"},
      {kStartV, "a_startV"},     {kStepV, "a_stepV"}, {kRegion, "a_region"}, {kColor, "a_color"}};
  for (const auto& [location, name] : attributes)
    glBindAttribLocation(program_, location, name);
  glLinkProgram(program_);
  GLint linked = GL_FALSE;
  glGetProgramiv(program_, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    char info[512] = {};
    glGetProgramInfoLog(program_, sizeof info, nullptr, info);
    log("GlesRenderer: the shaders do not link: %s", info);
    deleteGlObjects();
    return false;
  }
  // glUniform calls act on the program in use, so it is selected before the samplers are assigned.
  // The assignments stay with the program and are made once.
  glUseProgram(program_);
  viewportUniform_ = glGetUniformLocation(program_, "u_viewport");
  lookupRowsUniform_ = glGetUniformLocation(program_, "u_lookupRows");
  glUniform1i(glGetUniformLocation(program_, "u_lookup"), 0);
  // Indexed by texture unit. Slot 0, the lookup table's, keeps -1, a location GL silently ignores.
  texelSizeUniforms_.assign(static_cast<std::size_t>(textureUnits_), -1);
  for (int i = 1; i < textureUnits_; ++i) {
    const std::string n = std::to_string(i);
    glUniform1i(glGetUniformLocation(program_, ("u_texture" + n).c_str()), i);
    texelSizeUniforms_[static_cast<std::size_t>(i)] =
        glGetUniformLocation(program_, ("u_texelSize" + n).c_str());
  }

  // Every rectangle is two triangles 0-1-2 and 0-2-3 of its corners.
  std::vector<GLushort> indices(kMaxBatchQuads * 6);
  // The pattern repeats every four vertices: quad 2 starts at vertex 8 and gets 8, 9, 10, 8, 10,
  // 11. Indices are 16 bits wide, so kMaxBatchQuads * 4 must not exceed 65536. One buffer serves
  // every batch, as each batch counts from its own first vertex.
  for (std::size_t quad = 0; quad < kMaxBatchQuads; ++quad) {
    const auto first = static_cast<GLushort>(quad * 4);
    const GLushort corners[6] = {
        first, static_cast<GLushort>(first + 1), static_cast<GLushort>(first + 2),
        first, static_cast<GLushort>(first + 2), static_cast<GLushort>(first + 3)};
    std::copy(std::begin(corners), std::end(corners), indices.begin() + quad * 6);
  }
  glGenBuffers(1, &indexBuffer_);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(GLushort)),
               indices.data(), GL_STATIC_DRAW);
  glGenBuffers(1, &vertexBuffer_);
  setupFailed_ = false;
  return true;
}

// Keeps the offscreen target at the current size, reusing the texture and framebuffer names when
// only the size changes. The default target belongs to the window system and needs nothing. The
// caller has already ruled out a zero size.
bool GlesRenderer::ensureFramebuffer() {
  if (target_ == Target::Default) return true;
  if (framebuffer_ != 0 && framebufferWidth_ == width_ && framebufferHeight_ == height_) {
    return true;
  }
  if (colourTexture_ == 0) glGenTextures(1, &colourTexture_);
  glBindTexture(GL_TEXTURE_2D, colourTexture_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Without data the new pixels are undefined until the clear in `endFrame`.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  if (framebuffer_ == 0) glGenFramebuffers(1, &framebuffer_);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colourTexture_, 0);
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    log("GlesRenderer: the %dx%d framebuffer is incomplete (0x%04x)", width_, height_,
        static_cast<unsigned>(status));
    return false;
  }
  // Recorded only on success, so an incomplete framebuffer is tried again in the next frame.
  framebufferWidth_ = width_;
  framebufferHeight_ = height_;
  return true;
}

// Fits the width first. A 1000x500 frame showing 500x400 units starts at scale 2, but 800 pixels
// exceed 500 + 2, so the scale drops to 500 / 400 = 1.25 and offsetX_ becomes (1000 - 625) / 2 =
// 187.5. A width that is not positive gives scale 1 and avoids the division.
void GlesRenderer::beginFrame(Size visibleSize) {
  vertices_.clear();
  batches_.clear();
  scale_ = visibleSize.width > 0 ? width_ / static_cast<double>(visibleSize.width) : 1.0;
  // The software renderer's mapping exactly: letterboxed by height when the area is taller
  // than the frame by more than one unit, centred either way.
  if (visibleSize.height > 0 && visibleSize.height * scale_ > height_ + scale_) {
    scale_ = height_ / static_cast<double>(visibleSize.height);
  }
  offsetX_ = (width_ - static_cast<double>(visibleSize.width) * scale_) / 2;
  offsetY_ = (height_ - static_cast<double>(visibleSize.height) * scale_) / 2;
  // The result can be ignored here: on failure program_ stays 0, and both `drawQuad` and
  // `endFrame` check for that.
  ensureGlObjects();
}

// Returns the GL copy of a texture, uploading it when it is new or its generation has changed, or
// null when its size cannot be drawn. The cache is keyed by address; the reference held in the
// entry keeps the texture alive, so no other texture can turn up at that address meanwhile.
GlesRenderer::CachedTexture* GlesRenderer::textureFor(const Texture& texture) {
  auto found = textures_.find(&texture);
  const bool fresh = found == textures_.end();
  if (fresh) {
    CachedTexture entry;
    // Textures are only ever handed out as mutable objects; the quad just does not change it.
    entry.texture = const_cast<Texture*>(&texture);
    found = textures_.emplace(&texture, std::move(entry)).first;
  }
  CachedTexture& entry = found->second;
  // Stamped for unusable textures too, so an entry in steady use is not evicted and its message
  // not logged again.
  entry.lastUsedFrame = frame_;
  if (!fresh && entry.generation == texture.getGeneration()) {
    return entry.unusable ? nullptr : &entry;
  }
  // Stored before the size check, so a texture that cannot be drawn is reported once per
  // generation and not for each quad.
  entry.generation = texture.getGeneration();
  const int width = texture.getWidth();
  const int height = texture.getHeight();
  if (width <= 0 || height <= 0 || width > maxTextureSize_ || height > maxTextureSize_) {
    entry.unusable = true;
    log("GlesRenderer: texture %s of %dx%d cannot be drawn (1..%d a side); its quads are "
        "skipped",
        texture.getName().c_str(), width, height, maxTextureSize_);
    return nullptr;
  }
  entry.unusable = false;
  if (entry.name == 0) {
    glGenTextures(1, &entry.name);
    glBindTexture(GL_TEXTURE_2D, entry.name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Clamping is the only wrap mode ES 2.0 allows for sizes that are not powers of two.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  } else {
    glBindTexture(GL_TEXTURE_2D, entry.name);
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // With an unchanged size the existing storage is overwritten; a new or resized texture needs
  // storage of its own size first.
  if (entry.width == width && entry.height == height) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE,
                    texture.getPixels().data());
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 texture.getPixels().data());
  }
  entry.width = width;
  entry.height = height;
  ++uploads_;
  return &entry;
}

// Returns the unit from which the next quad reads its texture, or 0 for a flat quad, and makes
// sure a batch with room is open. Only the last batch is ever extended, which keeps the drawing
// order that blending depends on.
int GlesRenderer::unitFor(const CachedTexture* texture) {
  const auto rects = vertices_.size() / 4;
  if (!batches_.empty() && batches_.back().quadCount < kMaxBatchQuads) {
    Batch& batch = batches_.back();
    // Flat quads read no texture, so they join whatever batch is open.
    if (texture == nullptr) return 0;
    const auto at = std::find(batch.textures.begin(), batch.textures.end(), texture);
    // Units are the position plus one, because unit 0 is the lookup table's: in a batch holding A
    // and B, B is at position 1 and gets unit 2.
    if (at != batch.textures.end()) return static_cast<int>(at - batch.textures.begin()) + 1;
    // With eight units a batch takes seven textures: the seventh passes as 6 + 1 < 8, and an
    // eighth opens a new batch.
    if (batch.textures.size() + 1 < static_cast<std::size_t>(textureUnits_)) {
      batch.textures.push_back(texture);
      return static_cast<int>(batch.textures.size());
    }
  }
  Batch batch;
  batch.firstQuad = rects;
  if (texture != nullptr) batch.textures.push_back(texture);
  batches_.push_back(std::move(batch));
  return texture != nullptr ? 1 : 0;
}

// Appends one rectangle whose right and bottom edges are exclusive. `unitFor` must have run
// before, since a batch has to be open.
void GlesRenderer::queueRect(int x0, int y0, int x1, int y1, const Vertex& paint) {
  if (batches_.back().quadCount >= kMaxBatchQuads) {
    // One quad can yield many rectangles and overflow its batch midway. The new batch copies the
    // texture list, so the unit number already stored in `paint` still means the same texture.
    Batch batch = batches_.back();
    batch.firstQuad = vertices_.size() / 4;
    batch.quadCount = 0;
    batches_.push_back(std::move(batch));
  }
  Vertex vertex = paint;
  const float corners[4][2] = {{static_cast<float>(x0), static_cast<float>(y0)},
                               {static_cast<float>(x1), static_cast<float>(y0)},
                               {static_cast<float>(x1), static_cast<float>(y1)},
                               {static_cast<float>(x0), static_cast<float>(y1)}};
  // Only x and y differ between the corners. All other values are equal, so interpolating them
  // gives the same value at every pixel.
  for (const auto& corner : corners) {
    vertex.x = corner[0];
    vertex.y = corner[1];
    vertices_.push_back(vertex);
  }
  ++batches_.back().quadCount;
}

// Sorts quads into three paths: flat ones, upright textured boxes using the lookup table, and all
// other textured ones as a rectangle per pixel row. Rejected quads leave neither vertices nor a
// batch behind, and are not counted.
void GlesRenderer::drawQuad(const Quad& quad) {
  const std::uint8_t alpha = scaledAlpha(quad.color.a, getGlobalAlpha());
  if (program_ == 0 || width_ <= 0 || height_ <= 0 || alpha == 0 || !finite(quad)) return;
  const CachedTexture* texture = nullptr;
  if (quad.texture != nullptr) {
    texture = textureFor(*quad.texture);
    if (texture == nullptr) return;
  }
  std::array<Point, 4> p{};
  double corners[4][2];
  for (std::size_t i = 0; i < 4; ++i) {
    // Quad corners have y up from the bottom, rectangles y down from the top. In a frame 640 high
    // at scale 2 without offset, y = 100 becomes 640 - 200 = 440.
    p[i] = {quad.corners[i].x * scale_ + offsetX_,
            height_ - (quad.corners[i].y * scale_ + offsetY_)};
    corners[i][0] = p[i].x;
    corners[i][1] = p[i].y;
  }
  Vertex paint{};
  paint.r = quad.color.r;
  paint.g = quad.color.g;
  paint.b = quad.color.b;
  paint.a = alpha;
  // Must come before the first `queueRect`. A quad that then covers no pixel may leave its batch
  // empty, which `endFrame` skips.
  const int unit = unitFor(texture);
  ++quads_;
  Box box{};
  const bool upright = uprightBox(corners, box);
  // Rows of one polygon with the same columns share a rectangle when nothing else differs
  // between them (flat quads).
  const auto spans = [&](const Polygon& polygon, bool join) {
    // An empty run, top equal to bottom, means nothing is pending. Rows 10, 11 and 12 with columns
    // 5 to 20 grow one run and are queued as a single rectangle from (5, 10) to (20, 13).
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
    forEachSpan(polygon, width_, [&](int y, int x0, int x1) {
      if (join && bottom == y && left == x0 && right == x1 && bottom > top) {
        ++bottom;
        return;
      }
      if (bottom > top) queueRect(left, top, right, bottom, paint);
      top = y;
      bottom = y + 1;
      left = x0;
      right = x1;
    });
    // A run is queued only when a different row follows, so the last one has to be queued here.
    if (bottom > top) queueRect(left, top, right, bottom, paint);
  };

  if (texture == nullptr) {
    paint.code = 0;
    if (upright) {
      const PixelRange columns = centresIn(box.minX, box.maxX, width_);
      const PixelRange rows = centresIn(box.minY, box.maxY, height_);
      if (!columns.empty() && !rows.empty())
        queueRect(columns.begin, rows.begin, columns.end, rows.end, paint);
      return;
    }
    Polygon polygon;
    // A parallelogram is convex and can be filled as one polygon, which takes fewer edge tests
    // than two triangles.
    if (isParallelogram(corners)) {
      if (makePolygon(p.data(), 4, height_, polygon)) spans(polygon, true);
      return;
    }
    // Each triangle is filled on its own. A centre on the shared diagonal goes to just one side by
    // the tie rule; in both, a translucent colour would be blended twice there.
    for (const auto& triangle : kTriangles) {
      const Point outline[3] = {p[triangle[0]], p[triangle[1]], p[triangle[2]]};
      if (makePolygon(outline, 3, height_, polygon)) spans(polygon, true);
    }
    return;
  }

  const double texW = texture->width;
  const double texH = texture->height;
  std::array<Point, 4> t{};
  double texels[4][2];
  for (std::size_t i = 0; i < 4; ++i) {
    // From here on texture positions are in texels: u = 0.25 in a texture 256 wide is 64.
    t[i] = {quad.uv[i].x * texW, quad.uv[i].y * texH};
    texels[i][0] = t[i].x;
    texels[i][1] = t[i].y;
  }
  // The braces matter: this form of std::minmax returns copies, while the two-argument form
  // returns references.
  const auto [minU, maxU] = std::minmax({t[0].x, t[1].x, t[2].x, t[3].x});
  const auto [minV, maxV] = std::minmax({t[0].y, t[1].y, t[2].y, t[3].y});
  const TexelRange columnRegion = texelRegion(minU, maxU, texture->width);
  const TexelRange rowRegion = texelRegion(minV, maxV, texture->height);

  if (upright && textureUpright(quad.uv, corners)) {
    const PixelRange columns = centresIn(box.minX, box.maxX, width_);
    const PixelRange rows = centresIn(box.minY, box.maxY, height_);
    if (columns.empty() || rows.empty()) return;
    // The texel of every pixel column and row, as the software renderer picks them.
    const double uLeft = t[box.left].x;
    // The check above has already dropped a box without width or height, so neither division is by
    // zero. A mirrored quad simply gets a negative step.
    const double uStep = (t[box.right].x - uLeft) / (box.maxX - box.minX);
    const double vTop = t[box.top].y;
    const double vStep = (t[box.bottom].y - vTop) / (box.maxY - box.minY);
    paint.code = static_cast<float>(16 + unit);
    // Stores low byte then high byte, which the shader reads back as red and alpha: 300 becomes 44
    // and 1, then 44 + 256 * 1.
    const auto entry = [this](int texel) {
      lookup_.push_back(static_cast<std::uint8_t>(texel & 0xFF));
      lookup_.push_back(static_cast<std::uint8_t>(texel >> 8));
    };
    const auto entries = [this] { return static_cast<long>(lookup_.size() / 2); };
    // Taken before the columns are appended, so that adding a pixel's column gives its entry. With
    // 500 entries present and columns from 100, wholeU is 400 and column 103 reads entry 503. The
    // value may be negative.
    paint.wholeU = static_cast<float>(entries() - columns.begin);
    for (int x = columns.begin; x < columns.end; ++x)
      entry(clampTexel(uLeft + (x + 0.5 - box.minX) * uStep, columnRegion));
    paint.wholeV = static_cast<float>(entries() - rows.begin);
    for (int y = rows.begin; y < rows.end; ++y)
      entry(clampTexel(vTop + (y + 0.5 - box.minY) * vStep, rowRegion));
    queueRect(columns.begin, rows.begin, columns.end, rows.end, paint);
    return;
  }

  // One span a pixel row, each starting from the fixed-point texel of its first pixel centre.
  paint.code = static_cast<float>(32 + unit);
  // The shader clamps its texel to this region, so rounding at a sprite's edge cannot bring in a
  // neighbour from the atlas.
  paint.x0 = static_cast<float>(columnRegion.begin);
  paint.x1 = static_cast<float>(columnRegion.end);
  paint.y0 = static_cast<float>(rowRegion.begin);
  paint.y1 = static_cast<float>(rowRegion.end);
  // Each row's start is computed afresh from the map, so no error builds up down the quad; only
  // the step along x is repeated in the shader. Start 3.75 and step 0.5 at the fourth pixel: the
  // top bytes give (192 + 3 * 128) / 256, floored to 2, and 3 + 2 = 5, the floor of 5.25.
  const auto drawPart = [&](const TexelMap& map, const Polygon& polygon) {
    const Fixed stepU = splitFixed(toFixed(map.dudx, kMaxTexelStep));
    const Fixed stepV = splitFixed(toFixed(map.dvdx, kMaxTexelStep));
    paint.stepU = stepU.whole;
    paint.stepV = stepV.whole;
    paint.stepUFraction = stepU.fraction;
    paint.stepVFraction = stepV.fraction;
    forEachSpan(polygon, width_, [&](int y, int x0, int x1) {
      const double cx = x0 + 0.5;
      const double cy = y + 0.5;
      const Fixed startU = splitFixed(toFixed(map.u0 + map.dudx * cx + map.dudy * cy, kFarTexel));
      const Fixed startV = splitFixed(toFixed(map.v0 + map.dvdx * cx + map.dvdy * cy, kFarTexel));
      // The shader subtracts this from the pixel column, so its step count is 0 at the first
      // pixel, where the start was computed.
      paint.spanBegin = static_cast<float>(x0);
      paint.wholeU = startU.whole;
      paint.wholeV = startV.whole;
      paint.startUFraction = startU.fraction;
      paint.startVFraction = startV.fraction;
      queueRect(x0, y, x1, y + 1, paint);
    });
  };
  // Three corners determine the map. For a whole parallelogram the fourth corner then falls into
  // place, so the outline uses all four; otherwise the triangle is both source of the map and
  // outline.
  const auto addPart = [&](std::array<std::size_t, 3> which, bool wholeQuad) {
    const double pp[3][2] = {{p[which[0]].x, p[which[0]].y},
                             {p[which[1]].x, p[which[1]].y},
                             {p[which[2]].x, p[which[2]].y}};
    const double tt[3][2] = {{texels[which[0]][0], texels[which[0]][1]},
                             {texels[which[1]][0], texels[which[1]][1]},
                             {texels[which[2]][0], texels[which[2]][1]}};
    TexelMap map;
    if (!texelMap(pp, tt, map)) return;
    const Point outline[3] = {p[which[0]], p[which[1]], p[which[2]]};
    Polygon polygon;
    if (!makePolygon(wholeQuad ? p.data() : outline, wholeQuad ? 4 : 3, height_, polygon)) return;
    drawPart(map, polygon);
  };
  // Both shapes must be parallelograms. If only the screen corners were, one map could not satisfy
  // all four texture coordinates.
  if (isParallelogram(corners) && isParallelogram(quad.uv)) {
    addPart({0, 1, 3}, true);
  } else {
    for (const auto& triangle : kTriangles)
      addPart(triangle, false);
  }
}

// Sends the texel tables of this frame's upright boxes as one texture, and must run before
// `endFrame` passes on lookupRows_, which can grow here.
void GlesRenderer::uploadLookup() {
  if (lookup_.empty()) return;
  constexpr std::size_t kRowBytes = kLookupWidth * 2;
  // Rounds up to full rows of 2048 bytes: 5000 bytes make 3 rows.
  const auto rows = static_cast<int>((lookup_.size() + kRowBytes - 1) / kRowBytes);
  if (rows > maxTextureSize_) {
    log("GlesRenderer: %zu lookup entries do not fit a texture; some quads sample wrong texels",
        lookup_.size() / 2);
  }
  // The upload reads complete rows, so the last one is padded; without that GL would read past the
  // end of the vector.
  lookup_.resize(static_cast<std::size_t>(rows) * kRowBytes, 0);
  if (lookupTexture_ == 0) {
    glGenTextures(1, &lookupTexture_);
    glBindTexture(GL_TEXTURE_2D, lookupTexture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    lookupRows_ = 0;
  } else {
    glBindTexture(GL_TEXTURE_2D, lookupTexture_);
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Two bytes an entry, as luminance and alpha: every ES 2.0 device takes the format.
  if (rows > lookupRows_) {
    // Grows by doubling, so rising demand seldom reallocates: 5 rows needed with 4 present gives
    // 8. Starting from at least 1 matters, since doubling 0 would never end.
    int grown = std::max(lookupRows_, 1);
    while (grown < rows)
      grown *= 2;
    lookupRows_ = std::min(grown, std::max(maxTextureSize_, 1));
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, kLookupWidth, lookupRows_, 0,
                 GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, nullptr);
  }
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kLookupWidth, std::min(rows, lookupRows_),
                  GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, lookup_.data());
  lookupBytes_ = lookup_.size();
}

// Draws the queued frame if the program, a size and a framebuffer exist. The bookkeeping after
// that runs either way, so the queues do not pile up while drawing is impossible.
void GlesRenderer::endFrame() {
  drawCalls_ = 0;
  lookupBytes_ = 0;
  lastQuads_ = quads_;
  quads_ = 0;
  if (program_ != 0 && width_ > 0 && height_ > 0 && ensureFramebuffer()) {
    glActiveTexture(GL_TEXTURE0);
    // Runs with unit 0 active, because the lookup texture is bound there and the shader's u_lookup
    // reads that unit.
    uploadLookup();
    glBindFramebuffer(GL_FRAMEBUFFER, target_ == Target::Offscreen ? framebuffer_ : 0);
    glViewport(0, 0, width_, height_);
    // Sets the state it relies on each frame, in case other code uses the same context. The
    // scissor test and colour mask come before the clear because they would restrict it.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DITHER);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(clearColor_.r / 255.0F, clearColor_.g / 255.0F, clearColor_.b / 255.0F,
                 clearColor_.a / 255.0F);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // Alpha is added with factor one, so coverage accumulates: half over half gives 0.5 + 0.5 *
    // 0.5 = 0.75. Multiplying it by itself, as the colour factor would, gives only 0.5.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(program_);
    glUniform2f(viewportUniform_, static_cast<float>(width_), static_cast<float>(height_));
    glUniform1f(lookupRowsUniform_, 1.0F / static_cast<float>(std::max(lookupRows_, 1)));
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices_.size() * sizeof(Vertex)),
                 vertices_.data(), GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
    for (const GLuint attribute :
         {kPosition, kWhole, kStartU, kStepU, kStartV, kStepV, kRegion, kColor})
      glEnableVertexAttribArray(attribute);
    for (const Batch& batch : batches_) {
      if (batch.quadCount == 0) continue;
      for (std::size_t i = 0; i < batch.textures.size(); ++i) {
        // Texture i of the batch goes to unit i + 1, the number `unitFor` returned and the
        // vertices carry.
        const CachedTexture& bound = *batch.textures[i];
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE1 + i));
        glBindTexture(GL_TEXTURE_2D, bound.name);
        glUniform2f(texelSizeUniforms_[i + 1], 1.0F / static_cast<float>(bound.width),
                    1.0F / static_cast<float>(bound.height));
      }
      // No base vertex in ES 2.0: each batch points the attributes at its own vertices.
      const auto base = static_cast<std::uintptr_t>(batch.firstQuad * 4 * sizeof(Vertex));
      const auto at = [base](std::size_t offset) {
        return reinterpret_cast<const void*>(base + offset); // NOLINT(performance-no-int-to-ptr)
      };
      constexpr auto kStride = static_cast<GLsizei>(sizeof(Vertex));
      const auto bytes = [&](GLuint attribute, std::size_t offset, GLboolean normalised) {
        glVertexAttribPointer(attribute, 4, GL_UNSIGNED_BYTE, normalised, kStride, at(offset));
      };
      // Reads four floats from x onwards, the last two being the shape code and the first column.
      // The fields of Vertex must therefore stay adjacent and in the order the shader unpacks; the
      // same holds for the two other float attributes.
      glVertexAttribPointer(kPosition, 4, GL_FLOAT, GL_FALSE, kStride, at(offsetof(Vertex, x)));
      glVertexAttribPointer(kWhole, 4, GL_FLOAT, GL_FALSE, kStride, at(offsetof(Vertex, wholeU)));
      bytes(kStartU, offsetof(Vertex, startUFraction), GL_FALSE);
      bytes(kStepU, offsetof(Vertex, stepUFraction), GL_FALSE);
      bytes(kStartV, offsetof(Vertex, startVFraction), GL_FALSE);
      bytes(kStepV, offsetof(Vertex, stepVFraction), GL_FALSE);
      glVertexAttribPointer(kRegion, 4, GL_FLOAT, GL_FALSE, kStride, at(offsetof(Vertex, x0)));
      // Normalised, unlike the fractions, so that 255 reaches the shader as 1.0.
      bytes(kColor, offsetof(Vertex, r), GL_TRUE);
      glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(batch.quadCount * 6), GL_UNSIGNED_SHORT,
                     nullptr);
      ++drawCalls_;
    }
    glActiveTexture(GL_TEXTURE0);
    drawnOnce_ = true;
  }
  // The batches point at cache entries, so they are emptied before the loop below erases any.
  vertices_.clear();
  batches_.clear();
  lookup_.clear();
  ++frame_;
  for (auto it = textures_.begin(); it != textures_.end();) {
    // A count of one means this cache is the last owner: nobody can draw it again.
    const bool orphaned = it->second.texture->getReferenceCount() == 1;
    const bool unused = frame_ - it->second.lastUsedFrame > kEvictAfterFrames;
    if (orphaned || unused) {
      if (it->second.name != 0) glDeleteTextures(1, &it->second.name);
      // `erase` returns the next entry, so the iterator must not be advanced as well.
      it = textures_.erase(it);
    } else {
      ++it;
    }
  }
  checkErrors();
  // Counted per frame from here on: uploads happen in `drawQuad`.
  lastUploads_ = uploads_;
  uploads_ = 0;
}

// GL may hold several error flags and hands out one per call, hence the loop. Release builds skip
// the query, so glErrors_ counts only in builds without NDEBUG.
void GlesRenderer::checkErrors() {
#ifndef NDEBUG
  if (program_ == 0) return;
  for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
    ++glErrors_;
    log("GlesRenderer: %s (0x%04x) in frame %llu", errorName(error), static_cast<unsigned>(error),
        static_cast<unsigned long long>(frame_));
  }
#endif
}

// Returns tightly packed RGBA with the top row first, or an empty vector when nothing has been
// drawn since the GL objects were last built or lost.
std::vector<std::uint8_t> GlesRenderer::readPixels() const {
  if ((target_ == Target::Offscreen && framebuffer_ == 0) || !drawnOnce_) {
    log("GlesRenderer: no frame to read");
    return {};
  }
  const auto rowBytes = static_cast<std::size_t>(width_) * 4;
  std::vector<std::uint8_t> bottomUp(rowBytes * static_cast<std::size_t>(height_));
  glBindFramebuffer(GL_FRAMEBUFFER, target_ == Target::Offscreen ? framebuffer_ : 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
  // GL's rows start at the bottom.
  std::vector<std::uint8_t> rgba(bottomUp.size());
  // With three rows, output row 0 comes from GL's row 2 and row 2 from row 0.
  for (int y = 0; y < height_; ++y) {
    std::memcpy(rgba.data() + static_cast<std::size_t>(y) * rowBytes,
                bottomUp.data() + static_cast<std::size_t>(height_ - 1 - y) * rowBytes, rowBytes);
  }
  return rgba;
}

// Counts the names this renderer holds, without asking GL, so it works without a current context
// and reports zeros after `contextLost`.
GlesObjectCounts GlesRenderer::getObjectCounts() const {
  GlesObjectCounts counts;
  for (const auto& [key, entry] : textures_)
    counts.textures += entry.name != 0 ? 1 : 0;
  counts.textures += (colourTexture_ != 0 ? 1 : 0) + (lookupTexture_ != 0 ? 1 : 0);
  counts.buffers = (vertexBuffer_ != 0 ? 1 : 0) + (indexBuffer_ != 0 ? 1 : 0);
  counts.framebuffers = framebuffer_ != 0 ? 1 : 0;
  counts.programs = program_ != 0 ? 1 : 0;
  counts.shaders = (vertexShader_ != 0 ? 1 : 0) + (fragmentShader_ != 0 ? 1 : 0);
  return counts;
}

// Needs the context that made the objects to be current, which therefore also holds for the
// destructor. It ends in `contextLost`, so no deleted name stays behind to be used again.
void GlesRenderer::deleteGlObjects() {
  for (auto& [key, entry] : textures_) {
    if (entry.name != 0) glDeleteTextures(1, &entry.name);
  }
  textures_.clear();
  if (colourTexture_ != 0) glDeleteTextures(1, &colourTexture_);
  if (lookupTexture_ != 0) glDeleteTextures(1, &lookupTexture_);
  if (framebuffer_ != 0) glDeleteFramebuffers(1, &framebuffer_);
  if (vertexBuffer_ != 0) glDeleteBuffers(1, &vertexBuffer_);
  if (indexBuffer_ != 0) glDeleteBuffers(1, &indexBuffer_);
  if (program_ != 0) {
    // A program in use is only marked for deletion, and its shaders with it.
    glUseProgram(0);
    glDeleteProgram(program_);
  }
  if (vertexShader_ != 0) glDeleteShader(vertexShader_);
  if (fragmentShader_ != 0) glDeleteShader(fragmentShader_);
  contextLost();
}

// Makes no GL call: once the context is gone its names mean nothing, and in a new context the same
// numbers could belong to other objects. With the cache emptied, textures are uploaded again when
// next drawn.
void GlesRenderer::contextLost() {
  textures_.clear();
  vertices_.clear();
  batches_.clear();
  program_ = vertexShader_ = fragmentShader_ = 0;
  vertexBuffer_ = indexBuffer_ = 0;
  framebuffer_ = colourTexture_ = lookupTexture_ = 0;
  // Back to 0 together with the texture name, so the next upload allocates storage before filling
  // it.
  lookupRows_ = 0;
  lookup_.clear();
  quads_ = 0;
  framebufferWidth_ = framebufferHeight_ = 0;
  setupFailed_ = false;
  drawnOnce_ = false;
}

} // namespace engine
