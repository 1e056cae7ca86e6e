#include "sdl/sdl_renderer.h"

#include <SDL.h>
#include <algorithm>
#include <cmath>

#include "engine/log.h"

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

} // namespace

SdlRenderer::SdlRenderer(SDL_Renderer* renderer) : sdl_(renderer) {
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

  SDL_Texture* texture = nullptr;
  if (quad.texture != nullptr) {
    texture = textureFor(*quad.texture);
    if (texture == nullptr) return;
  }
  if (texture != batchTexture_) {
    flush();
    batchTexture_ = texture;
  }

  const int first = static_cast<int>(batch_.size());
  for (int i = 0; i < 4; ++i) {
    const Vec2 p = toPixels(quad.corners[i]);
    batch_.push_back({p.x, p.y, quad.color.r, quad.color.g, quad.color.b, alpha, quad.uv[i].x,
                      quad.uv[i].y});
  }
  for (int index : kQuadIndices) indices_.push_back(first + index);
}

void SdlRenderer::flush() {
  if (indices_.empty()) return;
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

SDL_Texture* SdlRenderer::textureFor(const Texture& texture) {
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
  return found->second.sdlTexture;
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
  if (entry.sdlTexture == nullptr) {
    entry.sdlTexture =
        SDL_CreateTexture(sdl_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, width, height);
    if (entry.sdlTexture == nullptr) {
      log("SdlRenderer: cannot create texture %s (%dx%d): %s; its quads are skipped",
          texture.getName().c_str(), width, height, SDL_GetError());
      return false;
    }
    entry.width = width;
    entry.height = height;
    SDL_SetTextureBlendMode(entry.sdlTexture, SDL_BLENDMODE_BLEND);
  }
  if (SDL_UpdateTexture(entry.sdlTexture, nullptr, texture.getPixels().data(), width * 4) != 0) {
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
