#pragma once

// Offscreen SDL software rendering target.
// Supports: drawing with the same SdlRenderer as the window into a w x h RGBA surface through
//   SDL's software renderer (no display, no GPU, no SDL_Init needed), reading the pixels back
//   as straight RGBA rows, saving them as a PNG (engine::writePng).
// Does not support: resizing after creation, vsync or presenting, more than 8192 pixels a side.

#include "sdl/sdl_renderer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SDL_Surface;
struct SDL_Renderer;

namespace engine {

/// A picture the engine can render into, for screenshots, golden tests and benchmarks.
/// Main thread only.
class SoftwareTarget {
public:
  /// Null, with a log line, when a side is not in 1..8192 or SDL cannot make the surface.
  static std::unique_ptr<SoftwareTarget> create(int width, int height);
  ~SoftwareTarget();
  SoftwareTarget(const SoftwareTarget&) = delete;
  SoftwareTarget& operator=(const SoftwareTarget&) = delete;

  /// Draws into this target; lives as long as the target.
  [[nodiscard]] SdlRenderer& renderer() { return *renderer_; }
  /// Pixels.
  [[nodiscard]] int getWidth() const { return width_; }
  [[nodiscard]] int getHeight() const { return height_; }
  /// width * height * 4 bytes, straight RGBA, rows top first; call after `endFrame`.
  [[nodiscard]] std::vector<std::uint8_t> readPixels() const;
  /// False, with a log line, when the file cannot be written.
  bool savePng(const std::string& path) const;

private:
  SoftwareTarget() = default;

  int width_ = 0;
  int height_ = 0;
  SDL_Surface* surface_ = nullptr;
  SDL_Renderer* sdl_ = nullptr;
  /// Destroyed before `sdl_`, since it owns SDL textures of that renderer.
  std::unique_ptr<SdlRenderer> renderer_;
};

} // namespace engine
