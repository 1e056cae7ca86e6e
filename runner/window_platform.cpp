#include "window_platform.h"

#include "app/game_entry.h"
#include "engine/audio.h"
#include "engine/image.h"
#include "engine/log.h"
#include "engine/stage.h"
#include "engine/view.h"
#include "gles_window.h"
#include "stop_signals.h"

#if QUOBI_HAVE_SDL
#include "sdl/sdl_audio.h"
#include "sdl/sdl_window.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace runner {

double frameSeconds(double elapsed, double wait, double interval) {
  const double limit = std::isfinite(wait) ? std::max(kMaxFrameSeconds, wait + interval) : interval;
  return std::clamp(elapsed, 0.0, limit);
}

#if QUOBI_HAVE_SDL

namespace {

/// Sends stderr to /dev/null while alive. The libraries SDL probes (Wayland, ALSA) print their
/// own failures there, several lines each; the error SDL hands back says it in one.
class QuietStderr {
public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

private:
  int saved_ = -1;
};

bool hasEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

/// SDL falls back to a window nobody can see when no display answers; that is no window.
bool isInvisibleDriver(const char* driver) {
  return driver != nullptr &&
         (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

} // namespace

void prepareWindowEnvironment() {
  ::setenv("XCOMPOSEFILE", "/dev/null", 0);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
}

WindowEventPlan planWindowEvents(const std::vector<engine::WindowEvent>& events) {
  WindowEventPlan plan;
  for (const engine::WindowEvent& event : events) {
    if (event.type == engine::WindowEventType::Quit) {
      plan = {{}, false, true};
      break;
    }
    if (event.type == engine::WindowEventType::ToggleFullScreen) {
      plan.toggleFullScreen = !plan.toggleFullScreen;
      continue;
    }
    plan.events.push_back(event);
  }
  return plan;
}

bool applyWindowEvent(const engine::WindowEvent& event) {
  auto& stage = engine::Stage::instance();
  switch (event.type) {
  case engine::WindowEventType::TouchDown: {
    const engine::Vec2 point = windowToDesign(event.position);
    logTouchBegan(point, event.position);
    stage.handleTouchBegan(point);
    break;
  }
  case engine::WindowEventType::TouchMove:
    stage.handleTouchMoved(windowToDesign(event.position));
    break;
  case engine::WindowEventType::TouchUp:
    stage.handleTouchEnded(windowToDesign(event.position));
    break;
  case engine::WindowEventType::TouchCancel:
    stage.handleTouchCancelled(windowToDesign(event.position));
    break;
  case engine::WindowEventType::Background:
    game::enterBackground();
    break;
  case engine::WindowEventType::Foreground:
    game::enterForeground();
    break;
  case engine::WindowEventType::Resized:
    resizeFrame(event.size);
    break;
  case engine::WindowEventType::Back:
    game::pressBack();
    break;
  case engine::WindowEventType::ToggleFullScreen:
    // The window's own business (WindowPlatform::run); the game sees the resize that follows.
  case engine::WindowEventType::Exposed:
    // The window loop shows its last frame again; nothing changes in the game.
    break;
  case engine::WindowEventType::Quit:
    return false;
  }
  return true;
}

struct WindowPlatform::Impl {
  std::unique_ptr<engine::SdlWindow> window;
  /// --renderer gles: draws instead of the window's software renderer.
  std::unique_ptr<GlesWindowRenderer> gles;
  bool audioInstalled = false;
};

WindowPlatform::WindowPlatform() : impl_(std::make_unique<Impl>()) {}

WindowPlatform::~WindowPlatform() {
  // The mixer closes while SDL still runs for the window; the stage must not keep drawing
  // into a renderer that is about to go.
  if (impl_->audioInstalled) engine::Audio::instance().setBackend(nullptr);
  auto& stage = engine::Stage::instance();
  if ((impl_->window && stage.getRenderer() == &impl_->window->renderer()) ||
      (impl_->gles && stage.getRenderer() == impl_->gles.get())) {
    stage.setRenderer(nullptr);
  }
  impl_->gles.reset();
}

std::unique_ptr<WindowPlatform> WindowPlatform::open(int width, int height,
                                                     const std::string& assetsDir,
                                                     std::string& error, bool gles) {
  // An explicit SDL_VIDEODRIVER is the user's choice, even an invisible one.
  const bool driverChosen = hasEnv("SDL_VIDEODRIVER");
  if (!driverChosen && !hasEnv("DISPLAY") && !hasEnv("WAYLAND_DISPLAY")) {
    error = "no display (DISPLAY and WAYLAND_DISPLAY are not set); run with --headless to play "
            "without a window";
    return nullptr;
  }
  std::unique_ptr<WindowPlatform> platform(new WindowPlatform());
  {
    const QuietStderr quiet;
    platform->impl_->window = engine::SdlWindow::open(kWindowTitle, width, height, error,
                                                      gles ? engine::WindowDrawing::GlEs2
                                                           : engine::WindowDrawing::Surface);
  }
  if (!platform->impl_->window) return nullptr;
  if (gles) {
    platform->impl_->gles = GlesWindowRenderer::create(*platform->impl_->window);
    if (!platform->impl_->gles) {
      error = "--renderer gles: this build has no OpenGL ES backend (QUOBI_GLES=OFF)";
      return nullptr;
    }
  }
  if (const char* driver = SDL_GetCurrentVideoDriver();
      !driverChosen && isInvisibleDriver(driver)) {
    error = std::string("no display answers (SDL fell back to its '") + driver +
            "' video driver); run with --headless to play without a window";
    return nullptr;
  }
  engine::log("window: %dx%d, drawn in %s", width, height,
              platform->impl_->window->getRendererName().c_str());

  engine::SdlWindow& window = *platform->impl_->window;
  window.setMinimumSize(kMinimumWindowWidth, kMinimumWindowHeight);
  const std::string iconPath = (std::filesystem::path(assetsDir) / kWindowIconFile).string();
  if (const auto icon = engine::loadImageFile(iconPath)) {
    window.setIcon(icon->width, icon->height, icon->rgba);
  } else {
    engine::log("window: no icon");
  }

  // High-DPI outputs have more pixels than asked for; the view must know the real ones.
  const engine::Size output = platform->impl_->window->getFrameSize();
  if (engine::View* view = engine::Stage::instance().getView();
      view != nullptr && output.width > 0 && output.height > 0) {
    view->setFrameSize(output.width, output.height);
  }
  return platform;
}

namespace {

/// Opens the sound device and hands it to the game; false, logged, when there is none.
bool installAudio() {
  std::string audioError;
  std::unique_ptr<engine::SdlAudio> audio;
  {
    const QuietStderr quiet;
    audio = engine::SdlAudio::open(audioError);
  }
  if (!audio) {
    engine::log("window: no sound, the game runs silent (%s)", audioError.c_str());
    return false;
  }
  engine::Audio::instance().setBackend(std::move(audio));
  return true;
}

} // namespace

namespace {

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

/// Writes --frame-times: one line per frame stepped.
class FrameTimes {
public:
  explicit FrameTimes(const std::string& path) {
    if (path.empty()) return;
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr) {
      engine::log("window: --frame-times: cannot write %s", path.c_str());
      return;
    }
    std::fputs("# game time s, frame time ms, 1 when the frame changed the window, 1 when it came\n"
               "# one animation interval after the last because something moved\n",
               file_);
  }
  ~FrameTimes() {
    if (file_ != nullptr) std::fclose(file_);
  }
  FrameTimes(const FrameTimes&) = delete;
  FrameTimes& operator=(const FrameTimes&) = delete;
  void add(double time, double dt, bool presented, bool paced) {
    if (file_ == nullptr) return;
    std::fprintf(file_, "%.4f %.3f %d %d\n", time, dt * 1000, presented ? 1 : 0, paced ? 1 : 0);
  }

private:
  std::FILE* file_ = nullptr;
};

} // namespace

int WindowPlatform::run(Session& session) {
  auto& stage = engine::Stage::instance();
  engine::SdlWindow& window = *impl_->window;
  engine::SdlRenderer& renderer = window.renderer();
  GlesWindowRenderer* gles = impl_->gles.get();
  stage.setRenderer(gles != nullptr ? static_cast<engine::Renderer*>(gles) : &renderer);
  const auto presentCount = [&] {
    return gles != nullptr ? gles->getPresentCount() : renderer.getPresentCount();
  };
  // Screenshots show what the window's GL draws.
  if (gles != nullptr)
    session.setScreenshotHandler([gles](const std::string& path) { return gles->save(path); });
  // Functions posted from other threads (the host's purchase call-backs) end a sleep.
  stage.setWakeHandler([&window] { window.wake(); });
  stage.setEndlessActionInterval(kAmbientFrameSeconds);
  FrameTimes frameTimes(session.options().frameTimesPath);
  session.setResizeHandler([&window](engine::Size frame) {
    window.setSize(static_cast<int>(frame.width), static_cast<int>(frame.height));
  });
  std::string title = kWindowTitle;
  setStopWaker([&window] { window.requestQuit(); });
  window.setDisplayLostHandler([&session] {
    // Nothing can be drawn or asked of the display any more: save, write the files, end here.
    engine::log("window: the display is gone; the run ends");
    std::fprintf(stderr, "quobiland: the display is gone (the X connection broke)\n");
    const int status = session.finish();
    std::fflush(nullptr);
    std::_Exit(status == 0 || status == 1 ? kDisplayLostStatus : status);
  });

  // Each pass: wait until the next frame is due (or input comes), apply the events, then
  // the script, then step. Frames come every animation interval while something moves; when
  // nothing does, the loop sleeps until the stage or the script next has something due, so a
  // still scene costs no CPU. The stage draws every step, but its renderer rasterises and
  // presents only what changed.
  auto previous = Clock::now();
  double time = 0;
  // Seconds from `previous` to the next frame.
  double wait = 0;
  // Whether the coming frame is due one interval after the last because something moves.
  bool paced = false;
  // Whether the coming frame steps ambient motion alone, one ambient interval on.
  bool ambient = false;
  bool firstShown = false;
  for (std::uint64_t frame = 0;; ++frame) {
    double interval = stage.getAnimationInterval();
    if (!(interval > 0 && interval <= kMaxFrameSeconds)) interval = kHeadlessFrameSeconds;
    bool open = true;
    for (;;) {
      const double left = wait - secondsBetween(previous, Clock::now());
      // SDL waits in whole milliseconds; the last one is slept precisely, for even frames.
      // Ambient frames need no such care: one wake-up each is cheaper.
      const double preciseSleep = ambient ? 0.0 : 0.002;
      bool changed = false;
      const WindowEventPlan plan = planWindowEvents(
          left > preciseSleep ? window.waitEvents(left - preciseSleep / 2) : window.pollEvents());
      if (plan.quit) {
        // Whatever else is queued (a burst of F11 presses) waits for nobody.
        open = false;
        break;
      }
      for (const auto& event : plan.events) {
        if (event.type == engine::WindowEventType::Exposed) {
          // A GL back buffer holds nothing after a swap: the frame is drawn again.
          if (gles != nullptr) {
            stage.renderTo(*gles);
          } else {
            renderer.repaint();
          }
          continue;
        }
        changed = true;
        open = applyWindowEvent(event) && open;
      }
      if (plan.toggleFullScreen) {
        const bool on = !window.isFullScreen();
        if (window.setFullScreen(on)) engine::log("window: full screen %s", on ? "on" : "off");
        // With no window manager the window keeps its size while SDL reports the screen's:
        // the frame follows what the window really is.
        resizeFrame(window.matchRealSize());
        changed = true;
      }
      if (!open || changed) break;
      const double remaining = wait - secondsBetween(previous, Clock::now());
      if (remaining <= 0) break;
      if (remaining <= preciseSleep) {
        std::this_thread::sleep_for(std::chrono::duration<double>(remaining));
        break;
      }
      // Woken early without input: a posted function may want the frame now.
      if (stage.getTimeUntilDue() <= 0) break;
    }
    if (!open || !session.beginFrame(time, frame)) break;

    const auto now = Clock::now();
    const double dt = frameSeconds(secondsBetween(previous, now), wait, interval);
    previous = now;
    const std::uint64_t presents = presentCount();
    stage.step(dt);
    time += dt;
    if (std::string shown = game::windowTitle(); shown != title) {
      title = std::move(shown);
      window.setTitle(title);
    }
    const bool presented = presentCount() != presents;
    frameTimes.add(time, dt, presented, paced);
    if (presented && !firstShown) {
      firstShown = true;
      engine::log("window: first frame shown");
      // Probing the sound drivers takes tens of milliseconds, more without a device: after
      // the first frame, that wait is not the player's. The music asked for so far starts.
      impl_->audioInstalled = installAudio();
    }
    const double sessionDue = session.getTimeUntilDue();
    const double due = std::min(stage.getTimeUntilDue(), sessionDue);
    // Timers due sooner wait for the next ambient step (a tenth of a second at most).
    ambient = stage.isAmbientOnly() && sessionDue >= kAmbientFrameSeconds;
    wait = ambient ? stage.getTimeUntilEndlessStep() : std::max(interval, due);
    paced = due <= 0;
  }

  window.setDisplayLostHandler(nullptr);
  setStopWaker(nullptr);
  session.setResizeHandler(nullptr);
  stage.setWakeHandler(nullptr);
  stage.setEndlessActionInterval(0);
  stage.setRenderer(nullptr);
  return session.finish();
}

#else

void prepareWindowEnvironment() {}

struct WindowPlatform::Impl {};

WindowPlatform::WindowPlatform() : impl_(std::make_unique<Impl>()) {}

WindowPlatform::~WindowPlatform() = default;

std::unique_ptr<WindowPlatform> WindowPlatform::open(int /*width*/, int /*height*/,
                                                     const std::string& /*assetsDir*/,
                                                     std::string& error, bool /*gles*/) {
  error = "this build has no window (configured with QUOBI_SDL=OFF); use --headless";
  return nullptr;
}

int WindowPlatform::run(Session& session) { return session.finish(); }

#endif

} // namespace runner
