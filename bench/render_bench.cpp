// Software rendering of the board's worth of sprites: N = 300 textured 76 x 76 quads through
// the software rasteriser (on up to SoftwareRenderer::kMaxThreads threads) into an 800 x 1280
// framebuffer (and 400 x 640, the default window, at half scale), time per frame (the game
// aims at update plus render under 4 ms), plus what the window adds to present a frame. Build
// in Release:
//   cmake --preset release && cmake --build --preset release --target render_bench
//   build/release/bench/render_bench

#include "engine/log.h"
#include "engine/ref.h"
#include "engine/renderer.h"
#include "engine/texture.h"
#include "software/software_renderer.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#if QUOBI_HAVE_SDL
#include "sdl/sdl_renderer.h"

#include <SDL.h>
#endif

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 1280;
constexpr int kQuads = 300;
constexpr float kPiece = 76;
constexpr engine::Size kDesign{static_cast<float>(kWidth), static_cast<float>(kHeight)};

/// A round piece with a soft edge, so blending does real work on every edge pixel.
engine::RefPtr<engine::Texture> pieceTexture() {
  std::vector<std::uint8_t> rgba;
  const float radius = kPiece / 2;
  for (int y = 0; y < static_cast<int>(kPiece); ++y) {
    for (int x = 0; x < static_cast<int>(kPiece); ++x) {
      const float d =
          std::hypot(static_cast<float>(x) + 0.5F - radius, static_cast<float>(y) + 0.5F - radius);
      const float alpha = std::clamp((radius - d) * 64, 0.0F, 255.0F);
      rgba.insert(rgba.end(),
                  {static_cast<std::uint8_t>(40 + x * 2), 120, static_cast<std::uint8_t>(200 - y),
                   static_cast<std::uint8_t>(alpha)});
    }
  }
  return engine::Texture::create(static_cast<int>(kPiece), static_cast<int>(kPiece),
                                 std::move(rgba), "piece");
}

/// `kQuads` pieces on a 10-column grid filling the frame, each turned by `degrees`.
std::vector<engine::Quad> board(const engine::Texture* texture, float degrees) {
  std::vector<engine::Quad> quads;
  const double radians = degrees * std::numbers::pi / 180.0;
  const auto c = static_cast<float>(std::cos(radians));
  const auto s = static_cast<float>(std::sin(radians));
  for (int i = 0; i < kQuads; ++i) {
    const engine::Vec2 centre{2 + kPiece / 2 + static_cast<float>(i % 10) * 79.6F,
                              2 + kPiece / 2 + static_cast<float>((i / 10) % 16) * 79.6F};
    engine::Quad quad;
    quad.texture = texture;
    const engine::Vec2 offsets[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    const engine::Vec2 uv[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int k = 0; k < 4; ++k) {
      const engine::Vec2 d = offsets[k] * (kPiece / 2);
      quad.corners[k] = {centre.x + d.x * c + d.y * s, centre.y - d.x * s + d.y * c};
      quad.uv[k] = uv[k];
    }
    quads.push_back(quad);
  }
  return quads;
}

void renderFrames(benchmark::State& state, float degrees, int width, int height) {
  engine::Log::instance().setEcho(false);
  auto target = engine::SoftwareRenderer::create(width, height);
  if (!target) {
    state.SkipWithError("no framebuffer");
    return;
  }
  const auto texture = pieceTexture();
  const auto quads = board(texture.get(), degrees);
  for (auto _ : state) {
    target->beginFrame(kDesign);
    for (const engine::Quad& quad : quads)
      target->drawQuad(quad);
    target->endFrame();
    benchmark::DoNotOptimize(target->getPixels().data());
    benchmark::ClobberMemory();
  }
  state.counters["quads"] = kQuads;
  engine::AutoreleasePool::instance().drain();
}

/// Upright pieces: row loops with no per-pixel transform.
void BM_SoftwareRenderUpright(benchmark::State& state) { renderFrames(state, 0, kWidth, kHeight); }
/// Pieces turned by 15 degrees: edge tests and a texel map per pixel.
void BM_SoftwareRenderRotated(benchmark::State& state) { renderFrames(state, 15, kWidth, kHeight); }
/// Upright pieces at half scale into 400 x 640, as in the default window and the screenshots.
void BM_SoftwareRenderHalfScale(benchmark::State& state) {
  renderFrames(state, 0, kWidth / 2, kHeight / 2);
}

/// Clearing the frame alone, the floor under the figures above.
void BM_SoftwareClearOnly(benchmark::State& state) {
  auto target = engine::SoftwareRenderer::create(kWidth, kHeight);
  for (auto _ : state) {
    target->beginFrame(kDesign);
    target->endFrame();
    benchmark::DoNotOptimize(target->getPixels().data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_SoftwareRenderUpright);
BENCHMARK(BM_SoftwareRenderRotated);
BENCHMARK(BM_SoftwareRenderHalfScale);
BENCHMARK(BM_SoftwareClearOnly);

#if QUOBI_HAVE_SDL
/// What the window adds per frame when the frame changed whole: the framebuffer converted
/// into a surface in the byte order of an X11 window's (the window then shows it through
/// shared memory). A frame that changes nothing copies nothing.
void BM_PresentWholeFrame(benchmark::State& state) {
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_ARGB8888);
  if (surface == nullptr) {
    state.SkipWithError("no SDL surface");
  } else {
    engine::SdlRenderer renderer(surface);
    for (auto _ : state) {
      renderer.beginFrame(kDesign);
      renderer.endFrame();
      renderer.repaint();
      benchmark::ClobberMemory();
    }
    SDL_FreeSurface(surface);
  }
}
BENCHMARK(BM_PresentWholeFrame);
#endif

} // namespace
