#include "window_platform.h"

#include "app/game_entry.h"
#include "engine/audio.h"
#include "engine/image.h"
#include "engine/log.h"
#include "engine/stage.h"
#include "engine/view.h"

#if QUOBI_HAVE_SDL
#include "sdl/sdl_audio.h"
#include "sdl/sdl_window.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace runner {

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

/// Window pixels to design units; the point unchanged when there is no view yet.
engine::Vec2 toDesign(engine::Vec2 pixel) {
  const engine::View* view = engine::Stage::instance().getView();
  return view != nullptr ? view->convertToDesign(pixel) : pixel;
}

} // namespace

bool applyWindowEvent(const engine::WindowEvent& event) {
  auto& stage = engine::Stage::instance();
  switch (event.type) {
  case engine::WindowEventType::TouchDown: {
    const engine::Vec2 point = toDesign(event.position);
    logTouchBegan(point, event.position);
    stage.handleTouchBegan(point);
    break;
  }
  case engine::WindowEventType::TouchMove:
    stage.handleTouchMoved(toDesign(event.position));
    break;
  case engine::WindowEventType::TouchUp:
    stage.handleTouchEnded(toDesign(event.position));
    break;
  case engine::WindowEventType::TouchCancel:
    stage.handleTouchCancelled(toDesign(event.position));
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
    break;
  case engine::WindowEventType::Quit:
    return false;
  }
  return true;
}

struct WindowPlatform::Impl {
  std::unique_ptr<engine::SdlWindow> window;
  bool audioInstalled = false;
};

WindowPlatform::WindowPlatform() : impl_(std::make_unique<Impl>()) {}

WindowPlatform::~WindowPlatform() {
  // The mixer closes while SDL still runs for the window; the stage must not keep drawing
  // into a renderer that is about to go.
  if (impl_->audioInstalled) engine::Audio::instance().setBackend(nullptr);
  auto& stage = engine::Stage::instance();
  if (impl_->window && stage.getRenderer() == &impl_->window->renderer()) {
    stage.setRenderer(nullptr);
  }
}

std::unique_ptr<WindowPlatform>
WindowPlatform::open(int width, int height, const std::string& assetsDir, std::string& error) {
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
    platform->impl_->window = engine::SdlWindow::open(kWindowTitle, width, height, error);
  }
  if (!platform->impl_->window) return nullptr;
  if (const char* driver = SDL_GetCurrentVideoDriver();
      !driverChosen && isInvisibleDriver(driver)) {
    error = std::string("no display answers (SDL fell back to its '") + driver +
            "' video driver); run with --headless to play without a window";
    return nullptr;
  }
  engine::log("window: %dx%d, renderer %s", width, height,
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

  std::string audioError;
  std::unique_ptr<engine::SdlAudio> audio;
  {
    const QuietStderr quiet;
    audio = engine::SdlAudio::open(audioError);
  }
  if (audio) {
    engine::Audio::instance().setBackend(std::move(audio));
    platform->impl_->audioInstalled = true;
  } else {
    engine::log("window: no sound, the game runs silent (%s)", audioError.c_str());
  }
  return platform;
}

int WindowPlatform::run(Session& session) {
  using Clock = std::chrono::steady_clock;
  auto& stage = engine::Stage::instance();
  engine::SdlWindow& window = *impl_->window;
  stage.setRenderer(&window.renderer());
  session.setResizeHandler([&window](engine::Size frame) {
    window.setSize(static_cast<int>(frame.width), static_cast<int>(frame.height));
  });
  std::string title = kWindowTitle;

  auto previous = Clock::now();
  double time = 0;
  for (std::uint64_t frame = 0;; ++frame) {
    bool open = true;
    for (const auto& event : window.pollEvents()) {
      if (event.type == engine::WindowEventType::ToggleFullScreen) {
        const bool on = !window.isFullScreen();
        if (window.setFullScreen(on)) engine::log("window: full screen %s", on ? "on" : "off");
      }
      open = applyWindowEvent(event) && open;
    }
    if (!open || !session.beginFrame(time, frame)) break;

    const auto now = Clock::now();
    const double dt =
        std::min(std::chrono::duration<double>(now - previous).count(), kMaxFrameSeconds);
    previous = now;
    stage.step(dt);
    time += dt;
    if (std::string shown = game::windowTitle(); shown != title) {
      title = std::move(shown);
      window.setTitle(title);
    }

    // Vsync may already have held the present back; the sleep covers outputs without it and
    // frames in the background, where the stage draws nothing.
    double interval = stage.getAnimationInterval();
    if (!(interval > 0 && interval <= kMaxFrameSeconds)) interval = kHeadlessFrameSeconds;
    std::this_thread::sleep_until(
        now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(interval)));
  }

  session.setResizeHandler(nullptr);
  stage.setRenderer(nullptr);
  return session.finish();
}

#else

struct WindowPlatform::Impl {};

WindowPlatform::WindowPlatform() : impl_(std::make_unique<Impl>()) {}

WindowPlatform::~WindowPlatform() = default;

std::unique_ptr<WindowPlatform> WindowPlatform::open(int /*width*/, int /*height*/,
                                                     const std::string& /*assetsDir*/,
                                                     std::string& error) {
  error = "this build has no window (configured with QUOBI_SDL=OFF); use --headless";
  return nullptr;
}

int WindowPlatform::run(Session& session) { return session.finish(); }

#endif

} // namespace runner
