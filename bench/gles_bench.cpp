// A full 1080 x 1920 frame of level 1 drawn by each backend: the software rasteriser (whole
// frames, on up to SoftwareRenderer::kMaxThreads threads) and OpenGL ES 2.0 in a surfaceless
// EGL context (Mesa's llvmpipe here: the CPU again, so the GL times say little about a phone's
// GPU; the draw calls, the texture uploads and the lookup bytes per frame carry over). The
// settled board is the frame at 7 s drawn again and again; the falling board is each frame of
// the pieces dropping in (0.1 s to 1.6 s), stepped untimed, drawn timed. GL frames end with
// glFinish, so the time includes the drawing. Build in Release:
//   cmake --preset release && cmake --build --preset release --target gles_bench
//   build/release/bench/gles_bench

#include "app.h"
#include "engine/stage.h"
#include "gles/egl_context.h"
#include "gles/gles_renderer.h"
#include "options.h"
#include "software/software_renderer.h"

#include <GLES2/gl2.h>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWide = 1080;
constexpr int kTall = 1920;
constexpr double kSettledSeconds = 7.0;
constexpr double kFallFrom = 0.1;
constexpr int kFallFrames = 90;

/// Level 1 run headless from a fixed seed to `seconds` of game time, in its own data folder.
class Play {
public:
  explicit Play(double seconds) {
    folder_ = std::filesystem::temp_directory_path() /
              ("quobiland-gles-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    const std::string script = (folder_ / "settle.txt").string();
    std::ofstream(script) << "at 5.5 tap 400 100\n";
    runner::Options options;
    std::string error;
    runner::parseOptions({"--headless", "--start", "play", "--seed", "1", "--frame",
                          std::to_string(kWide) + "x" + std::to_string(kTall), "--data-dir",
                          (folder_ / "data").string(), "--script", script},
                         options, error);
    session_ = std::make_unique<runner::Session>(options);
    ok_ = session_->start() == 0;
    while (ok_ && time_ < seconds)
      step();
  }
  ~Play() {
    session_.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  Play(const Play&) = delete;
  Play& operator=(const Play&) = delete;

  [[nodiscard]] bool ok() const { return ok_; }
  /// One frame of game time, drawn by nobody.
  void step() {
    if (!session_->beginFrame(time_, frame_)) ok_ = false;
    engine::Stage::instance().step(runner::kHeadlessFrameSeconds);
    time_ = static_cast<double>(++frame_) / runner::kHeadlessFrameRate;
  }

private:
  std::filesystem::path folder_;
  std::unique_ptr<runner::Session> session_;
  bool ok_ = false;
  double time_ = 0;
  std::uint64_t frame_ = 0;
};

using Clock = std::chrono::steady_clock;

/// Times `draw` once per iteration (after `between`, untimed) and reports the median.
template <class Between, class Draw>
void measure(benchmark::State& state, Between between, Draw draw) {
  std::vector<double> ms;
  for (auto _ : state) {
    between();
    const auto begin = Clock::now();
    draw();
    const std::chrono::duration<double> spent = Clock::now() - begin;
    state.SetIterationTime(spent.count());
    ms.push_back(spent.count() * 1000.0);
  }
  std::sort(ms.begin(), ms.end());
  if (!ms.empty()) state.counters["median_ms"] = ms[ms.size() / 2];
}

void software(benchmark::State& state, bool falling) {
  Play play(falling ? kFallFrom : kSettledSeconds);
  const auto target = engine::SoftwareRenderer::create(kWide, kTall);
  if (!play.ok() || !target) {
    state.SkipWithError("the play scene or the framebuffer could not be made");
    return;
  }
  auto& stage = engine::Stage::instance();
  stage.renderTo(*target);
  measure(
      state,
      [&] {
        if (falling) play.step();
      },
      [&] { stage.renderTo(*target); });
}

void gles(benchmark::State& state, bool falling) {
  std::string error;
  auto context = engine::EglContext::create(error);
  if (!context) {
    state.SkipWithError(("no EGL context: " + error).c_str());
    return;
  }
  Play play(falling ? kFallFrom : kSettledSeconds);
  auto target = std::make_unique<engine::GlesRenderer>(engine::GlesRenderer::Target::Offscreen);
  if (!play.ok() || !target->resize(kWide, kTall)) {
    state.SkipWithError("the play scene or the framebuffer could not be made");
    return;
  }
  auto& stage = engine::Stage::instance();
  // The first frame uploads every texture.
  stage.renderTo(*target);
  glFinish();
  double drawCalls = 0;
  double uploads = 0;
  double lookupBytes = 0;
  double quads = 0;
  int frames = 0;
  measure(
      state,
      [&] {
        if (falling) play.step();
      },
      [&] {
        stage.renderTo(*target);
        glFinish();
        drawCalls += static_cast<double>(target->getDrawCalls());
        uploads += static_cast<double>(target->getTextureUploads());
        lookupBytes += static_cast<double>(target->getLookupBytes());
        quads += static_cast<double>(target->getQuadCount());
        ++frames;
      });
  if (frames > 0) {
    state.counters["draw_calls"] = drawCalls / frames;
    state.counters["uploads"] = uploads / frames;
    state.counters["lookup_KB"] = lookupBytes / frames / 1024;
    state.counters["quads"] = quads / frames;
  }
  target.reset();
}

void BM_SoftwareSettledBoard(benchmark::State& state) { software(state, false); }
void BM_SoftwareFallingBoard(benchmark::State& state) { software(state, true); }
void BM_GlesSettledBoard(benchmark::State& state) { gles(state, false); }
void BM_GlesFallingBoard(benchmark::State& state) { gles(state, true); }

BENCHMARK(BM_SoftwareSettledBoard)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlesSettledBoard)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoftwareFallingBoard)
    ->Iterations(kFallFrames)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlesFallingBoard)
    ->Iterations(kFallFrames)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
