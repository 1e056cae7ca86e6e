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

constexpr const char* kVertexShader = R"(
attribute vec2 a_position;
attribute vec4 a_origin;
attribute vec4 a_head;
attribute vec4 a_rest;
attribute vec4 a_base;
attribute vec4 a_region;
attribute float a_unit;
attribute vec4 a_color;
uniform vec2 u_viewport;
varying vec4 v_origin;
varying vec4 v_head;
varying vec4 v_rest;
varying vec4 v_base;
varying vec4 v_region;
varying float v_unit;
varying vec4 v_color;
void main() {
  // Positions come in framebuffer pixels, y down from the top row.
  gl_Position = vec4(a_position.x * 2.0 / u_viewport.x - 1.0,
                     1.0 - a_position.y * 2.0 / u_viewport.y, 0.0, 1.0);
  v_origin = a_origin;
  v_head = a_head;
  v_rest = a_rest;
  v_base = a_base;
  v_region = a_region;
  v_unit = a_unit;
  v_color = a_color;
}
)";

/// The head of the fragment shader; the unit selection follows, one branch per texture unit
/// (ES 2.0 indexes samplers by constants only).
constexpr const char* kFragmentShaderHead = R"(
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
uniform vec2 u_viewport;
varying vec4 v_origin;
varying vec4 v_head;
varying vec4 v_rest;
varying vec4 v_base;
varying vec4 v_region;
varying float v_unit;
varying vec4 v_color;
)";

/// Attribute locations, bound before linking: eight, as many as ES 2.0 promises.
enum Attribute : GLuint { kPosition, kOrigin, kHead, kRest, kBase, kRegion, kUnit, kColor };

std::string fragmentShader(int units) {
  std::string source = kFragmentShaderHead;
  for (int i = 0; i < units; ++i)
    source += "uniform sampler2D u_texture" + std::to_string(i) + ";\n";
  // The texel under the pixel centre, clamped to the quad's region as the software renderer
  // does, then sampled at its centre: nearest sampling that never reaches an atlas neighbour.
  source += "void main() {\n"
            "  if (v_unit < -0.5) { gl_FragColor = v_color; return; }\n"
            // Whole pixels from the origin: exact, and so are their products with the heads.
            "  vec2 pixel = vec2(gl_FragCoord.x, u_viewport.y - gl_FragCoord.y) - v_origin.xy;\n"
            "  vec2 head = vec2(dot(v_head.xy, pixel), dot(v_head.zw, pixel));\n"
            "  vec2 whole = floor(head);\n"
            "  vec2 rest = head - whole + v_origin.zw + vec2(dot(v_rest.xy, pixel),\n"
            "                                               dot(v_rest.zw, pixel));\n"
            "  vec2 texel = clamp(v_base.xy + whole + floor(rest), v_region.xy,\n"
            "                     v_region.zw - 1.0);\n"
            "  vec2 uv = (texel + 0.5) * v_base.zw;\n"
            "  vec4 colour;\n";
  for (int i = 0; i < units; ++i) {
    const std::string n = std::to_string(i);
    source += std::string(i == 0 ? "  if" : "  else if") + " (v_unit < " + n +
              ".5) colour = texture2D(u_texture" + n + ", uv);\n";
  }
  source += "  else colour = vec4(0.0);\n"
            "  gl_FragColor = colour * v_color;\n"
            "}\n";
  return source;
}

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

TexelRange texelRegion(double lowTexel, double highTexel, int size) {
  int begin = static_cast<int>(std::clamp(std::round(lowTexel), 0.0, static_cast<double>(size)));
  begin = std::min(begin, size - 1);
  const int end = static_cast<int>(
      std::clamp(std::round(highTexel), static_cast<double>(begin + 1), static_cast<double>(size)));
  return {begin, end};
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

/// `step` rounded to a float of few significant bits: its products with whole pixel offsets
/// (up to kMaxImageDimension) are exact in floats.
float headOf(double step) {
  int exponent = 0;
  const double mantissa = std::frexp(step, &exponent);
  return static_cast<float>(std::ldexp(std::round(std::ldexp(mantissa, 10)), exponent - 10));
}

/// Texel coordinates as an affine function of pixel coordinates (pixel centres at k + 0.5).
struct TexelMap {
  double u0 = 0, dudx = 0, dudy = 0, v0 = 0, dvdx = 0, dvdy = 0;
};

/// The map taking pixels p[i] to texels t[i]; false when the points are in one line. The
/// software renderer's own arithmetic, so both sample the same texels.
bool texelMap(const double (&p)[3][2], const double (&t)[3][2], TexelMap& map) {
  const double d1x = p[1][0] - p[0][0];
  const double d1y = p[1][1] - p[0][1];
  const double d2x = p[2][0] - p[0][0];
  const double d2y = p[2][1] - p[0][1];
  const double det = d1x * d2y - d1y * d2x;
  if (!(std::abs(det) > 1e-12)) return false;
  const double du1 = t[1][0] - t[0][0];
  const double du2 = t[2][0] - t[0][0];
  const double dv1 = t[1][1] - t[0][1];
  const double dv2 = t[2][1] - t[0][1];
  map.dudx = (du1 * d2y - du2 * d1y) / det;
  map.dudy = (du2 * d1x - du1 * d2x) / det;
  map.dvdx = (dv1 * d2y - dv2 * d1y) / det;
  map.dvdy = (dv2 * d1x - dv1 * d2x) / det;
  map.u0 = t[0][0] - map.dudx * p[0][0] - map.dudy * p[0][1];
  map.v0 = t[0][1] - map.dvdx * p[0][0] - map.dvdy * p[0][1];
  return true;
}

/// An upright rectangle in pixels, with the corners on its left, right, top and bottom edges.
struct Box {
  double minX, maxX, minY, maxY;
  std::size_t left, right, top, bottom;
};

bool uprightBox(const double (&p)[4][2], Box& box) {
  const bool levelFirst =
      p[0][1] == p[1][1] && p[2][1] == p[3][1] && p[1][0] == p[2][0] && p[3][0] == p[0][0];
  const bool uprightFirst =
      p[0][0] == p[1][0] && p[2][0] == p[3][0] && p[1][1] == p[2][1] && p[3][1] == p[0][1];
  if (!levelFirst && !uprightFirst) return false;
  std::size_t left = 0, right = 0, top = 0, bottom = 0;
  for (std::size_t i = 1; i < 4; ++i) {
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
  if (p[0][1] == p[1][1]) {
    return uv[0].y == uv[1].y && uv[2].y == uv[3].y && uv[1].x == uv[2].x && uv[3].x == uv[0].x;
  }
  return uv[0].x == uv[1].x && uv[2].x == uv[3].x && uv[1].y == uv[2].y && uv[3].y == uv[0].y;
}

bool isParallelogram(const double (&p)[4][2]) {
  constexpr double kPixelSlack = 1e-3;
  return std::abs(p[0][0] + p[2][0] - p[1][0] - p[3][0]) < kPixelSlack &&
         std::abs(p[0][1] + p[2][1] - p[1][1] - p[3][1]) < kPixelSlack;
}

bool isParallelogram(const Vec2 (&uv)[4]) {
  constexpr double kUvSlack = 1e-6;
  return std::abs(double{uv[0].x} + uv[2].x - uv[1].x - uv[3].x) < kUvSlack &&
         std::abs(double{uv[0].y} + uv[2].y - uv[1].y - uv[3].y) < kUvSlack;
}

/// The triangles of a quad that is no parallelogram, as the software renderer splits it.
constexpr std::array<std::array<std::size_t, 3>, 2> kTriangles{{{0, 1, 2}, {0, 2, 3}}};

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

} // namespace

GlesRenderer::GlesRenderer(Target target) : target_(target) {}

GlesRenderer::~GlesRenderer() { deleteGlObjects(); }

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
    const auto* value = reinterpret_cast<const char*>(glGetString(name));
    return std::string(value != nullptr ? value : "?");
  };
  return text(GL_RENDERER) + " (" + text(GL_VERSION) + ")";
}

bool GlesRenderer::ensureGlObjects() {
  if (program_ != 0) return true;
  if (setupFailed_) return false;
  // Logged once: a context that cannot compile the shaders will not learn to.
  setupFailed_ = true;
  GLint units = 0;
  glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
  textureUnits_ = std::clamp(static_cast<int>(units), 1, kMaxBatchTextures);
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
  glBindAttribLocation(program_, kPosition, "a_position");
  glBindAttribLocation(program_, kOrigin, "a_origin");
  glBindAttribLocation(program_, kHead, "a_head");
  glBindAttribLocation(program_, kRest, "a_rest");
  glBindAttribLocation(program_, kBase, "a_base");
  glBindAttribLocation(program_, kRegion, "a_region");
  glBindAttribLocation(program_, kUnit, "a_unit");
  glBindAttribLocation(program_, kColor, "a_color");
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
  glUseProgram(program_);
  viewportUniform_ = glGetUniformLocation(program_, "u_viewport");
  for (int i = 0; i < textureUnits_; ++i) {
    glUniform1i(glGetUniformLocation(program_, ("u_texture" + std::to_string(i)).c_str()), i);
  }

  // Every quad is two triangles 0-1-2 and 0-2-3 of its corners, as the software renderer
  // splits one that is no parallelogram.
  std::vector<GLushort> indices(kMaxBatchQuads * 6);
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
  framebufferWidth_ = width_;
  framebufferHeight_ = height_;
  return true;
}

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
  ensureGlObjects();
}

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
  entry.lastUsedFrame = frame_;
  if (!fresh && entry.generation == texture.getGeneration()) {
    return entry.unusable ? nullptr : &entry;
  }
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

int GlesRenderer::unitFor(const CachedTexture* texture) {
  const auto quads = vertices_.size() / 4;
  if (!batches_.empty() && batches_.back().quadCount < kMaxBatchQuads) {
    Batch& batch = batches_.back();
    if (texture == nullptr) return -1;
    const auto at = std::find(batch.textures.begin(), batch.textures.end(), texture);
    if (at != batch.textures.end()) return static_cast<int>(at - batch.textures.begin());
    if (batch.textures.size() < static_cast<std::size_t>(textureUnits_)) {
      batch.textures.push_back(texture);
      return static_cast<int>(batch.textures.size()) - 1;
    }
  }
  Batch batch;
  batch.firstQuad = quads;
  if (texture != nullptr) batch.textures.push_back(texture);
  batches_.push_back(std::move(batch));
  return texture != nullptr ? 0 : -1;
}

void GlesRenderer::queueQuad(const double (&p)[4][2], const Vertex& paint,
                             const CachedTexture* texture) {
  const int unit = unitFor(texture);
  Vertex vertex = paint;
  vertex.unit = static_cast<float>(unit);
  for (const auto& corner : p) {
    vertex.x = static_cast<float>(corner[0]);
    vertex.y = static_cast<float>(corner[1]);
    vertices_.push_back(vertex);
  }
  ++batches_.back().quadCount;
}

void GlesRenderer::drawQuad(const Quad& quad) {
  const std::uint8_t alpha = scaledAlpha(quad.color.a, getGlobalAlpha());
  if (program_ == 0 || width_ <= 0 || height_ <= 0 || alpha == 0 || !finite(quad)) return;
  const CachedTexture* texture = nullptr;
  if (quad.texture != nullptr) {
    texture = textureFor(*quad.texture);
    if (texture == nullptr) return;
  }
  double p[4][2];
  for (std::size_t i = 0; i < 4; ++i) {
    p[i][0] = quad.corners[i].x * scale_ + offsetX_;
    p[i][1] = height_ - (quad.corners[i].y * scale_ + offsetY_);
  }
  Vertex paint{};
  paint.r = quad.color.r;
  paint.g = quad.color.g;
  paint.b = quad.color.b;
  paint.a = alpha;
  if (texture == nullptr) {
    queueQuad(p, paint, nullptr);
    return;
  }

  const double texW = texture->width;
  const double texH = texture->height;
  double t[4][2];
  for (std::size_t i = 0; i < 4; ++i) {
    t[i][0] = quad.uv[i].x * texW;
    t[i][1] = quad.uv[i].y * texH;
  }
  const auto [minU, maxU] = std::minmax({t[0][0], t[1][0], t[2][0], t[3][0]});
  const auto [minV, maxV] = std::minmax({t[0][1], t[1][1], t[2][1], t[3][1]});
  const TexelRange columns = texelRegion(minU, maxU, texture->width);
  const TexelRange rows = texelRegion(minV, maxV, texture->height);
  paint.x0 = static_cast<float>(columns.begin);
  paint.x1 = static_cast<float>(columns.end);
  paint.y0 = static_cast<float>(rows.begin);
  paint.y1 = static_cast<float>(rows.end);
  paint.invWidth = static_cast<float>(1.0 / texW);
  paint.invHeight = static_cast<float>(1.0 / texH);

  // The map is the software renderer's, computed in doubles as it computes it; the shader
  // evaluates it in floats from a pixel centre near the quad, where only small numbers meet.
  const auto setMap = [&paint](const TexelMap& map, double originX, double originY, double u,
                               double v) {
    paint.originX = static_cast<float>(originX);
    paint.originY = static_cast<float>(originY);
    paint.baseU = static_cast<float>(std::floor(u));
    paint.baseV = static_cast<float>(std::floor(v));
    paint.fractionU = static_cast<float>(u - std::floor(u));
    paint.fractionV = static_cast<float>(v - std::floor(v));
    const auto split = [](double step, float& head, float& rest) {
      head = headOf(step);
      rest = static_cast<float>(step - head);
    };
    split(map.dudx, paint.headUx, paint.restUx);
    split(map.dudy, paint.headUy, paint.restUy);
    split(map.dvdx, paint.headVx, paint.restVx);
    split(map.dvdy, paint.headVy, paint.restVy);
  };
  // The map at a pixel centre near the quad, as the software renderer sums it.
  const auto mapAt = [&setMap](const TexelMap& map, const double(&corner)[2]) {
    const double originX = std::floor(corner[0]) + 0.5;
    const double originY = std::floor(corner[1]) + 0.5;
    setMap(map, originX, originY, map.u0 + map.dudx * originX + map.dudy * originY,
           map.v0 + map.dvdx * originX + map.dvdy * originY);
  };
  Box box{};
  if (uprightBox(p, box) && textureUpright(quad.uv, p)) {
    // Upright boxes map columns and rows apart, from their left and top edges.
    TexelMap map;
    map.dudx = (t[box.right][0] - t[box.left][0]) / (box.maxX - box.minX);
    map.dvdy = (t[box.bottom][1] - t[box.top][1]) / (box.maxY - box.minY);
    const double originX = std::floor(box.minX) + 0.5;
    const double originY = std::floor(box.minY) + 0.5;
    setMap(map, originX, originY, t[box.left][0] + (originX - box.minX) * map.dudx,
           t[box.top][1] + (originY - box.minY) * map.dvdy);
    queueQuad(p, paint, texture);
    return;
  }
  if (isParallelogram(p) && isParallelogram(quad.uv)) {
    TexelMap map;
    const double pp[3][2] = {{p[0][0], p[0][1]}, {p[1][0], p[1][1]}, {p[3][0], p[3][1]}};
    const double tt[3][2] = {{t[0][0], t[0][1]}, {t[1][0], t[1][1]}, {t[3][0], t[3][1]}};
    if (!texelMap(pp, tt, map)) return;
    mapAt(map, p[0]);
    queueQuad(p, paint, texture);
    return;
  }
  // Two triangles, each with its own map as the software renderer draws them; each is a quad
  // whose last corner repeats its third.
  for (const auto& corners : kTriangles) {
    TexelMap map;
    double pp[3][2];
    double tt[3][2];
    for (std::size_t k = 0; k < 3; ++k) {
      pp[k][0] = p[corners[k]][0];
      pp[k][1] = p[corners[k]][1];
      tt[k][0] = t[corners[k]][0];
      tt[k][1] = t[corners[k]][1];
    }
    if (!texelMap(pp, tt, map)) continue;
    mapAt(map, p[corners[0]]);
    const double triangle[4][2] = {
        {pp[0][0], pp[0][1]}, {pp[1][0], pp[1][1]}, {pp[2][0], pp[2][1]}, {pp[2][0], pp[2][1]}};
    queueQuad(triangle, paint, texture);
  }
}

void GlesRenderer::endFrame() {
  drawCalls_ = 0;
  lastQuads_ = vertices_.size() / 4;
  if (program_ != 0 && width_ > 0 && height_ > 0 && ensureFramebuffer()) {
    glBindFramebuffer(GL_FRAMEBUFFER, target_ == Target::Offscreen ? framebuffer_ : 0);
    glViewport(0, 0, width_, height_);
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
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(program_);
    glUniform2f(viewportUniform_, static_cast<float>(width_), static_cast<float>(height_));
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices_.size() * sizeof(Vertex)),
                 vertices_.data(), GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
    for (const GLuint attribute : {kPosition, kOrigin, kHead, kRest, kBase, kRegion, kUnit, kColor})
      glEnableVertexAttribArray(attribute);
    for (const Batch& batch : batches_) {
      if (batch.quadCount == 0) continue;
      for (std::size_t unit = 0; unit < batch.textures.size(); ++unit) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, batch.textures[unit]->name);
      }
      // No base vertex in ES 2.0: each batch points the attributes at its own vertices.
      const auto base = static_cast<std::uintptr_t>(batch.firstQuad * 4 * sizeof(Vertex));
      const auto at = [base](std::size_t offset) {
        return reinterpret_cast<const void*>(base + offset); // NOLINT(performance-no-int-to-ptr)
      };
      constexpr auto stride = static_cast<GLsizei>(sizeof(Vertex));
      glVertexAttribPointer(kPosition, 2, GL_FLOAT, GL_FALSE, stride, at(offsetof(Vertex, x)));
      glVertexAttribPointer(kOrigin, 4, GL_FLOAT, GL_FALSE, stride, at(offsetof(Vertex, originX)));
      glVertexAttribPointer(kHead, 4, GL_FLOAT, GL_FALSE, stride, at(offsetof(Vertex, headUx)));
      glVertexAttribPointer(kRest, 4, GL_FLOAT, GL_FALSE, stride, at(offsetof(Vertex, restUx)));
      glVertexAttribPointer(kBase, 4, GL_FLOAT, GL_FALSE, stride, at(offsetof(Vertex, baseU)));
      glVertexAttribPointer(kRegion, 4, GL_FLOAT, GL_FALSE, stride, at(offsetof(Vertex, x0)));
      glVertexAttribPointer(kUnit, 1, GL_FLOAT, GL_FALSE, stride, at(offsetof(Vertex, unit)));
      glVertexAttribPointer(kColor, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, at(offsetof(Vertex, r)));
      glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(batch.quadCount * 6), GL_UNSIGNED_SHORT,
                     nullptr);
      ++drawCalls_;
    }
    glActiveTexture(GL_TEXTURE0);
    drawnOnce_ = true;
  }
  vertices_.clear();
  batches_.clear();
  ++frame_;
  for (auto it = textures_.begin(); it != textures_.end();) {
    // A count of one means this cache is the last owner: nobody can draw it again.
    const bool orphaned = it->second.texture->getReferenceCount() == 1;
    const bool unused = frame_ - it->second.lastUsedFrame > kEvictAfterFrames;
    if (orphaned || unused) {
      if (it->second.name != 0) glDeleteTextures(1, &it->second.name);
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

std::vector<std::uint8_t> GlesRenderer::readPixels() const {
  if (target_ != Target::Offscreen || framebuffer_ == 0 || !drawnOnce_) {
    log("GlesRenderer: no offscreen frame to read");
    return {};
  }
  const auto rowBytes = static_cast<std::size_t>(width_) * 4;
  std::vector<std::uint8_t> bottomUp(rowBytes * static_cast<std::size_t>(height_));
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
  // GL's rows start at the bottom.
  std::vector<std::uint8_t> rgba(bottomUp.size());
  for (int y = 0; y < height_; ++y) {
    std::memcpy(rgba.data() + static_cast<std::size_t>(y) * rowBytes,
                bottomUp.data() + static_cast<std::size_t>(height_ - 1 - y) * rowBytes, rowBytes);
  }
  return rgba;
}

GlesObjectCounts GlesRenderer::getObjectCounts() const {
  GlesObjectCounts counts;
  for (const auto& [key, entry] : textures_)
    counts.textures += entry.name != 0 ? 1 : 0;
  counts.textures += colourTexture_ != 0 ? 1 : 0;
  counts.buffers = (vertexBuffer_ != 0 ? 1 : 0) + (indexBuffer_ != 0 ? 1 : 0);
  counts.framebuffers = framebuffer_ != 0 ? 1 : 0;
  counts.programs = program_ != 0 ? 1 : 0;
  counts.shaders = (vertexShader_ != 0 ? 1 : 0) + (fragmentShader_ != 0 ? 1 : 0);
  return counts;
}

void GlesRenderer::deleteGlObjects() {
  for (auto& [key, entry] : textures_) {
    if (entry.name != 0) glDeleteTextures(1, &entry.name);
  }
  textures_.clear();
  if (colourTexture_ != 0) glDeleteTextures(1, &colourTexture_);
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

void GlesRenderer::contextLost() {
  textures_.clear();
  vertices_.clear();
  batches_.clear();
  program_ = vertexShader_ = fragmentShader_ = 0;
  vertexBuffer_ = indexBuffer_ = 0;
  framebuffer_ = colourTexture_ = 0;
  framebufferWidth_ = framebufferHeight_ = 0;
  setupFailed_ = false;
  drawnOnce_ = false;
}

} // namespace engine
