// The two heavy frames of a start, run headless from start-up: the loading scene's frame at 5 s,
// which loads the eight atlases (decoding their pages) and shows the advert and the bar, and the
// frame at 13 s, which builds the main menu and starts the cross-fade. Each iteration is a fresh
// start with empty texture and frame caches; only the one frame is timed. Build in Release:
//   cmake --preset release && cmake --build --preset release --target scenes_bench
//   build/release/bench/scenes_bench

#include "app.h"
#include "engine/sprite_frame.h"
#include "engine/stage.h"
#include "engine/texture.h"
#include "options.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

/// Frames of game time from start-up to the frame measured.
constexpr std::uint64_t kAtlasFrame = 300;    // 5 s
constexpr std::uint64_t kHandOverFrame = 780; // 13 s

/// Starts the game headless with empty caches, steps to just before `frame`, and times that
/// frame's step. Median over the iterations in milliseconds as a counter.
void timeFrameOfStart(benchmark::State& state, std::uint64_t frame) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("quobiland-scenes-bench-" + std::to_string(getpid()));
  std::vector<double> ms;
  for (auto _ : state) {
    engine::SpriteFrameCache::instance().removeAllSpriteFrames();
    engine::TextureCache::instance().removeAllTextures();
    runner::Options options;
    std::string error;
    runner::parseOptions({"--headless", "--data-dir", (folder / "data").string()}, options, error);
    auto session = std::make_unique<runner::Session>(options);
    if (session->start() != 0) {
      state.SkipWithError("the loading scene could not be started");
      break;
    }
    auto& stage = engine::Stage::instance();
    for (std::uint64_t k = 0; k < frame - 1; ++k)
      stage.step(runner::kHeadlessFrameSeconds);
    const auto begin = std::chrono::steady_clock::now();
    stage.step(runner::kHeadlessFrameSeconds);
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - begin;
    state.SetIterationTime(spent.count());
    ms.push_back(spent.count() * 1000.0);
    session.reset();
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["max_ms"] = ms.back();
}

void BM_LoadingAtlasFrame(benchmark::State& state) { timeFrameOfStart(state, kAtlasFrame); }
BENCHMARK(BM_LoadingAtlasFrame)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_MenuHandOverFrame(benchmark::State& state) { timeFrameOfStart(state, kHandOverFrame); }
BENCHMARK(BM_MenuHandOverFrame)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
