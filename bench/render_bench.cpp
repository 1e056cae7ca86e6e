// Software rendering of the board's worth of sprites: N = 300 textured 76 x 76 quads into an
// 800 x 1280 SoftwareTarget, time per frame (the game aims at update plus render under 4 ms).
// Build in Release:
//   cmake -S . -B build/sdl-rel -DCMAKE_BUILD_TYPE=Release && cmake --build build/sdl-rel
//   build/sdl-rel/bench/render_bench

#include <benchmark/benchmark.h>

#if QUOBI_HAVE_SDL

#include "engine/log.h"
#include "engine/ref.h"
#include "engine/renderer.h"
#include "engine/texture.h"
#include "sdl/software_target.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 1280;
constexpr int kQuads = 300;
constexpr float kPiece = 76;

/// A round piece with a soft edge, so blending does real work on every pixel.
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

void renderFrames(benchmark::State& state, float degrees) {
  engine::Log::instance().setEcho(false);
  auto target = engine::SoftwareTarget::create(kWidth, kHeight);
  if (!target) {
    state.SkipWithError("no software target");
    return;
  }
  const auto texture = pieceTexture();
  const auto quads = board(texture.get(), degrees);
  auto& renderer = target->renderer();
  for (auto _ : state) {
    renderer.beginFrame({static_cast<float>(kWidth), static_cast<float>(kHeight)});
    for (const engine::Quad& quad : quads)
      renderer.drawQuad(quad);
    renderer.endFrame();
    benchmark::ClobberMemory();
  }
  state.counters["quads"] = kQuads;
  engine::AutoreleasePool::instance().drain();
}

/// Upright pieces: SDL blits each quad as a rectangle.
void BM_SoftwareRenderUpright(benchmark::State& state) { renderFrames(state, 0); }
/// Pieces turned by 15 degrees: every quad goes through SDL's triangle rasteriser.
void BM_SoftwareRenderRotated(benchmark::State& state) { renderFrames(state, 15); }

/// Clearing the frame alone, the floor under both figures above.
void BM_SoftwareClearOnly(benchmark::State& state) {
  auto target = engine::SoftwareTarget::create(kWidth, kHeight);
  auto& renderer = target->renderer();
  for (auto _ : state) {
    renderer.beginFrame({static_cast<float>(kWidth), static_cast<float>(kHeight)});
    renderer.endFrame();
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_SoftwareRenderUpright);
BENCHMARK(BM_SoftwareRenderRotated);
BENCHMARK(BM_SoftwareClearOnly);

} // namespace

#endif // QUOBI_HAVE_SDL
