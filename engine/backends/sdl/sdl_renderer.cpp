#include "sdl/sdl_renderer.h"

#include "engine/log.h"

#include <SDL.h>

namespace engine {

SdlRenderer::SdlRenderer(SDL_Renderer* renderer) : sdl_(renderer) {}

SdlRenderer::~SdlRenderer() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
}

void SdlRenderer::beginFrame(Size visibleSize) {
  int width = 0;
  int height = 0;
  if (SDL_GetRendererOutputSize(sdl_, &width, &height) != 0) {
    log("SdlRenderer: no output size: %s", SDL_GetError());
    width = height = 0;
  }
  if ((width != frame_.getWidth() || height != frame_.getHeight()) &&
      !frame_.resize(width, height)) {
    // An output beyond the rasteriser's limits shows nothing rather than a stale frame.
    frame_.resize(0, 0);
  }
  frame_.beginFrame(visibleSize);
}

void SdlRenderer::drawQuad(const Quad& quad) {
  // The global alpha is a plain field of the base class, set on this object by the stage.
  frame_.setGlobalAlpha(getGlobalAlpha());
  frame_.drawQuad(quad);
}

void SdlRenderer::endFrame() {
  frame_.endFrame();
  if (frame_.getWidth() == 0 || frame_.getHeight() == 0 || !ensureTexture()) return;
  if (SDL_UpdateTexture(texture_, nullptr, frame_.getPixels().data(), frame_.getWidth() * 4) != 0 ||
      SDL_RenderCopy(sdl_, texture_, nullptr, nullptr) != 0) {
    log("SdlRenderer: cannot present the frame: %s", SDL_GetError());
    return;
  }
  ++presents_;
  // A software renderer on a plain surface has no window to present to.
  if (SDL_RenderGetWindow(sdl_) != nullptr) SDL_RenderPresent(sdl_);
}

bool SdlRenderer::ensureTexture() {
  const int width = frame_.getWidth();
  const int height = frame_.getHeight();
  if (texture_ != nullptr && textureWidth_ == width && textureHeight_ == height) return true;
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  textureWidth_ = textureHeight_ = 0;
  // Byte order R, G, B, A: the framebuffer's own, so the upload is a plain copy.
  texture_ =
      SDL_CreateTexture(sdl_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, width, height);
  if (texture_ == nullptr) {
    if (width != refusedWidth_ || height != refusedHeight_) {
      log("SdlRenderer: cannot create a %dx%d streaming texture: %s; nothing is shown", width,
          height, SDL_GetError());
      refusedWidth_ = width;
      refusedHeight_ = height;
    }
    return false;
  }
  textureWidth_ = width;
  textureHeight_ = height;
  // The frame replaces the output whole; its alpha has nothing to blend with.
  SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
  return true;
}

} // namespace engine
