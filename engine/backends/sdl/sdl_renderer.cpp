#include "sdl/sdl_renderer.h"

#include "engine/log.h"

#include <SDL.h>
#include <algorithm>
#include <array>
#include <cmath>

namespace engine {

namespace {

constexpr int kQuadIndices[6] = {0, 1, 2, 0, 2, 3};

std::uint8_t scaledAlpha(std::uint8_t alpha, float globalAlpha) {
  const float value = static_cast<float>(alpha) * std::clamp(globalAlpha, 0.0F, 1.0F);
  return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0F, 255.0F)));
}

bool finite(const Quad& quad) {
  return std::all_of(std::begin(quad.corners), std::end(quad.corners),
                     [](Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

/// Texture coordinates for SDL's software triangle rasteriser on a copy padded by one texel
/// column and row. It truncates u * width to a whole texel and maps a triangle's texel range
/// [min, max] onto [min, max - 1]; adding one texel to the largest coordinate of each axis
/// gives the nearest-texel sampling of a GPU for the rectangular uv areas the engine draws.
std::array<Vec2, 4> softwareTexCoords(const Vec2 (&uv)[4], int width, int height) {
  const auto w = static_cast<float>(width);
  const auto h = static_cast<float>(height);
  std::array<Vec2, 4> texel;
  for (std::size_t i = 0; i < 4; ++i) {
    texel[i] = {std::round(std::clamp(uv[i].x, 0.0F, 1.0F) * w),
                std::round(std::clamp(uv[i].y, 0.0F, 1.0F) * h)};
  }
  float maxX = texel[0].x;
  float maxY = texel[0].y;
  for (const Vec2& t : texel) {
    maxX = std::max(maxX, t.x);
    maxY = std::max(maxY, t.y);
  }
  std::array<Vec2, 4> out;
  for (std::size_t i = 0; i < 4; ++i) {
    const float x = texel[i].x + (texel[i].x == maxX ? 1.0F : 0.0F);
    const float y = texel[i].y + (texel[i].y == maxY ? 1.0F : 0.0F);
    // Half a texel in, so SDL's truncation lands on the intended whole texel; the far edge
    // is exact already and must not pass 1.
    out[i] = {x > w ? 1.0F : (x + 0.5F) / (w + 1), y > h ? 1.0F : (y + 0.5F) / (h + 1)};
  }
  return out;
}

int texelOf(float coordinate, int size) {
  return static_cast<int>(
      std::lround(std::clamp(coordinate, 0.0F, 1.0F) * static_cast<float>(size)));
}

} // namespace

SdlRenderer::SdlRenderer(SDL_Renderer* renderer) : sdl_(renderer) {
  SDL_RendererInfo info{};
  software_ = SDL_GetRendererInfo(sdl_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
  SDL_SetRenderDrawBlendMode(sdl_, SDL_BLENDMODE_BLEND);
}

SdlRenderer::~SdlRenderer() {
  for (auto& [key, entry] : cache_) {
    if (entry.sdlTexture != nullptr) SDL_DestroyTexture(entry.sdlTexture);
  }
}

void SdlRenderer::beginFrame(Size visibleSize) {
  batch_.clear();
  indices_.clear();
  batchTexture_ = nullptr;

  int width = 0;
  int height = 0;
  if (SDL_GetRendererOutputSize(sdl_, &width, &height) != 0) {
    log("SdlRenderer: no output size: %s", SDL_GetError());
  }
  outputHeight_ = static_cast<float>(height);
  scale_ = visibleSize.width > 0 ? static_cast<float>(width) / visibleSize.width : 1.0F;
  // Centred vertically like the engine's view, so touches and pixels agree when the rounded-up
  // visible height overshoots the output by a fraction of a unit.
  offsetY_ = (outputHeight_ - visibleSize.height * scale_) / 2;

  SDL_SetRenderDrawColor(sdl_, clearColor_.r, clearColor_.g, clearColor_.b, clearColor_.a);
  SDL_SetRenderDrawBlendMode(sdl_, SDL_BLENDMODE_NONE);
  SDL_RenderClear(sdl_);
  SDL_SetRenderDrawBlendMode(sdl_, SDL_BLENDMODE_BLEND);
}

Vec2 SdlRenderer::toPixels(Vec2 designPoint) const {
  return {designPoint.x * scale_, outputHeight_ - (designPoint.y * scale_ + offsetY_)};
}

void SdlRenderer::drawQuad(const Quad& quad) {
  const std::uint8_t alpha = scaledAlpha(quad.color.a, getGlobalAlpha());
  if (alpha == 0 || !finite(quad)) return;

  const CacheEntry* entry = nullptr;
  if (quad.texture != nullptr) {
    entry = entryFor(*quad.texture);
    if (entry == nullptr) return;
  }

  std::array<Vertex, 4> corners;
  for (std::size_t i = 0; i < 4; ++i) {
    Vec2 p = toPixels(quad.corners[i]);
    // Rounding puts axis-aligned edges where a pixel-centre rule would; SDL would truncate.
    if (software_) p = {std::round(p.x), std::round(p.y)};
    corners[i] = {p.x,          p.y,   quad.color.r, quad.color.g,
                  quad.color.b, alpha, quad.uv[i].x, quad.uv[i].y};
  }
  if (software_ && blitUpright(quad, entry, corners)) return;

  SDL_Texture* texture = entry != nullptr ? entry->sdlTexture : nullptr;
  if (texture != batchTexture_) {
    flush();
    batchTexture_ = texture;
  }
  if (!software_) {
    const int first = static_cast<int>(batch_.size());
    batch_.insert(batch_.end(), corners.begin(), corners.end());
    for (int index : kQuadIndices)
      indices_.push_back(first + index);
    return;
  }
  if (entry != nullptr) {
    const std::array<Vec2, 4> uv = softwareTexCoords(quad.uv, entry->width, entry->height);
    for (std::size_t i = 0; i < 4; ++i) {
      corners[i].u = uv[i].x;
      corners[i].v = uv[i].y;
    }
  }
  // Unshared vertices: SDL's software renderer turns two triangles sharing an edge into a
  // rectangle blit that assumes u runs along x, which smears a quarter-turned texture.
  for (int index : kQuadIndices) {
    batch_.push_back(corners[static_cast<std::size_t>(index)]);
    indices_.push_back(static_cast<int>(batch_.size()) - 1);
  }
}

bool SdlRenderer::blitUpright(const Quad& quad, const CacheEntry* entry,
                              const std::array<Vertex, 4>& c) {
  // Edges 0-1 and 2-3 level with 1-2 and 3-0 upright, or the other way round; along a level
  // edge v must not change and along an upright one u must not, or the texture is turned.
  const bool levelFirst = c[0].y == c[1].y && c[2].y == c[3].y && c[1].x == c[2].x &&
                          c[3].x == c[0].x && c[0].v == c[1].v && c[2].v == c[3].v &&
                          c[1].u == c[2].u && c[3].u == c[0].u;
  const bool uprightFirst = c[0].x == c[1].x && c[2].x == c[3].x && c[1].y == c[2].y &&
                            c[3].y == c[0].y && c[0].u == c[1].u && c[2].u == c[3].u &&
                            c[1].v == c[2].v && c[3].v == c[0].v;
  if (!levelFirst && !uprightFirst) return false;

  const float minX = std::min({c[0].x, c[1].x, c[2].x, c[3].x});
  const float maxX = std::max({c[0].x, c[1].x, c[2].x, c[3].x});
  const float minY = std::min({c[0].y, c[1].y, c[2].y, c[3].y});
  const float maxY = std::max({c[0].y, c[1].y, c[2].y, c[3].y});
  const SDL_Rect dst{static_cast<int>(minX), static_cast<int>(minY), static_cast<int>(maxX - minX),
                     static_cast<int>(maxY - minY)};
  if (dst.w <= 0 || dst.h <= 0) return true; // covers no pixel centre
  flush();
  const Color4B& tint = quad.color;
  const std::uint8_t alpha = c[0].a;
  if (entry == nullptr) {
    SDL_SetRenderDrawColor(sdl_, tint.r, tint.g, tint.b, alpha);
    SDL_RenderFillRect(sdl_, &dst);
    return true;
  }

  float uLeft = 0, uRight = 0, vTop = 0, vBottom = 0;
  for (const Vertex& v : c) {
    (v.x == minX ? uLeft : uRight) = v.u;
    (v.y == minY ? vTop : vBottom) = v.v;
  }
  const int x0 = texelOf(std::min(uLeft, uRight), entry->width);
  const int x1 = texelOf(std::max(uLeft, uRight), entry->width);
  const int y0 = texelOf(std::min(vTop, vBottom), entry->height);
  const int y1 = texelOf(std::max(vTop, vBottom), entry->height);
  if (x1 <= x0 || y1 <= y0) return true; // an empty region of the texture shows nothing
  const SDL_Rect src{x0, y0, x1 - x0, y1 - y0};
  const int flip =
      (uLeft > uRight ? SDL_FLIP_HORIZONTAL : 0) | (vTop > vBottom ? SDL_FLIP_VERTICAL : 0);

  SDL_SetTextureColorMod(entry->sdlTexture, tint.r, tint.g, tint.b);
  SDL_SetTextureAlphaMod(entry->sdlTexture, alpha);
  const int result = flip == 0 ? SDL_RenderCopy(sdl_, entry->sdlTexture, &src, &dst)
                               : SDL_RenderCopyEx(sdl_, entry->sdlTexture, &src, &dst, 0, nullptr,
                                                  static_cast<SDL_RendererFlip>(flip));
  if (result != 0) log("SdlRenderer: blit failed: %s", SDL_GetError());
  return true;
}

void SdlRenderer::flush() {
  if (indices_.empty()) return;
  if (batchTexture_ != nullptr) {
    // Vertex colours carry the tint here; clear what a blit of the same texture left behind.
    SDL_SetTextureColorMod(batchTexture_, 255, 255, 255);
    SDL_SetTextureAlphaMod(batchTexture_, 255);
  }
  const Vertex* v = batch_.data();
  if (SDL_RenderGeometryRaw(sdl_, batchTexture_, &v->x, sizeof(Vertex),
                            reinterpret_cast<const SDL_Color*>(&v->r), sizeof(Vertex), &v->u,
                            sizeof(Vertex), static_cast<int>(batch_.size()), indices_.data(),
                            static_cast<int>(indices_.size()), sizeof(int)) != 0) {
    log("SdlRenderer: drawing %zu quads failed: %s", indices_.size() / 6, SDL_GetError());
  }
  batch_.clear();
  indices_.clear();
}

void SdlRenderer::endFrame() {
  flush();
  batchTexture_ = nullptr;
  ++frame_;
  evictStale();
  // A software renderer on a plain surface has no window to present to.
  if (SDL_RenderGetWindow(sdl_) != nullptr) SDL_RenderPresent(sdl_);
}

const SdlRenderer::CacheEntry* SdlRenderer::entryFor(const Texture& texture) {
  auto found = cache_.find(&texture);
  if (found == cache_.end()) {
    CacheEntry entry;
    // Textures are only ever handed out as mutable objects; the quad just does not need to
    // change it.
    entry.texture = const_cast<Texture*>(&texture);
    found = cache_.emplace(&texture, std::move(entry)).first;
    upload(found->second);
  } else if (found->second.generation != texture.getGeneration()) {
    upload(found->second);
  }
  found->second.lastUsedFrame = frame_;
  return found->second.sdlTexture != nullptr ? &found->second : nullptr;
}

bool SdlRenderer::upload(CacheEntry& entry) {
  // Queued quads may still sample the old pixels.
  flush();
  const Texture& texture = *entry.texture;
  entry.generation = texture.getGeneration();
  const int width = texture.getWidth();
  const int height = texture.getHeight();
  if (entry.sdlTexture != nullptr && (entry.width != width || entry.height != height)) {
    if (batchTexture_ == entry.sdlTexture) batchTexture_ = nullptr;
    SDL_DestroyTexture(entry.sdlTexture);
    entry.sdlTexture = nullptr;
  }
  if (width <= 0 || height <= 0) {
    log("SdlRenderer: texture %s is empty (%dx%d); its quads are skipped",
        texture.getName().c_str(), width, height);
    return false;
  }
  const int pad = software_ ? 1 : 0;
  if (entry.sdlTexture == nullptr) {
    entry.sdlTexture = SDL_CreateTexture(sdl_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC,
                                         width + pad, height + pad);
    if (entry.sdlTexture == nullptr) {
      log("SdlRenderer: cannot create texture %s (%dx%d): %s; its quads are skipped",
          texture.getName().c_str(), width, height, SDL_GetError());
      return false;
    }
    entry.width = width;
    entry.height = height;
    SDL_SetTextureBlendMode(entry.sdlTexture, SDL_BLENDMODE_BLEND);
  }

  const std::vector<std::uint8_t>& pixels = texture.getPixels();
  int result = 0;
  if (pad == 0) {
    result = SDL_UpdateTexture(entry.sdlTexture, nullptr, pixels.data(), width * 4);
  } else {
    // The padding repeats the last column and row; it is reached only by rounding.
    const auto rowBytes = static_cast<std::size_t>(width) * 4;
    const std::size_t paddedRow = rowBytes + 4;
    std::vector<std::uint8_t> padded(paddedRow * static_cast<std::size_t>(height + 1));
    for (int y = 0; y <= height; ++y) {
      const std::uint8_t* src =
          pixels.data() + static_cast<std::size_t>(std::min(y, height - 1)) * rowBytes;
      std::uint8_t* dst = padded.data() + static_cast<std::size_t>(y) * paddedRow;
      std::copy(src, src + rowBytes, dst);
      std::copy(src + rowBytes - 4, src + rowBytes, dst + rowBytes);
    }
    result =
        SDL_UpdateTexture(entry.sdlTexture, nullptr, padded.data(), static_cast<int>(paddedRow));
  }
  if (result != 0) {
    log("SdlRenderer: cannot upload texture %s: %s", texture.getName().c_str(), SDL_GetError());
  }
  ++uploads_;
  return true;
}

void SdlRenderer::evictStale() {
  for (auto it = cache_.begin(); it != cache_.end();) {
    CacheEntry& entry = it->second;
    // A count of one means the cache is the last owner: nobody can draw it again.
    const bool orphaned = entry.texture->getReferenceCount() == 1;
    const bool unused = frame_ - entry.lastUsedFrame > kEvictAfterFrames;
    if (orphaned || unused) {
      if (entry.sdlTexture != nullptr) SDL_DestroyTexture(entry.sdlTexture);
      it = cache_.erase(it);
    } else {
      ++it;
    }
  }
}

} // namespace engine
