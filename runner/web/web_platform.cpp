#include "web_platform.h"

#include "app/game_entry.h"
#include "engine/audio.h"
#include "engine/log.h"
#include "engine/stage.h"
#include "engine/view.h"
#include "web_audio.h"
#include "window_platform.h"

#include <algorithm>
#include <cmath>
#include <emscripten.h>
#include <emscripten/html5.h>

namespace runner {

namespace {

EM_JS(void, quobi_canvas_present,
      (const std::uint8_t* pixels, int width, int height, int x, int y, int w, int h),
      { Module.quobiCanvas.present(pixels, width, height, x, y, w, h); });
EM_JS(void, quobi_page_stepped, (int presented, double stepMs),
      { Module.quobiPage.stepped(presented, stepMs); });

bool gInput = false;

} // namespace

void noteWebInput() { gInput = true; }

WebRenderer::WebRenderer() { frame_.setIncremental(true); }

void WebRenderer::setSize(int width, int height) {
  width_ = width;
  height_ = height;
}

void WebRenderer::beginFrame(engine::Size visibleSize) {
  if ((frame_.getWidth() != width_ || frame_.getHeight() != height_) &&
      !frame_.resize(width_, height_)) {
    // A canvas beyond the rasteriser's limits shows nothing rather than a stale frame.
    frame_.resize(0, 0);
  }
  frame_.beginFrame(visibleSize);
}

void WebRenderer::drawQuad(const engine::Quad& quad) {
  // The stage sets the global alpha on this object, not on the rasteriser.
  frame_.setGlobalAlpha(getGlobalAlpha());
  frame_.drawQuad(quad);
}

void WebRenderer::endFrame() {
  frame_.endFrame();
  const auto& damage = frame_.getDamage();
  if (damage.empty()) return;
  const auto pixels = frame_.getPixels();
  for (const engine::PixelRect& rect : damage) {
    quobi_canvas_present(pixels.data(), frame_.getWidth(), frame_.getHeight(), rect.x, rect.y,
                         rect.width, rect.height);
  }
  ++presents_;
}

WebPlatform::WebPlatform(int width, int height) {
  renderer_.setSize(width, height);
  engine::Audio::instance().setBackend(std::make_unique<WebAudio>());
}

void WebPlatform::start(Session& session) {
  session_ = &session;
  auto& stage = engine::Stage::instance();
  stage.setRenderer(&renderer_);
  stage.setEndlessActionInterval(kAmbientFrameSeconds);
  emscripten_request_animation_frame_loop(&WebPlatform::onFrame, this);
}

int WebPlatform::onFrame(double nowMs, void* self) {
  return static_cast<WebPlatform*>(self)->frame(nowMs) ? EM_TRUE : EM_FALSE;
}

bool WebPlatform::frame(double nowMs) {
  auto& stage = engine::Stage::instance();
  double interval = stage.getAnimationInterval();
  if (!(interval > 0 && interval <= kMaxFrameSeconds)) interval = kHeadlessFrameSeconds;
  if (previousMs_ < 0) previousMs_ = nowMs - interval * 1000;
  const double elapsed = (nowMs - previousMs_) / 1000;
  // The browser calls back every display refresh; a frame is stepped only when something is due
  // (as the window loop sleeps until then), or input came. Half an interval of slack: the
  // callbacks come on the refresh's beat, not the game's.
  if (!gInput && elapsed + interval / 2 < wait_) return true;
  gInput = false;
  if (!session_->beginFrame(time_, frame_)) {
    stage.setEndlessActionInterval(0);
    const int status = session_->finish();
    engine::log("web: the run ended (status %d)", status);
    return false;
  }
  const double dt = frameSeconds(elapsed, wait_, interval);
  previousMs_ = nowMs;
  const std::uint64_t presents = renderer_.getPresentCount();
  const double before = emscripten_get_now();
  stage.step(dt);
  const double stepMs = emscripten_get_now() - before;
  time_ += dt;
  ++frame_;
  const bool presented = renderer_.getPresentCount() != presents;
  if (presented && !firstShown_) {
    firstShown_ = true;
    engine::log("web: first frame shown");
  }
  quobi_page_stepped(presented ? 1 : 0, stepMs);
  const double due = std::min(stage.getTimeUntilDue(), session_->getTimeUntilDue());
  wait_ = std::max(interval, due);
  return true;
}

} // namespace runner
