// One frame of the settled play scene: the stage's update plus the window's drawing code (the
// software rasteriser, on up to SoftwareRenderer::kMaxThreads threads) into an 800 x 1280
// framebuffer, and the drawing alone. Median and 90th percentile of 600 frames in wall-clock
// milliseconds, and the process's peak memory. Then the window's tap path: ten moves on level 1
// drawn at 400 x 640 into an incremental renderer, as the window draws them. Build in Release:
//   cmake --preset release && cmake --build --preset release --target frame_bench
//   build/release/bench/frame_bench

#include "app.h"
#include "engine/log.h"
#include "engine/stage.h"
#include "options.h"
#include "software/software_renderer.h"
#include "window_platform.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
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

/// The settled board between moves as the window steps it: ambient frames of exactly 0.1 s
/// (the halos turning, the toggle breathing), drawn at 400 x 640 into an incremental renderer,
/// with the window's room for kept pictures (Arg 1) or none (Arg 0). A round of the halos
/// (36 frames) goes first, untimed. Counters: pixels rasterised and pictures reused a frame.
void BM_IdleBoardAmbientFrames(benchmark::State& state) {
  SettledPlay play;
  const auto target = engine::SoftwareRenderer::create(400, 640);
  if (!play.ok() || !target) {
    state.SkipWithError("the play scene or the framebuffer could not be made");
    return;
  }
  target->setIncremental(true);
  target->setKeptPictureBytes(
      state.range(0) != 0 ? engine::SoftwareRenderer::kWindowKeptPictureBytes : 0);
  auto& stage = engine::Stage::instance();
  stage.setRenderer(target.get());
  stage.setEndlessActionInterval(runner::kAmbientFrameSeconds);
  for (int frame = 0; frame < 36; ++frame)
    stage.step(runner::kAmbientFrameSeconds);
  long rasterised = 0;
  long reused = 0;
  long frames = 0;
  measure(state, [&] {
    stage.step(runner::kAmbientFrameSeconds);
    rasterised += target->getRasterisedPixels();
    reused += target->getPicturesReused();
    ++frames;
  });
  state.counters["rasterised_px"] = static_cast<double>(rasterised) / static_cast<double>(frames);
  state.counters["reused"] = static_cast<double>(reused) / static_cast<double>(frames);
  stage.setEndlessActionInterval(0);
  stage.setRenderer(nullptr);
}
BENCHMARK(BM_IdleBoardAmbientFrames)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(360)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

/// The moves of scripts/measure-desktop.sh: each cell is tapped twice (mark, confirm) 0.5 s
/// apart, one move every 3 s, from 8 s on, after a tap at 5.5 s took the level goal away.
constexpr int kMoves[10][2] = {{1, 5}, {3, 8}, {5, 0}, {2, 9}, {5, 2},
                               {0, 0}, {1, 4}, {0, 0}, {0, 1}, {0, 0}};
constexpr double kFirstMove = 8.0;
constexpr double kMoveSeconds = 3.0;

/// The ten moves of level 1 from seed 1 as the window draws them: every frame from the first
/// tap to 2.5 s after the last one drawn at 400 x 640 into an incremental renderer (damaged
/// rectangles only). One iteration is the whole stretch, 30 s of game time (take several with
/// --benchmark_repetitions); the time is the
/// drawing's alone, the stage's update untimed. Counters: frames drawn, pixels rasterised.
void BM_TapPathDraw(benchmark::State& state) {
  engine::Log::instance().setEcho(false);
  const auto folder =
      std::filesystem::temp_directory_path() / ("quobiland-tap-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string script = (folder / "moves.txt").string();
  {
    std::ofstream out(script);
    out << "at 5.5 tap 400 100\n";
    for (std::size_t i = 0; i < std::size(kMoves); ++i) {
      const double at = kFirstMove + kMoveSeconds * static_cast<double>(i);
      out << "at " << at << " tapcell " << kMoves[i][0] << ' ' << kMoves[i][1] << '\n';
      out << "at " << at + 0.5 << " tapcell " << kMoves[i][0] << ' ' << kMoves[i][1] << '\n';
    }
  }
  using Clock = std::chrono::steady_clock;
  long frames = 0;
  long rasterised = 0;
  int run = 0;
  for (auto _ : state) {
    runner::Options options;
    std::string error;
    runner::parseOptions({"--headless", "--start", "play", "--seed", "1", "--frame", "400x640",
                          "--data-dir", (folder / ("data" + std::to_string(run++))).string(),
                          "--script", script},
                         options, error);
    auto session = std::make_unique<runner::Session>(options);
    const auto target = engine::SoftwareRenderer::create(400, 640);
    if (session->start() != 0 || !target) {
      state.SkipWithError("the play scene or the framebuffer could not be made");
      break;
    }
    target->setIncremental(true);
    auto& stage = engine::Stage::instance();
    const double end = kFirstMove + kMoveSeconds * static_cast<double>(std::size(kMoves)) - 0.5;
    double spent = 0;
    for (std::uint64_t frame = 0;; ++frame) {
      const double time = static_cast<double>(frame) / runner::kHeadlessFrameRate;
      if (time >= end || !session->beginFrame(time, frame)) break;
      stage.step(runner::kHeadlessFrameSeconds);
      // The frame before the first tap is drawn untimed, as the window already showed it.
      if (time + runner::kHeadlessFrameSeconds < kFirstMove) continue;
      const bool timed = time >= kFirstMove;
      const auto begin = Clock::now();
      stage.renderTo(*target);
      if (!timed) continue;
      spent += std::chrono::duration<double>(Clock::now() - begin).count();
      ++frames;
      rasterised += target->getRasterisedPixels();
    }
    state.SetIterationTime(spent);
    session.reset();
  }
  state.counters["frames"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
  state.counters["rasterised_px"] =
      benchmark::Counter(static_cast<double>(rasterised), benchmark::Counter::kAvgIterations);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_TapPathDraw)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
