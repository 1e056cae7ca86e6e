/*
 * Builds an SDL surface in memory, a software renderer that draws into it and the engine's own
 * renderer on top, then hands the picture back as RGBA bytes or a PNG. Each layer uses the one
 * below, so create builds them upwards and the destructor takes them down in reverse.
 */
#include "sdl/software_target.h"

#include "engine/image.h"
#include "engine/log.h"

#include <SDL.h>

namespace engine {

std::unique_ptr<SoftwareTarget> SoftwareTarget::create(int width, int height) {
  if (width <= 0 || height <= 0 || width > kMaxImageDimension || height > kMaxImageDimension) {
    log("SoftwareTarget: size %dx%d out of range 1..%d", width, height, kMaxImageDimension);
    return nullptr;
  }
  // Owned from here on, so an early return below lets the destructor free whatever was already
  // made; its null checks serve these half-built targets.
  std::unique_ptr<SoftwareTarget> target(new SoftwareTarget());
  target->width_ = width;
  target->height_ = height;
  // ARGB8888 is the layout SDL's blitters are fastest on; readPixels converts to RGBA.
  target->surface_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
  if (target->surface_ == nullptr) {
    log("SoftwareTarget: cannot create a %dx%d surface: %s", width, height, SDL_GetError());
    return nullptr;
  }
  target->sdl_ = SDL_CreateSoftwareRenderer(target->surface_);
  if (target->sdl_ == nullptr) {
    log("SoftwareTarget: cannot create the software renderer: %s", SDL_GetError());
    return nullptr;
  }
  target->renderer_ = std::make_unique<SdlRenderer>(target->sdl_);
  return target;
}

SoftwareTarget::~SoftwareTarget() {
  renderer_.reset();
  if (sdl_ != nullptr) SDL_DestroyRenderer(sdl_);
  if (surface_ != nullptr) SDL_FreeSurface(surface_);
}

std::vector<std::uint8_t> SoftwareTarget::readPixels() const {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width_) * height_ * 4);
  // The pitch of width_ * 4 packs the rows without padding, matching the buffer's size.
  if (SDL_RenderReadPixels(sdl_, nullptr, SDL_PIXELFORMAT_RGBA32, rgba.data(), width_ * 4) != 0) {
    log("SoftwareTarget: cannot read pixels: %s", SDL_GetError());
    // A failed read may have written some rows; the caller gets zeros throughout instead.
    std::fill(rgba.begin(), rgba.end(), std::uint8_t{0});
  }
  return rgba;
}

bool SoftwareTarget::savePng(const std::string& path) const {
  const std::vector<std::uint8_t> rgba = readPixels();
  return writePng(path, width_, height_, rgba);
}

} // namespace engine
