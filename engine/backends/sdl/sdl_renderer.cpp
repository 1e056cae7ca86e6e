#include "sdl/sdl_renderer.h"

#include "engine/log.h"
#include "software/pixel_rows.h"

#include <SDL.h>

namespace engine {

namespace {

/// Outputs whose pixels are the framebuffer's with red and blue swapped (the padding byte of
/// RGB888 takes the alpha, which the display ignores).
bool swapsRedBlue(Uint32 format) {
  return format == SDL_PIXELFORMAT_BGRA32 ||
         (format == SDL_PIXELFORMAT_RGB888 && SDL_BYTEORDER == SDL_LIL_ENDIAN);
}

} // namespace

SdlRenderer::SdlRenderer(SDL_Window* window) : window_(window) {
  frame_.setIncremental(true);
  frame_.setKeptPictureBytes(SoftwareRenderer::kWindowKeptPictureBytes);
}

SdlRenderer::SdlRenderer(SDL_Surface* surface) : surface_(surface) { frame_.setIncremental(true); }

SdlRenderer::~SdlRenderer() = default;

SDL_Surface* SdlRenderer::output() {
  if (window_ == nullptr) return surface_;
  // SDL keeps the surface until the window changes size, then makes a new one here.
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr && !surfaceErrorLogged_) {
    surfaceErrorLogged_ = true;
    log("SdlRenderer: the window has no surface (%s); nothing is shown", SDL_GetError());
  }
  if (surface != nullptr) surfaceErrorLogged_ = false;
  return surface;
}

void SdlRenderer::beginFrame(Size visibleSize) {
  SDL_Surface* surface = output();
  const int width = surface != nullptr ? surface->w : 0;
  const int height = surface != nullptr ? surface->h : 0;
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
  SDL_Surface* surface = output();
  if (surface == nullptr || frame_.getWidth() != surface->w || frame_.getHeight() != surface->h) {
    return;
  }
  if (surface != shown_) {
    repaint();
    return;
  }
  if (!frame_.getDamage().empty()) present(surface, frame_.getDamage());
}

void SdlRenderer::repaint() {
  SDL_Surface* surface = output();
  shown_ = nullptr;
  if (surface == nullptr || frame_.getWidth() == 0 || frame_.getWidth() != surface->w ||
      frame_.getHeight() != surface->h) {
    return;
  }
  present(surface, {PixelRect{0, 0, frame_.getWidth(), frame_.getHeight()}});
}

void SdlRenderer::present(SDL_Surface* surface, const std::vector<PixelRect>& rects) {
  const bool locked = SDL_MUSTLOCK(surface);
  if (locked && SDL_LockSurface(surface) != 0) {
    log("SdlRenderer: cannot lock the output: %s", SDL_GetError());
    return;
  }
  const std::uint8_t* pixels = frame_.getPixels().data();
  const int pitch = frame_.getWidth() * 4;
  std::vector<SDL_Rect> updated;
  updated.reserve(rects.size());
  bool failed = false;
  for (const PixelRect& rect : rects) {
    const std::uint8_t* src = pixels + static_cast<std::size_t>(rect.y) * pitch + rect.x * 4;
    auto* dst = static_cast<std::uint8_t*>(surface->pixels) +
                static_cast<std::size_t>(rect.y) * surface->pitch +
                static_cast<std::size_t>(rect.x) * surface->format->BytesPerPixel;
    // Byte order R, G, B, A is the framebuffer's; the output's is whatever the display wants.
    // The usual one is copied here at memory speed; SDL's general converter costs several
    // times as much a pixel.
    if (swapsRedBlue(surface->format->format)) {
      for (int y = 0; y < rect.height; ++y) {
        pixels::copyRowSwappingRedBlue(
            dst + static_cast<std::size_t>(y) * surface->pitch,
            reinterpret_cast<const pixels::Pixel*>(src + static_cast<std::size_t>(y) * pitch),
            rect.width);
      }
    } else if (SDL_ConvertPixels(rect.width, rect.height, SDL_PIXELFORMAT_RGBA32, src, pitch,
                                 surface->format->format, dst, surface->pitch) != 0) {
      failed = true;
      continue;
    }
    updated.push_back({rect.x, rect.y, rect.width, rect.height});
    presentedPixels_ += static_cast<std::uint64_t>(rect.area());
  }
  if (locked) SDL_UnlockSurface(surface);
  if (failed) log("SdlRenderer: cannot copy the frame onto the output: %s", SDL_GetError());
  if (updated.empty()) return;
  if (window_ != nullptr && SDL_UpdateWindowSurfaceRects(window_, updated.data(),
                                                         static_cast<int>(updated.size())) != 0) {
    log("SdlRenderer: cannot present the frame: %s", SDL_GetError());
    return;
  }
  shown_ = surface;
  ++presents_;
}

} // namespace engine
