// One frame of the settled play scene: the stage's update plus the window's drawing code (the
// software rasteriser, on up to SoftwareRenderer::kMaxThreads threads) into an 800 x 1280
// framebuffer, and the drawing alone. Median and 90th percentile of 600 frames in wall-clock
// milliseconds, and the process's peak memory. Build in Release:
//   cmake --preset release && cmake --build --preset release --target frame_bench
//   build/release/bench/frame_bench

#include "app.h"
#include "engine/stage.h"
#include "options.h"
#include "software/software_renderer.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFrames = 600;
constexpr int kSide = 800;
constexpr int kTall = 1280;
/// Game time before the measured frames: the board has filled and the level goal (which waits
/// for a tap, given at 5.5 s) has gone.
constexpr double kSettleSeconds = 7.0;

/// The play scene run headless from a fixed seed to the settled board, in its own data folder.
class SettledPlay {
public:
  SettledPlay() {
    folder_ = std::filesystem::temp_directory_path() /
              ("quobiland-frame-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    const std::string script = (folder_ / "settle.txt").string();
    std::ofstream(script) << "at 5.5 tap 400 100\n";
    runner::Options options;
    std::string error;
    runner::parseOptions({"--headless", "--start", "play", "--seed", "1", "--frame",
                          std::to_string(kSide) + "x" + std::to_string(kTall), "--data-dir",
                          (folder_ / "data").string(), "--script", script},
                         options, error);
    session_ = std::make_unique<runner::Session>(options);
    ok_ = session_->start() == 0;
    auto& stage = engine::Stage::instance();
    for (std::uint64_t frame = 0; ok_; ++frame) {
      const double time = static_cast<double>(frame) / runner::kHeadlessFrameRate;
      if (time >= kSettleSeconds || !session_->beginFrame(time, frame)) break;
      stage.step(runner::kHeadlessFrameSeconds);
    }
  }
  ~SettledPlay() {
    session_.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  SettledPlay(const SettledPlay&) = delete;
  SettledPlay& operator=(const SettledPlay&) = delete;

  [[nodiscard]] bool ok() const { return ok_; }

private:
  std::filesystem::path folder_;
  std::unique_ptr<runner::Session> session_;
  bool ok_ = false;
};

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

/// Times `frame` once per iteration and reports median and 90th percentile as counters.
template <class Frame> void measure(benchmark::State& state, Frame frame) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> ms;
  ms.reserve(kFrames);
  for (auto _ : state) {
    const auto begin = Clock::now();
    frame();
    const std::chrono::duration<double> spent = Clock::now() - begin;
    state.SetIterationTime(spent.count());
    ms.push_back(spent.count() * 1000.0);
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p90_ms"] = ms[ms.size() * 9 / 10];
  state.counters["peak_MB"] = peakMegabytes();
}

void BM_SettledPlayFrame(benchmark::State& state) {
  SettledPlay play;
  const auto target = engine::SoftwareRenderer::create(kSide, kTall);
  if (!play.ok() || !target) {
    state.SkipWithError("the play scene or the framebuffer could not be made");
    return;
  }
  auto& stage = engine::Stage::instance();
  stage.setRenderer(target.get());
  // The first frame looks at every texture's opacity; a window pays that once too.
  stage.step(runner::kHeadlessFrameSeconds);
  measure(state, [&] { stage.step(runner::kHeadlessFrameSeconds); });
  stage.setRenderer(nullptr);
}
BENCHMARK(BM_SettledPlayFrame)->Iterations(kFrames)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SettledPlayDrawOnly(benchmark::State& state) {
  SettledPlay play;
  const auto target = engine::SoftwareRenderer::create(kSide, kTall);
  if (!play.ok() || !target) {
    state.SkipWithError("the play scene or the framebuffer could not be made");
    return;
  }
  auto& stage = engine::Stage::instance();
  stage.renderTo(*target);
  measure(state, [&] { stage.renderTo(*target); });
}
BENCHMARK(BM_SettledPlayDrawOnly)
    ->Iterations(kFrames)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
