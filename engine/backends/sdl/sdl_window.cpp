/*
 * Opens one desktop window through SDL2 and turns SDL's event queue into the engine's own window
 * events. `open` starts video and makes either a window surface or an OpenGL ES context; the
 * destructor undoes whatever part of that was reached. `pollEvents` and `waitEvents` feed SDL
 * events to `translate`, which keeps the press, focus, minimise and quit state between calls so
 * that touches and background changes come out as matched pairs. `wake` and `requestQuit` act by
 * pushing events into that same queue. The sizes SDL believes and the sizes the X server reports
 * are kept apart, and `matchRealSize` reconciles them.
 */
#include "sdl/sdl_window.h"

#include "engine/log.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <algorithm>
#include <cmath>
#include <dlfcn.h>

#if QUOBI_HAVE_X11
#include <X11/Xlib.h>
#endif

namespace engine {

namespace {

// Reads SDL's last error, so it has to run right after the failing call, before another SDL call
// can replace the message.
std::string noDisplayError(const std::string& what) {
  return what + ": " + SDL_GetError() +
         " (no display? run with --headless to play without a window)";
}

// `SDL_WasInit` returns the subsystems still running. SDL is shut down only when none is left, so
// closing the window does not stop audio that is still open.
void quitSdlIfUnused() {
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

} // namespace

// Each failure after the object is made returns through its destructor, which releases just the
// parts already set. `error` is filled before that, while SDL's message still describes the
// failure.
std::unique_ptr<SdlWindow> SdlWindow::open(const std::string& title, int width, int height,
                                           std::string& error, WindowDrawing drawing) {
  if (width <= 0 || height <= 0) {
    error = "cannot open a " + std::to_string(width) + "x" + std::to_string(height) + " window";
    return nullptr;
  }
  std::unique_ptr<SdlWindow> window(new SdlWindow());
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = noDisplayError("cannot start SDL video");
    return nullptr;
  }
  // Set only after video has started, so that the destructor does not quit a subsystem this window
  // never started.
  window->videoInitialised_ = true;
  const bool gl = drawing == WindowDrawing::GlEs2;
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (gl) {
    // The phone's API: ES 2.0 through EGL, which Mesa offers on X11 and Wayland alike.
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    // The attributes must be in place before `SDL_CreateWindow`, because the window's pixel format
    // is chosen from them there; setting them later would not change this window.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    flags |= SDL_WINDOW_OPENGL;
  } else {
    // The frame is drawn in software; a GL stack would only copy it (and cost memory, threads
    // and start-up time). Without this SDL may back the window's surface with a GL texture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  window->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     width, height, flags);
  if (window->window_ == nullptr) {
    error = noDisplayError("cannot create the window");
    return nullptr;
  }
  if (gl) {
    window->glContext_ = SDL_GL_CreateContext(window->window_);
    if (window->glContext_ == nullptr) {
      error = std::string("cannot make an OpenGL ES 2.0 context: ") + SDL_GetError();
      return nullptr;
    }
    // Frames are paced by the loop, not by the display's refresh.
    SDL_GL_SetSwapInterval(0);
  } else if (SDL_GetWindowSurface(window->window_) == nullptr) {
    error = noDisplayError("cannot draw into the window");
    return nullptr;
  }
  // Reserves one event number for `wake`. SDL returns the largest Uint32 when none is left, which
  // `wake` checks for.
  window->wakeEvent_ = SDL_RegisterEvents(1);
  // Made in GL mode too, which is harmless as long as it is not drawn with: its constructor only
  // stores the window and configures its framebuffer, and asks for the window surface when a frame
  // begins.
  window->renderer_ = std::make_unique<SdlRenderer>(window->window_);
  return window;
}

// Takes things down in reverse order of creation: the renderer borrows the window, the context
// belongs to it, and the window needs video running.
SdlWindow::~SdlWindow() {
  renderer_.reset();
  if (glContext_ != nullptr) SDL_GL_DeleteContext(glContext_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  if (videoInitialised_) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    quitSdlIfUnused();
  }
}

std::vector<WindowEvent> SdlWindow::pollEvents() {
  std::vector<WindowEvent> out;
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0)
    translate(event, out);
  return out;
}

std::vector<WindowEvent> SdlWindow::waitEvents(double timeoutSeconds) {
  // Long waits are cut so that a lost wake-up costs a few seconds, never the run.
  constexpr double kLongestWait = 4.0;
  std::vector<WindowEvent> out;
  SDL_Event event;
  // A timeout of 10 s becomes 4 s here, so a caller can get an empty list well before its own
  // deadline and must be ready to wait again.
  const double seconds = std::min(timeoutSeconds, kLongestWait);
  if (seconds > 0) {
    // Rounded up so that a tiny wait does not become zero and spin the loop: 0.0004 s gives 1 ms.
    const int ms = static_cast<int>(std::ceil(seconds * 1000));
    if (SDL_WaitEventTimeout(&event, ms) != 0) translate(event, out);
  }
  // Takes whatever else is queued after the first event, so a burst arrives as one batch. With a
  // zero or negative timeout this is all that happens, as in `pollEvents`.
  while (SDL_PollEvent(&event) != 0)
    translate(event, out);
  return out;
}

// The pushed event comes back through `translate` and `addQuit`, so it yields nothing if a quit
// was already reported.
void SdlWindow::requestQuit() {
  SDL_Event event{};
  event.type = SDL_QUIT;
  SDL_PushEvent(&event);
}

namespace {

// Xlib's types, without its headers: the display is only passed through.
using XIoErrorHandler = int (*)(void* display);
using XSetIoErrorHandler = XIoErrorHandler (*)(XIoErrorHandler handler);

// Xlib's call-back carries no user pointer, so the handler lives in one process-wide slot, built
// on first use.
std::function<void()>& displayLostHandler() {
  static std::function<void()> handler;
  return handler;
}

int onDisplayLost(void* /*display*/) {
  // Once: whatever the handler does must not find the broken display again.
  const std::function<void()> handler = std::move(displayLostHandler());
  // A moved-from `std::function` may hold anything, so the slot is emptied explicitly.
  displayLostHandler() = nullptr;
  if (handler) handler();
  return 0;
}

} // namespace

// Call it after `open`: without a running video driver the handler is stored but not hooked into
// Xlib. Passing null leaves the hook installed, and `onDisplayLost` then finds nothing to call.
void SdlWindow::setDisplayLostHandler(std::function<void()> handler) {
  displayLostHandler() = std::move(handler);
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::string(driver) != "x11") return;
  // SDL loaded Xlib itself; the handler goes into that same library.
  void* xlib = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  // RTLD_NOLOAD gives null when Xlib is not already in the process. When it succeeds it adds a
  // reference, which the `dlclose` below gives back without unloading SDL's copy.
  if (xlib == nullptr) return;
  if (auto* set = reinterpret_cast<XSetIoErrorHandler>(::dlsym(xlib, "XSetIOErrorHandler"))) {
    set(&onDisplayLost);
  }
  ::dlclose(xlib);
}

// `translate` drops this event, so its only effect is to end the wait. If no event number could be
// registered, a wait simply runs to its time-out.
void SdlWindow::wake() {
  if (wakeEvent_ == 0 || wakeEvent_ == static_cast<std::uint32_t>(-1)) return;
  SDL_Event event{};
  event.type = wakeEvent_;
  SDL_PushEvent(&event);
}

Size SdlWindow::getFrameSize() const {
  int width = 0;
  int height = 0;
  SDL_GetWindowSizeInPixels(window_, &width, &height);
  return {static_cast<float>(width), static_cast<float>(height)};
}

Size SdlWindow::getRealFrameSize() const {
#if QUOBI_HAVE_X11
  // Without a window manager a full-screen request changes SDL's idea of the size, not the
  // window: ask the X server. X11 has no pixel scaling, so its size is in pixels.
  SDL_SysWMinfo info;
  // SDL reads the version the caller was built with before filling in the structure, so this must
  // come before the query.
  SDL_VERSION(&info.version);
  // The subsystem check comes before `info.info.x11` is read, since that union member is valid for
  // X11 windows only.
  if (SDL_GetWindowWMInfo(window_, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) != 0 &&
        attributes.width > 0 && attributes.height > 0) {
      return {static_cast<float>(attributes.width), static_cast<float>(attributes.height)};
    }
  }
#endif
  return getFrameSize();
}

std::string SdlWindow::getRendererName() const {
  return glContext_ != nullptr ? "OpenGL ES 2.0, SDL context" : "software, window surface";
}

// The flag is not cleared by a later success, so a failure is logged once in the window's life.
bool SdlWindow::makeGlCurrent() {
  if (glContext_ != nullptr && SDL_GL_MakeCurrent(window_, glContext_) == 0) return true;
  if (!glErrorLogged_) {
    glErrorLogged_ = true;
    log("SdlWindow: the GL context cannot be made current: %s",
        glContext_ != nullptr ? SDL_GetError() : "the window has none");
  }
  return false;
}

void SdlWindow::swapGl() {
  if (glContext_ != nullptr) SDL_GL_SwapWindow(window_);
}

// SDL reports the mouse in window points, which differ from pixels on a high-DPI display: with an
// 800x600 window and a 1600x1200 frame, (100, 50) becomes (200, 100). A zero window size uses
// scale 1 instead of dividing by zero.
Vec2 SdlWindow::toPixels(int x, int y) const {
  int windowW = 0;
  int windowH = 0;
  SDL_GetWindowSize(window_, &windowW, &windowH);
  const Size frame = getFrameSize();
  const float sx = windowW > 0 ? frame.width / static_cast<float>(windowW) : 1.0F;
  const float sy = windowH > 0 ? frame.height / static_cast<float>(windowH) : 1.0F;
  return {static_cast<float>(x) * sx, static_cast<float>(y) * sy};
}

// Reports only changes of the combined state. Minimising can bring both a focus loss and a
// minimise event; the first gives Background and the second finds nothing changed.
void SdlWindow::updateBackground(std::vector<WindowEvent>& out) {
  const bool background = !focused_ || minimised_;
  if (background == background_) return;
  background_ = background;
  if (background && pressed_) {
    // The release may never reach us once another window has the mouse.
    pressed_ = false;
    // Goes out before Background, so the touch is finished by the time the receiver is told to go
    // quiet.
    out.push_back({WindowEventType::TouchCancel, lastTouch_, {}});
  }
  out.push_back({background ? WindowEventType::Background : WindowEventType::Foreground, {}, {}});
}

void SdlWindow::addQuit(std::vector<WindowEvent>& out) {
  // Closing the only window brings both a close and a quit event.
  if (quitReported_) return;
  // Not reset, so later closes and `requestQuit` calls are swallowed for the rest of the window's
  // life.
  quitReported_ = true;
  out.push_back({WindowEventType::Quit, {}, {}});
}

void SdlWindow::setTitle(const std::string& title) { SDL_SetWindowTitle(window_, title.c_str()); }

void SdlWindow::setIcon(int width, int height, const std::vector<std::uint8_t>& rgba) {
  // SDL would read width x height x 4 bytes from the buffer, 4096 for a 32x32 icon, so a mismatch
  // is refused. The signs are tested first because a negative size would wrap in the cast.
  if (width <= 0 || height <= 0 ||
      rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
    log("SdlWindow: icon of %dx%d with %zu bytes ignored", width, height, rgba.size());
    return;
  }
  // SDL copies the pixels; the surface only borrows them for the call.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<std::uint8_t*>(rgba.data()), width, height, 32, width * 4, SDL_PIXELFORMAT_RGBA32);
  if (surface == nullptr) {
    log("SdlWindow: no icon: %s", SDL_GetError());
    return;
  }
  SDL_SetWindowIcon(window_, surface);
  SDL_FreeSurface(surface);
}

void SdlWindow::setMinimumSize(int width, int height) {
  SDL_SetWindowMinimumSize(window_, width, height);
}

void SdlWindow::setSize(int width, int height) { SDL_SetWindowSize(window_, width, height); }

// True means only that SDL accepted the request; `matchRealSize` finds out whether the window
// really changed.
bool SdlWindow::setFullScreen(bool on) {
  if (SDL_SetWindowFullscreen(window_,
                              on ? static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP) : 0U) != 0) {
    log("SdlWindow: full screen %s refused: %s", on ? "on" : "off", SDL_GetError());
    return false;
  }
  return true;
}

Size SdlWindow::matchRealSize() {
  const Size real = getRealFrameSize();
  const Size believed = getFrameSize();
  // Exact comparison of floats is fine here, as both sizes are converted from integers. Off X11
  // both come from `getFrameSize`, so the method stops here.
  if (real.width == believed.width && real.height == believed.height) return real;
  log("SdlWindow: the window is %.0fx%.0f, not %.0fx%.0f: nothing carried the change out",
      static_cast<double>(real.width), static_cast<double>(real.height),
      static_cast<double>(believed.width), static_cast<double>(believed.height));
  // Full screen is left first, because SDL does not apply a new size to a window it holds at
  // desktop size. If SDL believes 1920x1080 and the server says 1280x720, SDL ends up windowed at
  // 1280x720.
  if (isFullScreen()) SDL_SetWindowFullscreen(window_, 0);
  SDL_SetWindowSize(window_, static_cast<int>(real.width), static_cast<int>(real.height));
  return real;
}

bool SdlWindow::isFullScreen() const {
  // The desktop flag includes the plain full-screen bit, so testing for a non-zero result
  // recognises both kinds.
  return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

void SdlWindow::translate(const SDL_Event& event, std::vector<WindowEvent>& out) {
  const Uint32 ownId = SDL_GetWindowID(window_);
  switch (event.type) {
  case SDL_KEYDOWN:
    // Key repeats are skipped, or holding F11 would keep toggling full screen.
    if (event.key.windowID != ownId || event.key.repeat != 0) break;
    if (event.key.keysym.sym == SDLK_ESCAPE || event.key.keysym.sym == SDLK_AC_BACK) {
      out.push_back({WindowEventType::Back, {}, {}});
    } else if (event.key.keysym.sym == SDLK_F11) {
      out.push_back({WindowEventType::ToggleFullScreen, {}, {}});
    }
    break;
  case SDL_QUIT:
    addQuit(out);
    break;
  case SDL_MOUSEBUTTONDOWN:
    if (event.button.windowID != ownId || event.button.button != SDL_BUTTON_LEFT || pressed_) break;
    pressed_ = true;
    lastTouch_ = toPixels(event.button.x, event.button.y);
    out.push_back({WindowEventType::TouchDown, lastTouch_, {}});
    break;
  case SDL_MOUSEMOTION:
    if (event.motion.windowID != ownId || !pressed_) break;
    lastTouch_ = toPixels(event.motion.x, event.motion.y);
    out.push_back({WindowEventType::TouchMove, lastTouch_, {}});
    break;
  case SDL_MOUSEBUTTONUP:
    // A release after a TouchCancel finds `pressed_` already false and is dropped, so a touch ends
    // with either an Up or a Cancel, not both.
    if (event.button.windowID != ownId || event.button.button != SDL_BUTTON_LEFT || !pressed_) {
      break;
    }
    pressed_ = false;
    lastTouch_ = toPixels(event.button.x, event.button.y);
    out.push_back({WindowEventType::TouchUp, lastTouch_, {}});
    break;
  case SDL_WINDOWEVENT:
    if (event.window.windowID != ownId) break;
    switch (event.window.event) {
    case SDL_WINDOWEVENT_FOCUS_LOST:
      focused_ = false;
      updateBackground(out);
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      focused_ = true;
      updateBackground(out);
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      minimised_ = true;
      updateBackground(out);
      break;
    case SDL_WINDOWEVENT_RESTORED:
      minimised_ = false;
      // Some window managers restore without giving the focus back.
      focused_ = true;
      updateBackground(out);
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      // Uses the measured size rather than the event's own numbers, which are in window points and
      // follow SDL's belief.
      out.push_back({WindowEventType::Resized, {}, getRealFrameSize()});
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      out.push_back({WindowEventType::Exposed, {}, {}});
      break;
    case SDL_WINDOWEVENT_CLOSE:
      addQuit(out);
      break;
    default:
      break;
    }
    break;
  default:
    break;
  }
}

} // namespace engine
